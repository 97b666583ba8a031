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

    // mean a single +0 and sd 1: the block routines' standard form; by the
    // bits, two integer comparisons.
    static QUORVEL_INLINE bool standard(double mean, double sd) {
        std::uint64_t m, s;
        std::memcpy(&m, &mean, sizeof m);
        std::memcpy(&s, &sd, sizeof s);
        return (m | (s ^ UINT64_C(0x3FF0000000000000))) == 0;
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

    // The elements that form_z flags (sd not above 0, z not a number):
    // the special value, or the kernel's where there is none. Out of line,
    // so that the common path saves no registers for the call.
    static QUORVEL_NO_CANARY __attribute__((noinline)) double pnorm_flagged(
        double x, double mean, double sd, double v, int lower_tail, int log_p, int *produced) {
        double value;
        if (pnorm_one_special(x, mean, sd, lower_tail != 0, log_p != 0, &value, produced)) {
            return value;
        }
        return phi(v * (lower_tail ? 1.0 : -1.0), log_p);
    }

    static QUORVEL_INLINE double pnorm(double x, double mean, double sd, int lower_tail,
                                       int log_p, int *produced) {
        // The lower tail of the standard form is the kernel's on x itself,
        // NaN bits included, as normal_core_pnorm() runs it.
        const bool std_form = standard(mean, sd);
        if (lower_tail && std_form) return phi(x, log_p);
        const double v = std_form ? x : (x - mean) / sd;
        if (__builtin_expect(!(std_form || sd > 0.0) || !(v - v == 0.0), 0)) {
            return pnorm_flagged(x, mean, sd, v, lower_tail, log_p, produced);
        }
        return phi(v * (lower_tail ? 1.0 : -1.0), log_p);
    }

    // The density of z = v, or its log, with the block's one sd: positive
    // finite, else 1 (its lanes are special).
    static QUORVEL_INLINE double density(double v, double sd, bool std_form, int give_log) {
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

    // DnormKernel::form's flagged elements, as pnorm_flagged().
    static QUORVEL_NO_CANARY __attribute__((noinline)) double dnorm_flagged(
        double x, double mean, double sd, double v, bool std_form, int give_log, int *produced) {
        double value;
        if (dnorm_one_special(x, mean, sd, give_log != 0, &value, produced)) return value;
        return density(v, sd, std_form, give_log);
    }

    static QUORVEL_INLINE double dnorm(double x, double mean, double sd, int give_log,
                                       int *produced) {
        const bool std_form = standard(mean, sd);
        const double v = std_form ? x : (x - mean) / sd;
        // DnormKernel::form's flags: sd not a positive finite number, z
        // not a finite one.
        if (__builtin_expect(!(std_form || (sd > 0.0 && sd - sd == 0.0)) || !(v - v == 0.0), 0)) {
            return dnorm_flagged(x, mean, sd, v, std_form, give_log, produced);
        }
        return density(v, sd, std_form, give_log);
    }

    // finish_group() of one lane: mean + sd * (sign * x), flagged where the
    // block routine flags it.
    template <bool LogP>
    static QUORVEL_INLINE double qnorm_finish(double x, double p, double mean, double sd,
                                              int lower_tail, int *produced) {
        const double sign = lower_tail ? 1.0 : -1.0;
        double y = x, value;
        bool flagged;
        if (standard(mean, sd)) {
            if (!lower_tail) y = V::add(V::mul(y, V::set(sign)), V::set(0.0));
            value = y >= y ? y : 0.0;
            flagged = !(y - y == 0.0);
        } else {
            y = V::add(V::set(mean), V::mul(V::set(sd), V::mul(y, V::set(sign))));
            const bool ok = sd > 0.0 && y >= y;
            value = ok ? y : 0.0;
            flagged = !ok || !(y - y == 0.0);
        }
        if (__builtin_expect(flagged, 0)) {
            double special;
            if (qnorm_one_special(p, mean, sd, lower_tail != 0, LogP, &special, produced)) {
                return special;
            }
        }
        return value;
    }

    // The tails (a sixth of uniform p), out of line: their log and square
    // root need registers that the centre's path would otherwise save and
    // restore on every call.
    template <bool LogP>
    static QUORVEL_NO_CANARY __attribute__((noinline)) double qnorm_tail(double p, double mean, double sd,
                                                       int lower_tail, int *produced) {
        D v[1] = {V::set(p)};
        Qnorm::template tail_group<LogP>(v);
        return qnorm_finish<LogP>(v[0], p, mean, sd, lower_tail, produced);
    }

    template <bool LogP>
    static QUORVEL_INLINE double qnorm_of(double p, double mean, double sd, int lower_tail,
                                          int *produced) {
        D v[1] = {V::set(p)}, q[1], u[1];
        Qnorm::template centre_q<LogP>(v, q, u);
        if (V::any(Qnorm::template in_tail<LogP>(v[0], u[0]))) {
            return qnorm_tail<LogP>(p, mean, sd, lower_tail, produced);
        }
        Qnorm::centre_rational(q, u, v);
        return qnorm_finish<LogP>(v[0], p, mean, sd, lower_tail, produced);
    }

    static QUORVEL_INLINE double qnorm(double p, double mean, double sd, int lower_tail, int log_p,
                        int *produced) {
        return log_p ? qnorm_of<true>(p, mean, sd, lower_tail, produced)
                     : qnorm_of<false>(p, mean, sd, lower_tail, produced);
    }
};

}  // namespace

#define QUORVEL_DEFINE_ONE_COPY(copy, Lanes)                                              \
    QUORVEL_NO_CANARY double pnorm_one_##copy(double x, double mean, double sd, int lower_tail, int log_p,  \
                            int *produced) {                                              \
        return OneKernel<Lanes>::pnorm(x, mean, sd, lower_tail, log_p, produced);         \
    }                                                                                     \
    QUORVEL_NO_CANARY double dnorm_one_##copy(double x, double mean, double sd, int give_log, int *produced) { \
        return OneKernel<Lanes>::dnorm(x, mean, sd, give_log, produced);                  \
    }                                                                                     \
    QUORVEL_NO_CANARY double qnorm_one_##copy(double p, double mean, double sd, int lower_tail, int log_p,  \
                            int *produced) {                                              \
        return OneKernel<Lanes>::qnorm(p, mean, sd, lower_tail, log_p, produced);         \
    }

#endif
