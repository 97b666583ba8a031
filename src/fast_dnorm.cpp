// The normal density, and its log, with any mean and sd: the routine behind
// fast_dnorm(). The arguments, threads, warning and attributes are the
// normal family's (normal_args.h, normal_block.h); the kernel is
// dnorm_kernel.h's.
#include "fast_dnorm.h"

#include <cmath>

#include "normal_args.h"
#include "normal_block.h"
#include "phi_block.h"

using namespace quorvel;

namespace {

// stats::dnorm's values where sd is not a positive finite number or z =
// (x - mean) / sd not a finite one, in its order.
struct DnormSpecial {
    double zero;  // the density 0, or its log
    double nan;   // R's NaN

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

}  // namespace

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
