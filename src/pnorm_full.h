// The special elements of the normal distribution function, as
// stats::pnorm gives them: those where (q - mean) / sd is not a plain
// number. The kernel flags them (normal_block.h); their values come from
// here. z = (q - mean) / sd is formed as stats::pnorm forms it, with the
// same division, so that the two agree wherever the kernels do; the upper
// tail is Phi(-z) with z negated exactly, never 1 - Phi(z).
#ifndef QUORVEL_PNORM_FULL_H
#define QUORVEL_PNORM_FULL_H

#include <cfloat>
#include <cmath>

namespace quorvel {

struct PnormSpecial {
    double step[2];  // the value below mean and from it on
    double nan;      // R's NaN

    // stats::pnorm's value at the step (sd 0, or z beyond the doubles): the
    // lower tail is 0 below mean and 1 from it on.
    PnormSpecial(bool lower_tail, bool log_p, double r_nan) : nan(r_nan) {
        for (int below = 0; below < 2; below++) {
            const bool one = (below != 0) != lower_tail;
            step[below] = log_p ? (one ? 0.0 : -HUGE_VAL) : (one ? 1.0 : 0.0);
        }
    }

    // In stats::pnorm's order: an infinite q equal to mean, or a negative
    // sd, gives NaN that counts as produced; sd 0, or a z beyond the
    // doubles, gives the step.
    bool operator()(double q, double m, double s, double &value, bool &produced) const {
        if ((std::isinf(q) && q == m) || s < 0) {
            value = nan;
            produced = true;
            return true;
        }
        if (s > 0 && std::fabs((q - m) / s) <= DBL_MAX) return false;
        value = step[q < m];
        return true;
    }
};

}  // namespace quorvel

#endif
