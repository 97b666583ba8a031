// The normal quantile with any mean and sd, in either tail, of a probability
// or its log: the routine behind fast_qnorm(). The arguments, threads,
// warning and attributes are the normal family's (normal_args.h,
// normal_block.h); the kernel is qnorm_kernel.h's, which writes mean + sd *
// x with the quantile x negated exactly for the upper tail.
#include "fast_qnorm.h"

#include <cmath>

#include "normal_args.h"
#include "normal_block.h"
#include "qnorm_block.h"

using namespace quorvel;

namespace {

// stats::qnorm's values where p is at or beyond the ends of its scale, sd
// is not a positive number, or mean or sd is infinite, in its order: p's
// ends first, whatever mean and sd are; then a negative sd gives NaN, sd 0
// gives mean.
struct QnormSpecial {
    bool lower_tail, log_p;
    double nan;  // R's NaN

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
            return false;  // the kernel's value, overflowed to +-Inf or not
        } else {
            // mean + sd * x with an infinite term: only the sign of x counts.
            // x is 0 at p = 1/2 alone; on the log scale never (the double
            // nearest log(1/2) is above it, and x > 0 from there on).
            const double half = log_p ? -0.6931471805599453 : 0.5;
            double x = log_p ? (p >= half ? 1.0 : -1.0) : (p > half ? 1.0 : p < half ? -1.0 : 0.0);
            if (!lower_tail) x = -x;
            value = m + s * x;
            if (std::isnan(value)) produced = true;
        }
        return true;
    }
};

}  // namespace

// As stats::qnorm reads its arguments: NA gives NA, NaN R's NaN.
extern "C" SEXP C_fast_qnorm(SEXP p, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                             SEXP n_threads) {
    NormalArgs a;
    if (!read_normal_args(p, mean, sd, n_threads, &a)) return empty_result();
    const bool lower = read_flag(lower_tail);
    const bool log_scale = read_flag(log_p);
    double *out = new_normal_result(&a);
    const QnormSpecial special = {lower, log_scale, R_NaN};
    const bool produced =
        fill_normal(a, qnorm_block_for_this_cpu(log_scale), lower ? 1.0 : -1.0, special, out);
    return finish_normal_result(&a, produced);
}
