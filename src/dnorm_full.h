// The special elements of the normal density, as stats::dnorm gives them:
// those where sd is not a positive finite number or z = (x - mean) / sd not
// a finite one. The kernel flags them (normal_block.h); their values come
// from here, for the density and for the sum of its logs (r_sums.cpp).
#ifndef QUORVEL_DNORM_FULL_H
#define QUORVEL_DNORM_FULL_H

#include <cmath>

namespace quorvel {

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

}  // namespace quorvel

#endif
