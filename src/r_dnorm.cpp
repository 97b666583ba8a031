// The .Call routine of the density, and its log, with any mean and sd: the
// routine behind fast_dnorm(). The arguments, threads, warning and
// attributes are the normal family's (r_args.h); the core computes
// (normal_core.h).
#include "normal_core.h"
#include "r_args.h"
#include "r_routines.h"

using namespace quorvel;

// As stats::dnorm reads its arguments: NA gives NA, NaN R's NaN.
extern "C" SEXP C_fast_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP give_log, SEXP n_threads) {
    NormalArgs a;
    if (!read_normal_args(x, mean, sd, n_threads, &a)) return empty_result();
    const bool log_scale = read_flag(give_log);
    double *out = new_normal_result(&a);
    const int status = normal_core_dnorm(a.x, a.nx, a.mean, a.nm, a.sd, a.ns, out, a.n,
                                         log_scale, R_NaN, a.requested, &kInterruptHook);
    return finish_normal_result(&a, status);
}
