// The .Call routine of the quantile with any mean and sd, in either tail,
// of a probability or its log: the routine behind fast_qnorm(). The
// arguments, threads, warning and attributes are the normal family's
// (r_args.h); the core computes (normal_core.h).
#include "normal_core.h"
#include "r_args.h"
#include "r_routines.h"

using namespace quorvel;

// As stats::qnorm reads its arguments: NA gives NA, NaN R's NaN.
extern "C" SEXP C_fast_qnorm(SEXP p, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                             SEXP n_threads) {
    NormalArgs a;
    if (!read_normal_args(p, mean, sd, n_threads, &a)) return empty_result();
    const bool lower = read_flag(lower_tail);
    const bool log_scale = read_flag(log_p);
    double *out = new_normal_result(&a);
    const int status = normal_core_qnorm(a.x, a.nx, a.mean, a.nm, a.sd, a.ns, out, a.n, lower,
                                         log_scale, R_NaN, a.requested, &kInterruptHook);
    return finish_normal_result(&a, status);
}
