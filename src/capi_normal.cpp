// The C API's functions (inst/include/quorvel.h) over the normal family's
// kernels. Nothing here calls R: the copy of the kernels for this processor
// and the NA and NaN values are read once when the library is loaded, so a
// call costs a pointer to follow and a branch on the form.
//
// PROTOTYPE over the pre-restructure internals; the core's entry points
// replace it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "capi.h"
#include "fork_guard.h"
#include "normal_block.h"
#include "parallel.h"
#include "phi_block.h"
#include "pnorm_full.h"
#include "qnorm_block.h"

#ifdef _OPENMP
#include <omp.h>
#endif

using namespace quorvel;

namespace {

struct Kernels {
    phi_block_fn phi, log_phi;
    pnorm_block_fn pnorm[2], dnorm[2], qnorm[2];  // [log]
    double na, nan;
};
Kernels k;

// The team for a call: the caller's count, but one thread for short arrays,
// inside the caller's own parallel region (never a nested team) and in a
// forked child.
int team(int nthreads, ptrdiff_t n) {
    if (nthreads <= 1 || n <= kSerialMaxLength) return 1;
#ifdef _OPENMP
    if (omp_get_level() > 0) return 1;
#endif
    if (in_forked_child()) return 1;
    return std::min(nthreads, kMaxThreads);
}

bool bad(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t nm, const double *sd,
         ptrdiff_t ns, const double *out) {
    if (n < 0 || nm < 1 || ns < 1) return true;
    if (n == 0) return false;
    return !x || !mean || !sd || !out;
}

template <class Special>
bool fill(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t nm, const double *sd,
          ptrdiff_t ns, pnorm_block_fn kernel, double sign, const Special &special, double *out,
          int nthreads, bool std_lower, phi_block_fn plain) {
    NormalArgs a;
    a.x = x;
    a.mean = mean;
    a.sd = sd;
    a.n = n;
    a.nx = n;
    a.nm = nm;
    a.ns = ns;
    a.standard = nm == 1 && ns == 1 && mean[0] == 0.0 && !std::signbit(mean[0]) && sd[0] == 1.0;
    a.requested = team(nthreads, n);
    if (a.standard && std_lower && plain) {
        for_each_block(n, a.requested, [=](R_xlen_t s, R_xlen_t e) {
            plain(x + s, out + s, e - s);
            return false;
        });
        return false;
    }
    if (out != x) {
        return for_each_block(n, a.requested, [&](R_xlen_t s, R_xlen_t e) {
            return normal_block(a, kernel, sign, special, k.na, k.nan, out, s, e);
        });
    }
    // In place: each chunk's x copied aside first (prototype: serial).
    bool produced = false;
    double buf[kNormalChunk];
    for (ptrdiff_t b = 0; b < n; b += kNormalChunk) {
        const ptrdiff_t len = std::min<ptrdiff_t>(kNormalChunk, n - b);
        std::memcpy(buf, x + b, len * sizeof(double));
        NormalArgs c = a;
        c.x = buf;
        c.n = c.nx = len;
        c.requested = 1;
        if (nm == n) { c.mean = mean + b; c.nm = len; }
        if (ns == n) { c.sd = sd + b; c.ns = len; }
        if ((c.nm != 1 && c.nm != len) || (c.ns != 1 && c.ns != len)) return false;
        produced |= normal_block(c, kernel, sign, special, k.na, k.nan, out + b, 0, len);
    }
    return produced;
}

struct DnormSpecial {
    double zero, nan;
    bool operator()(double x, double m, double s, double &value, bool &produced) const {
        if (s < 0 || (std::isfinite(s) && std::isinf(x) && x == m)) {
            value = nan;
            produced = true;
        } else if (std::isinf(s)) {
            value = zero;
        } else if (s == 0) {
            value = x == m ? HUGE_VAL : zero;
        } else if (std::isinf((x - m) / s)) {
            value = zero;
        } else {
            return false;
        }
        return true;
    }
};

struct QnormSpecial {
    bool lower_tail, log_p;
    double nan;
    bool operator()(double p, double m, double s, double &value, bool &produced) const {
        const double left = lower_tail ? -HUGE_VAL : HUGE_VAL;
        if (log_p ? p > 0 : (p < 0 || p > 1)) {
            value = nan;
            produced = true;
        } else if (log_p ? p == -HUGE_VAL : p == 0) {
            value = left;
        } else if (log_p ? p == 0 : p == 1) {
            value = -left;
        } else if (s < 0) {
            value = nan;
            produced = true;
        } else if (s == 0) {
            value = m;
        } else if (std::isfinite(m) && std::isfinite(s)) {
            return false;
        } else {
            const double half = log_p ? -0.6931471805599453 : 0.5;
            double x = log_p ? (p >= half ? 1.0 : -1.0) : (p > half ? 1.0 : p < half ? -1.0 : 0.0);
            if (!lower_tail) x = -x;
            value = m + s * x;
            if (std::isnan(value)) produced = true;
        }
        return true;
    }
};

const double kZero = 0.0, kOne = 1.0;

int status(bool produced) { return produced ? QUORVEL_NAN_PRODUCED : QUORVEL_OK; }

extern "C" int capi_pnorm(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t nm,
                          const double *sd, ptrdiff_t ns, int lower_tail, int log_p, double *out,
                          int nthreads) {
    if (bad(x, n, mean, nm, sd, ns, out)) return QUORVEL_BAD_ARGUMENT;
    if (n == 0) return QUORVEL_OK;
    const PnormSpecial special(lower_tail != 0, log_p != 0, k.nan);
    return status(fill(x, n, mean, nm, sd, ns, k.pnorm[log_p != 0], lower_tail ? 1.0 : -1.0,
                       special, out, nthreads, lower_tail != 0,
                       log_p ? k.log_phi : k.phi));
}

extern "C" int capi_pnorm_std(const double *x, ptrdiff_t n, int lower_tail, int log_p,
                              double *out, int nthreads) {
    return capi_pnorm(x, n, &kZero, 1, &kOne, 1, lower_tail, log_p, out, nthreads);
}

extern "C" int capi_dnorm(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t nm,
                          const double *sd, ptrdiff_t ns, int give_log, double *out,
                          int nthreads) {
    if (bad(x, n, mean, nm, sd, ns, out)) return QUORVEL_BAD_ARGUMENT;
    if (n == 0) return QUORVEL_OK;
    const DnormSpecial special = {give_log ? -HUGE_VAL : 0.0, k.nan};
    return status(fill(x, n, mean, nm, sd, ns, k.dnorm[give_log != 0], 1.0, special, out,
                       nthreads, false, nullptr));
}

extern "C" int capi_dnorm_std(const double *x, ptrdiff_t n, int give_log, double *out,
                              int nthreads) {
    return capi_dnorm(x, n, &kZero, 1, &kOne, 1, give_log, out, nthreads);
}

extern "C" int capi_qnorm(const double *p, ptrdiff_t n, const double *mean, ptrdiff_t nm,
                          const double *sd, ptrdiff_t ns, int lower_tail, int log_p, double *out,
                          int nthreads) {
    if (bad(p, n, mean, nm, sd, ns, out)) return QUORVEL_BAD_ARGUMENT;
    if (n == 0) return QUORVEL_OK;
    const QnormSpecial special = {lower_tail != 0, log_p != 0, k.nan};
    return status(fill(p, n, mean, nm, sd, ns, k.qnorm[log_p != 0], lower_tail ? 1.0 : -1.0,
                       special, out, nthreads, false, nullptr));
}

extern "C" int capi_qnorm_std(const double *p, ptrdiff_t n, int lower_tail, int log_p,
                              double *out, int nthreads) {
    return capi_qnorm(p, n, &kZero, 1, &kOne, 1, lower_tail, log_p, out, nthreads);
}

quorvel_api api;

}  // namespace

const quorvel_api *capi_build_table() {
    k.phi = phi_block_for_this_cpu();
    k.log_phi = log_phi_block_for_this_cpu();
    for (int l = 0; l < 2; l++) {
        k.pnorm[l] = pnorm_block_for_this_cpu(l != 0);
        k.dnorm[l] = dnorm_block_for_this_cpu(l != 0);
        k.qnorm[l] = qnorm_block_for_this_cpu(l != 0);
    }
    k.na = NA_REAL;
    k.nan = R_NaN;
    api.abi_version = QUORVEL_ABI_VERSION;
    api.version = QUORVEL_VERSION_STRING;
    api.pnorm_std = capi_pnorm_std;
    api.pnorm = capi_pnorm;
    api.dnorm_std = capi_dnorm_std;
    api.dnorm = capi_dnorm;
    api.qnorm_std = capi_qnorm_std;
    api.qnorm = capi_qnorm;
    return &api;
}
