// The scalar entries of normal_one.h, written once over a backend's lanes
// like the kernels they run: include after pnorm_kernel.h, qnorm_kernel.h
// and the backend (lanes_scalar.h), inside the copy's target region, and
// define them with QUORVEL_DEFINE_ONE_COPY.
//
// Each entry forms its arguments as the block routine's caller does
// (normal_fill.h, the kernels' form_z, form and finish_group), with the
// same operations, runs one register group of one register through the
// kernel's own group functions, and flags what the block routine would
// flag: those elements go to normal_one.h's special values. The group
// functions depend on their lane alone, so the bits are the array
// entries'.
#ifndef QUORVEL_ONE_KERNEL_H
#define QUORVEL_ONE_KERNEL_H

#include "normal_one.h"

namespace {

template <class V>
struct OneKernel {
    typedef typename V::D D;
    typedef PhiKernel<V, 1> Phi;
    typedef DnormKernel<V, 1> Dnorm;
    typedef QnormKernel<V, 1> Qnorm;

    // mean a single +0 and sd 1: the block routines' standard form.
    static QUORVEL_INLINE bool standard(double mean, double sd) {
        return mean == 0.0 && !__builtin_signbit(mean) && sd == 1.0;
    }

    static QUORVEL_INLINE double phi(double z, int log_p) {
        D v[1] = {V::set(z)};
        if (log_p) {
            Phi::log_phi_group(v);
        } else {
            Phi::phi_group(v);
        }
        return v[0];
    }

    static double pnorm(double x, double mean, double sd, int lower_tail, int log_p,
                        int *produced) {
        // The lower tail of the standard form is the kernel's on x itself,
        // NaN bits included, as normal_core_pnorm() runs it.
        if (lower_tail && standard(mean, sd)) return phi(x, log_p);
        const bool std_form = standard(mean, sd);
        const double v = std_form ? x : (x - mean) / sd;
        // form_z's flags: sd not above 0, z not a number.
        if (__builtin_expect(!(std_form || sd > 0.0) || !(v - v == 0.0), 0)) {
            double value;
            if (pnorm_one_special(x, mean, sd, lower_tail != 0, log_p != 0, &value, produced)) {
                return value;
            }
        }
        return phi(v * (lower_tail ? 1.0 : -1.0), log_p);
    }

    static double dnorm(double x, double mean, double sd, int give_log, int *produced) {
        const bool std_form = standard(mean, sd);
        const double v = std_form ? x : (x - mean) / sd;
        // DnormKernel::form's flags: sd not a positive finite number, z
        // not a finite one.
        if (__builtin_expect(!(std_form || (sd > 0.0 && sd - sd == 0.0)) || !(v - v == 0.0), 0)) {
            double value;
            if (dnorm_one_special(x, mean, sd, give_log != 0, &value, produced)) return value;
        }
        // The block's one sd: positive finite, else 1 (its lanes are special).
        D z[1] = {V::set(v)};
        D s[1] = {V::set(sd > 0.0 && sd <= DBL_MAX ? sd : 1.0)};
        if (give_log) {
            D log_sd[1] = {V::set(0.0)};
            if (!std_form) Dnorm::log_sd(s, log_sd);
            Dnorm::log_density_group(z, log_sd, std_form);
        } else {
            D c[1] = {V::set(0.0)}, j[1] = {V::set(0.0)};
            if (!std_form) Dnorm::sd_factor(s, c, j);
            Dnorm::density_group(z, c, j, std_form);
        }
        return z[0];
    }

    template <bool LogP>
    static QUORVEL_INLINE double qnorm_of(double p, double mean, double sd, int lower_tail,
                                          int *produced) {
        D v[1] = {V::set(p)}, q[1], u[1];
        Qnorm::template centre_q<LogP>(v, q, u);
        if (V::any(Qnorm::template in_tail<LogP>(v[0], u[0]))) {
            Qnorm::template tail_group<LogP>(v);
        } else {
            Qnorm::centre_rational(q, u, v);
        }
        // finish_group, one lane.
        const double sign = lower_tail ? 1.0 : -1.0;
        double y = v[0], x;
        bool flagged;
        if (standard(mean, sd)) {
            if (!lower_tail) y = V::add(V::mul(y, V::set(sign)), V::set(0.0));
            x = y >= y ? y : 0.0;
            flagged = !(y - y == 0.0);
        } else {
            y = V::add(V::set(mean), V::mul(V::set(sd), V::mul(y, V::set(sign))));
            const bool ok = sd > 0.0 && y >= y;
            x = ok ? y : 0.0;
            flagged = !ok || !(y - y == 0.0);
        }
        if (__builtin_expect(flagged, 0)) {
            double value;
            if (qnorm_one_special(p, mean, sd, lower_tail != 0, LogP, &value, produced)) {
                return value;
            }
        }
        return x;
    }

    static double qnorm(double p, double mean, double sd, int lower_tail, int log_p,
                        int *produced) {
        return log_p ? qnorm_of<true>(p, mean, sd, lower_tail, produced)
                     : qnorm_of<false>(p, mean, sd, lower_tail, produced);
    }
};

}  // namespace

#define QUORVEL_DEFINE_ONE_COPY(copy, Lanes)                                              \
    double pnorm_one_##copy(double x, double mean, double sd, int lower_tail, int log_p,  \
                            int *produced) {                                              \
        return OneKernel<Lanes>::pnorm(x, mean, sd, lower_tail, log_p, produced);         \
    }                                                                                     \
    double dnorm_one_##copy(double x, double mean, double sd, int give_log, int *produced) { \
        return OneKernel<Lanes>::dnorm(x, mean, sd, give_log, produced);                  \
    }                                                                                     \
    double qnorm_one_##copy(double p, double mean, double sd, int lower_tail, int log_p,  \
                            int *produced) {                                              \
        return OneKernel<Lanes>::qnorm(p, mean, sd, lower_tail, log_p, produced);         \
    }

#endif
