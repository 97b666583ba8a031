// The special elements of the normal family, as stats gives them: the
// kernels flag them (normal_fill.h), and their values come from here. Each
// is asked only about elements with no NA or NaN argument; nan is the
// caller's NaN.
#ifndef QUORVEL_SPECIAL_VALUES_H
#define QUORVEL_SPECIAL_VALUES_H

#include <cfloat>
#include <cmath>

namespace quorvel {

// The distribution function's: elements where (q - mean) / sd is not a
// plain number. z = (q - mean) / sd is formed as stats::pnorm forms it,
// with the same division, so that the two agree wherever the kernels do;
// the upper tail is Phi(-z) with z negated exactly, never 1 - Phi(z).
struct PnormSpecial {
    double step[2];  // the value below mean and from it on
    double nan;      // the caller's NaN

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

// stats::dnorm's values where sd is not a positive finite number or z =
// (x - mean) / sd not a finite one, in its order.
struct DnormSpecial {
    double zero;  // the density 0, or its log
    double nan;   // the caller's NaN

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


// stats::qnorm's values where p is at or beyond the ends of its scale, sd
// is not a positive number, or mean or sd is infinite, in its order: p's
// ends first, whatever mean and sd are; then a negative sd gives NaN, sd 0
// gives mean.
struct QnormSpecial {
    bool lower_tail, log_p;
    double nan;  // the caller's NaN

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


}  // namespace quorvel

#endif
