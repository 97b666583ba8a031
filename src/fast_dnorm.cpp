// The normal density, and its log, with any mean and sd: the routine behind
// fast_dnorm(). The arguments, threads, warning and attributes are the
// normal family's (normal_args.h, normal_block.h); the kernel is
// dnorm_kernel.h's.
#include "fast_dnorm.h"

#include <cmath>

#include "normal_args.h"
#include "normal_block.h"
#include "phi_block.h"
#include "dnorm_full.h"

using namespace quorvel;

// As stats::dnorm reads its arguments: NA gives NA, NaN R's NaN.
extern "C" SEXP C_fast_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP give_log, SEXP n_threads) {
    NormalArgs a;
    if (!read_normal_args(x, mean, sd, n_threads, &a)) return empty_result();
    const bool log_scale = read_flag(give_log);
    double *out = new_normal_result(&a);
    const DnormSpecial special = {log_scale ? -HUGE_VAL : 0.0, R_NaN};
    const bool produced = fill_normal(a, dnorm_block_for_this_cpu(log_scale), 1.0, special, out);
    return finish_normal_result(&a, produced);
}
