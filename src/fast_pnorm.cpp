// The package's .Call routines: Phi(x) = 0.5 * erfc(-x / sqrt(2)) over a
// double vector, and the normal distribution function with any mean and sd,
// in either tail, on either scale. Both run on OpenMP threads, by the policy
// of parallel.h. Every call into R happens on the calling thread, before the
// parallel region opens or after it closes.
#include "fast_pnorm.h"
#include "parallel.h"
#include "phi_block.h"
#include "pnorm_full.h"

#include <algorithm>
#include <cmath>

using namespace quorvel;

namespace {

// Phi (or log(Phi)) of each element of in, NA and NaN copied bit for bit.
void fill_phi(phi_block_fn phi_block, const double *in, double *out, R_xlen_t n,
              int requested) {
    for_each_block(n, requested, [=](R_xlen_t start, R_xlen_t end) {
        phi_block(in + start, out + start, end - start);
        return false;
    });
}

}  // namespace

extern "C" SEXP C_fast_pnorm(SEXP x, SEXP n_threads) {
    const R_xlen_t n = XLENGTH(x);
    const double *in = REAL(x);
    const int requested = requested_threads(n_threads, n);

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    double *out = REAL(result);
    advise_huge_pages(out, n);

    fill_phi(phi_block_for_this_cpu(), in, out, n, requested);

    Rf_unprotect(1);
    return result;
}

// The arguments as stats::pnorm reads them: q, mean and sd are numeric
// vectors (double, integer or logical, not factors; the others coerced to
// double, a copy each), recycled to the longest; any of length 0 gives a
// double vector of length 0 before the flags are read; lower_tail and log_p
// are read by R's asInteger, NA counting as TRUE. R names the caller's call
// in the errors and the warning. The result takes the attributes of the
// first argument that is as long as it; an empty result takes none. Where
// stats::pnorm gives NaN this gives R's NaN, except that the standard
// arguments keep a NaN's bits, as the plain routine does.
extern "C" SEXP C_fast_pnorm_full(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                                  SEXP n_threads) {
    if (!Rf_isNumeric(q) || !Rf_isNumeric(mean) || !Rf_isNumeric(sd)) {
        Rf_error("Non-numeric argument to mathematical function");
    }
    const R_xlen_t nq = XLENGTH(q), nm = XLENGTH(mean), ns = XLENGTH(sd);
    const R_xlen_t n = std::max(nq, std::max(nm, ns));
    const int requested = requested_threads(n_threads, n);
    if (nq == 0 || nm == 0 || ns == 0) return Rf_allocVector(REALSXP, 0);

    int n_protected = 0;
    const auto as_double = [&n_protected](SEXP x) {
        if (TYPEOF(x) == REALSXP) return x;
        n_protected++;
        return Rf_protect(Rf_coerceVector(x, REALSXP));
    };
    PnormArgs args;
    args.q = REAL(as_double(q));
    args.mean = REAL(as_double(mean));
    args.sd = REAL(as_double(sd));
    args.n = n;
    args.nq = nq;
    args.nm = nm;
    args.ns = ns;
    args.lower_tail = Rf_asInteger(lower_tail) != 0;
    args.log_p = Rf_asInteger(log_p) != 0;
    args.standard = nm == 1 && ns == 1 && args.mean[0] == 0.0 && !std::signbit(args.mean[0]) &&
                    args.sd[0] == 1.0;
    args.na = NA_REAL;
    args.nan = R_NaN;
    args.phi_block = args.log_p ? log_phi_block_for_this_cpu() : phi_block_for_this_cpu();
    args.pnorm_block = pnorm_block_for_this_cpu(args.log_p);

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    n_protected++;
    double *out = REAL(result);
    advise_huge_pages(out, n);

    // With mean +0 and sd 1, (q - mean) / sd is q itself; the lower tail is
    // then the kernel's on q, NaN bits included, as in the plain routine.
    if (args.standard && args.lower_tail) {
        fill_phi(args.phi_block, args.q, out, n, requested);
    } else {
        const bool produced = for_each_block(n, requested, [&](R_xlen_t start, R_xlen_t end) {
            return pnorm_full_block(args, out, start, end);
        });
        // stats::pnorm's warning, once per call.
        if (produced) Rf_warning("NaNs produced");
    }
    // The attributes of the first argument as long as the result, copied as
    // stats::pnorm copies them.
    if (n == nq) {
        SHALLOW_DUPLICATE_ATTRIB(result, q);
    } else if (n == nm) {
        SHALLOW_DUPLICATE_ATTRIB(result, mean);
    } else {
        SHALLOW_DUPLICATE_ATTRIB(result, sd);
    }

    Rf_unprotect(n_protected);
    return result;
}
