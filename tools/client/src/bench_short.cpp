// Loops for bench/capi-short.R: short calls, as a package that evaluates
// many small groups makes them. The stored inputs are walked in calls of n
// elements each, through the C API or through a loop over Rmath's scalar
// function (one call per element, as a package writes it), and the sums
// against a loop that adds Rmath's terms. Each routine returns its thread's
// processor time over all its calls, so that the .Call around it weighs
// nothing.
#include "client.h"

#include <Rmath.h>

#include <cstring>
#include <ctime>

namespace {

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// What is timed: f names the function (pnorm, dnorm, qnorm, sum_dnorm,
// sum_pnorm: the sums of the log density and of log Phi), how the side.
enum Fn { kP, kD, kQ, kSumD, kSumP };

int fn_of(const char *f) {
    if (!std::strcmp(f, "pnorm")) return kP;
    if (!std::strcmp(f, "dnorm")) return kD;
    if (!std::strcmp(f, "qnorm")) return kQ;
    if (!std::strcmp(f, "sum_dnorm")) return kSumD;
    if (!std::strcmp(f, "sum_pnorm")) return kSumP;
    Rf_error("unknown function '%s'", f);
}

// One call of n elements from x into out (out[0] for a sum).
inline void api_call(int f, int lg, const double *x, std::ptrdiff_t n, double *out) {
    switch (f) {
        case kP: qv->pnorm_std(x, n, 1, lg, out, 1); break;
        case kD: qv->dnorm_std(x, n, lg, out, 1); break;
        case kQ: qv->qnorm_std(x, n, 1, lg, out, 1); break;
        case kSumD: qv->sum_log_dnorm_std(x, n, out, 1); break;
        case kSumP: qv->sum_log_pnorm_std(x, n, 1, out, 1); break;
    }
}

// The loop of the API's scalar entries, one call per element.
inline void one_call(int f, int lg, const double *x, std::ptrdiff_t n, double *out) {
    switch (f) {
        case kP:
            for (std::ptrdiff_t i = 0; i < n; i++) out[i] = qv->pnorm1(x[i], 0.0, 1.0, 1, lg, nullptr);
            break;
        case kD:
            for (std::ptrdiff_t i = 0; i < n; i++) out[i] = qv->dnorm1(x[i], 0.0, 1.0, lg, nullptr);
            break;
        case kQ:
            for (std::ptrdiff_t i = 0; i < n; i++) out[i] = qv->qnorm1(x[i], 0.0, 1.0, 1, lg, nullptr);
            break;
        default: Rf_error("no scalar entry for a sum");
    }
}

inline void rmath_call(int f, int lg, const double *x, std::ptrdiff_t n, double *out) {
    switch (f) {
        case kP:
            for (std::ptrdiff_t i = 0; i < n; i++) out[i] = Rf_pnorm5(x[i], 0.0, 1.0, 1, lg);
            break;
        case kD:
            for (std::ptrdiff_t i = 0; i < n; i++) out[i] = Rf_dnorm4(x[i], 0.0, 1.0, lg);
            break;
        case kQ:
            for (std::ptrdiff_t i = 0; i < n; i++) out[i] = Rf_qnorm5(x[i], 0.0, 1.0, 1, lg);
            break;
        case kSumD: {
            double s = 0;
            for (std::ptrdiff_t i = 0; i < n; i++) s += Rf_dnorm4(x[i], 0.0, 1.0, 1);
            out[0] = s;
            break;
        }
        case kSumP: {
            double s = 0;
            for (std::ptrdiff_t i = 0; i < n; i++) s += Rf_pnorm5(x[i], 0.0, 1.0, 1, 1);
            out[0] = s;
            break;
        }
    }
}

}  // namespace

// x (its length a multiple of n) walked in calls of n elements, each call
// writing its results (or its sum) into out at the call's place, reps
// times over: "api" through the C API's standard forms, "one" through a
// loop of its scalar entries, "rmath" through the Rmath loop. log selects log Phi, log phi or the quantile of log p
// (the sums are always of logs). Returns the thread's processor time per
// call, in ns.
extern "C" SEXP C_bench_short(SEXP how, SEXP fn, SEXP log_, SEXP x, SEXP out, SEXP n_,
                              SEXP reps_) {
    const int f = fn_of(CHAR(STRING_ELT(fn, 0)));
    const char *side = CHAR(STRING_ELT(how, 0));
    const bool api = std::strcmp(side, "api") == 0, one = std::strcmp(side, "one") == 0;
    const int lg = Rf_asLogical(log_);
    const std::ptrdiff_t n = (std::ptrdiff_t) Rf_asReal(n_);
    const int reps = Rf_asInteger(reps_);
    const double *in = REAL(x);
    double *o = REAL(out);
    const R_xlen_t len = XLENGTH(x);
    if (n < 1 || len % n != 0 || XLENGTH(out) != len) Rf_error("x and out of a multiple of n");
    const R_xlen_t calls = len / n;
    const bool sum = f == kSumD || f == kSumP;
    if (one && sum) Rf_error("no scalar entry for a sum");
    const double t0 = thread_seconds();
    for (int r = 0; r < reps; r++) {
        for (R_xlen_t c = 0; c < calls; c++) {
            double *dst = o + (sum ? c : c * n);
            if (api) {
                api_call(f, lg, in + c * n, n, dst);
            } else if (one) {
                one_call(f, lg, in + c * n, n, dst);
            } else {
                rmath_call(f, lg, in + c * n, n, dst);
            }
        }
    }
    return Rf_ScalarReal((thread_seconds() - t0) / ((double) reps * calls) * 1e9);
}
