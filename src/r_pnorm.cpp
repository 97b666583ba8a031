// The .Call routines of the distribution function: Phi(x) over a double
// vector, and Phi with any mean and sd, in either tail, on either scale.
// The core (normal_core.h) computes; everything of R's happens here and in
// r_args.cpp, on the calling thread.
#include "normal_core.h"
#include "r_args.h"
#include "r_routines.h"
#include "threads.h"

using namespace quorvel;

extern "C" SEXP C_fast_pnorm(SEXP x, SEXP n_threads) {
    const R_xlen_t n = XLENGTH(x);
    const double *in = REAL(x);
    // Coerced on every call, so that what R reports while coercing it does
    // not depend on n.
    const int k = Rf_asInteger(n_threads);

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    double *out = REAL(result);
    advise_huge_pages(out, n);

    static const double zero = 0.0, one = 1.0;
    normal_core_pnorm(in, n, &zero, 1, &one, 1, out, n, true, false, R_NaN, k, &kInterruptHook);

    Rf_unprotect(1);
    return result;
}

// The arguments as stats::pnorm reads them (r_args.h). Where stats::pnorm
// gives NaN this gives R's NaN, except that the standard arguments keep a
// NaN's bits, as the plain routine does.
extern "C" SEXP C_fast_pnorm_full(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                                  SEXP n_threads) {
    NormalArgs a;
    if (!read_normal_args(q, mean, sd, n_threads, &a)) return empty_result();
    const bool lower = read_flag(lower_tail);
    const bool log_scale = read_flag(log_p);
    double *out = new_normal_result(&a);
    const int status = normal_core_pnorm(a.x, a.nx, a.mean, a.nm, a.sd, a.ns, out, a.n, lower,
                                         log_scale, R_NaN, a.requested, &kInterruptHook);
    return finish_normal_result(&a, status);
}
