// The normal quantile written once over the lane operations of lanes.h,
// as Phi is in pnorm_kernel.h, so that every copy of the kernel gives the same
// bits. Include it after pnorm_kernel.h, inside a copy's target region.
//
// The lower-tail quantile x of p (or of log p) comes from three rational
// functions of degree 7 over 7 (Wichura's algorithm AS 241, as in R's
// nmath): x = q N(u) / D(u) with q = p - 1/2, u = 0.180625 - q^2 where
// |q| <= 0.425, and beyond, with s the smaller tail and r = sqrt(-log s),
// x = -+N(u) / D(u) with u = r - 1.6 for r <= 5 and u = r - 5 above. The
// centre's function runs on every element; the tail elements (a sixth of
// uniform p) are gathered and run through the tails' functions, with their
// log and square root, a full register at a time. The log is the
// package's own (blocks.h), taken of
// subnormal s too; on the log scale the smaller tail's log is log p itself
// below 0.075, log(-expm1(log p)) above 0.925, and the centre's q is
// expm1(log p + log 2) / 2, so that no digit of q is lost near p = 1/2.
//
// Only on the log scale can r pass 27.5 (s below the doubles), where the
// rational functions end: there t = x^2 / 2 solves t + log(4 pi t) / 2 -
// L(1 / (2t)) = -log s, L the series of log(1 + s(r)) of blocks.h, from
// a first-order start and one Newton step.
//
// Lanes with p outside (0, 1) (log p outside (-Inf, 0)) or NaN, sd not
// above 0, or a result that is not a number are flagged for the caller and
// hold 0, the same on every processor.
#ifndef QUORVEL_QNORM_KERNEL_H
#define QUORVEL_QNORM_KERNEL_H

#include <cfloat>

#include "blocks.h"
#include "pnorm_kernel.h"

namespace {

// The coefficients of u^0 .. u^7, numerator then denominator.
const double kQnormCentreNum[8] = {3.387132872796366608,   133.14166789178437745,
                                   1971.5909503065514427,  13731.693765509461125,
                                   45921.953931549871457,  67265.770927008700853,
                                   33430.575583588128105,  2509.0809287301226727};
const double kQnormCentreDen[8] = {1.0,                    42.313330701600911252,
                                   687.1870074920579083,   5394.1960214247511077,
                                   21213.794301586595867,  39307.89580009271061,
                                   28729.085735721942674,  5226.495278852545925};
const double kQnormNearNum[8] = {1.42343711074968357734,  4.6303378461565452959,
                                 5.7694972214606914055,   3.64784832476320460504,
                                 1.27045825245236838258,  .24178072517745061177,
                                 .0227238449892691845833, 7.7454501427834140764e-4};
const double kQnormNearDen[8] = {1.0,                     2.05319162663775882187,
                                 1.6763848301838038494,   .68976733498510000455,
                                 .14810397642748007459,   .0151986665636164571966,
                                 5.475938084995344946e-4, 1.05075007164441684324e-9};
const double kQnormFarNum[8] = {6.6579046435011037772,   5.4637849111641143699,
                                1.7848265399172913358,   .29656057182850489123,
                                .026532189526576123093,  .0012426609473880784386,
                                2.71155556874348757815e-5, 2.01033439929228813265e-7};
const double kQnormFarDen[8] = {1.0,                     .59983220655588793769,
                                .13692988092273580531,   .0148753612908506148525,
                                7.868691311456132591e-4, 1.8463183175100546818e-5,
                                1.4215117583164458887e-7, 2.04426310338993978564e-15};

// The centre is |p - 1/2| <= 0.425; on the log scale the same edges, as
// log(0.075) and log(0.925).
const double kQnormLogLow = -2.5902671654458267;
const double kQnormLogHigh = -0.07796154146971186;
// r from which the second tail function takes over, and beyond which the
// asymptotic solution does (only log p < -756 gets there).
const double kQnormNearMaxR = 5.0;
const double kQnormAsymptoticR = 27.5;
const double kLog4Pi = 0x1.43f89a3f0edd6p+1;
// log(2) - kLn2, rounded.
const double kLn2Rest = 0x1.abc9e3b39803fp-56;

// compress and expand (lanes.h) through memory, for backends without
// instructions for them; without branches.
template <class V>
QUORVEL_INLINE int compress_by_lanes(double *dst, typename V::M m, typename V::D v) {
    alignas(64) double t[V::kLanes];
    V::store(t, v);
    const unsigned bits = V::mask_bits(m);
    int n = 0;
    for (int j = 0; j < V::kLanes; j++) {
        dst[n] = t[j];
        n += (bits >> j) & 1;
    }
    return n;
}

template <class V>
QUORVEL_INLINE typename V::D expand_by_lanes(typename V::D v, unsigned bits, const double *src) {
    alignas(64) double t[V::kLanes];
    V::store(t, v);
    int n = 0;
    for (int j = 0; j < V::kLanes; j++) {
        const unsigned bit = (bits >> j) & 1;
        t[j] = bit ? src[n] : t[j];
        n += bit;
    }
    return V::load(t);
}

template <class V, int Regs = 4>
struct QnormKernel {
    typedef typename V::D D;
    typedef typename V::M M;
    typedef PhiKernel<V, Regs> Phi;
    static const int kRegs = Phi::kRegs;
    static const int kGroup = Phi::kGroup;

    // log(s) for every positive s, subnormal ones brought into the normal
    // range first, exactly.
    static QUORVEL_INLINE void log_positive(const D *s, D *y) {
        D k[kRegs], f[kRegs];
        QUORVEL_EACH {
            const M tiny = V::lt(s[m], V::set(DBL_MIN));
            const D x = V::select(tiny, V::mul(s[m], V::set(0x1p54)), s[m]);
            Phi::reduce(x, &k[m], &f[m]);
            k[m] = V::sub(k[m], V::select(tiny, V::set(54.0), V::set(0.0)));
        }
        Phi::log_reduced(k, f, y);
    }

    // exp(w) - 1 for |w| < 2: 2^k (1 + e) - 1 with e = exp(r) - 1, r = w -
    // k log(2), summed with one rounding (2^k - 1 is exact).
    static QUORVEL_INLINE void expm1_small(const D *w, D *y) {
        D k[kRegs], r[kRegs], q[kRegs];
        QUORVEL_EACH {
            k[m] = V::round(V::mul(w[m], V::set(kLog2e)));
            r[m] = V::fnma(k[m], V::set(kLn2Hi), w[m]);
            r[m] = V::fnma(k[m], V::set(kLn2Lo), r[m]);
            q[m] = V::set(kExpQ[QUORVEL_EXPQ_DEGREE]);
        }
#pragma GCC unroll 16
        for (int j = QUORVEL_EXPQ_DEGREE - 1; j >= 0; j--) {
            QUORVEL_EACH q[m] = V::fma(q[m], r[m], V::set(kExpQ[j]));
        }
        QUORVEL_EACH {
            const D e = V::fma(V::mul(r[m], r[m]), q[m], r[m]);
            const D two_k =
                V::from_bits(V::template sll<52>(V::bits(V::add(k[m], V::set(kShifter + 1023)))));
            y[m] = V::fma(two_k, e, V::sub(two_k, V::set(1.0)));
        }
    }

    // The numerator and denominator of one of the three rational functions,
    // N(u) and D(u), in each lane; the division is left to the caller, so
    // that a group whose lanes need two functions divides once.
    static QUORVEL_INLINE void rational(const double *num_c, const double *den_c, const D *u,
                                        D *num, D *den) {
        QUORVEL_EACH {
            num[m] = V::set(num_c[7]);
            den[m] = V::set(den_c[7]);
        }
#pragma GCC unroll 8
        for (int j = 6; j >= 0; j--) {
            QUORVEL_EACH {
                num[m] = V::fma(num[m], u[m], V::set(num_c[j]));
                den[m] = V::fma(den[m], u[m], V::set(den_c[j]));
            }
        }
    }

    // The second tail function, for r > 5, in the lanes of far; the others
    // keep their values. Rarely needed (s < 1.4e-11), so not inlined.
    static __attribute__((noinline)) void far_tail(const M *far, const D *r, D *num, D *den) {
        D u[kRegs], far_num[kRegs], far_den[kRegs];
        QUORVEL_EACH u[m] = V::sub(r[m], V::set(kQnormNearMaxR));
        rational(kQnormFarNum, kQnormFarDen, u, far_num, far_den);
        QUORVEL_EACH {
            num[m] = V::select(far[m], far_num[m], num[m]);
            den[m] = V::select(far[m], far_den[m], den[m]);
        }
    }

    // -x for the x <= 0 whose log(Phi(x)) is -big, big >= 756 (and up to
    // DBL_MAX): t = x^2 / 2 from t0 = big - l / 2 + (l / 2 - 1) / (2 big),
    // l = log(4 pi big) (off by 5e-6 at most), then one Newton step on g(t)
    // = t + log(4 pi t) / 2 - L(1 / (2t)) - big. Lanes with smaller big get
    // meaningless values. Rarely needed, so not inlined.
    static __attribute__((noinline)) void asymptotic(const D *big, D *out) {
        D l[kRegs], t[kRegs];
        log_positive(big, l);
        QUORVEL_EACH {
            const D l4 = V::add(l[m], V::set(kLog4Pi));
            const D corr = V::div(V::fms(l4, V::set(0.25), V::set(0.5)), big[m]);
            t[m] = V::add(V::fnma(l4, V::set(0.5), big[m]), corr);
        }
        log_positive(t, l);
        QUORVEL_EACH {
            const D rho = V::div(V::set(0.5), t[m]);
            D s = V::set(kLogSeries[kLogSeriesTerms - 1]);
            for (int j = kLogSeriesTerms - 2; j >= 0; j--) s = V::fma(s, rho, V::set(kLogSeries[j]));
            s = V::mul(s, rho);
            // t - big is exact: the two are within a factor of two.
            const D g = V::sub(V::fma(V::add(l[m], V::set(kLog4Pi)), V::set(0.5),
                                      V::sub(t[m], big[m])),
                               s);
            // g'(t) = 1 + rho + 2 rho^2 L'(rho), rho = 1 / (2t), and L'(rho) =
            // -1 + 5 rho - ...: 1 + rho (1 - 2 rho) leaves out 10 rho^3 < 3e-9.
            const D slope = V::fma(rho, V::fnma(rho, V::set(2.0), V::set(1.0)), V::set(1.0));
            t[m] = V::sub(t[m], V::div(g, slope));
            // sqrt(2t) as 2 sqrt(t / 2): 2t may pass DBL_MAX.
            out[m] = V::mul(V::sqrt(V::mul(t[m], V::set(0.5))), V::set(2.0));
        }
    }

    // The centre's q = p - 1/2 and u = 0.180625 - q^2 of each lane.
    template <bool LogP>
    static QUORVEL_INLINE void centre_q(const D *v, D *q, D *u) {
        if (LogP) {
            D d[kRegs], e[kRegs];
            // log p + log(2), with log(2) as the double nearest it and the
            // rest: the first sum is exact near log p = -log(2), where it
            // cancels, and d keeps its digits down to 1e-17. Then q = p -
            // 1/2 = expm1(d) / 2.
            QUORVEL_EACH d[m] = V::add(V::add(v[m], V::set(kLn2)), V::set(kLn2Rest));
            expm1_small(d, e);
            QUORVEL_EACH q[m] = V::mul(e[m], V::set(0.5));
        } else {
            QUORVEL_EACH q[m] = V::sub(v[m], V::set(0.5));
        }
        QUORVEL_EACH u[m] = V::fnma(q[m], q[m], V::set(0.180625));
    }

    // Whether a lane's p (LogP: log p) is in a tail, beyond the centre |p -
    // 1/2| <= 0.425 ([kQnormLogLow, kQnormLogHigh] on the log scale); NaN
    // is not. For p, from the centre's u: u < 0 just where |q| > 0.425 for
    // every double q, as the doubles 0.425 and 0.180625 stand, 0.425^2 <=
    // 0.180625 < (the next double above 0.425)^2, and u's one rounding
    // keeps the sign of 0.180625 - q^2.
    template <bool LogP>
    static QUORVEL_INLINE M in_tail(D v, D u) {
        if (LogP) {
            return V::gt(V::abs(V::sub(v, V::set(0.5 * (kQnormLogLow + kQnormLogHigh)))),
                         V::set(0.5 * (kQnormLogHigh - kQnormLogLow)));
        }
        return V::lt(u, V::set(0.0));
    }

    // The centre's quantile q N(u) / D(u) in every lane, into v; lanes in a
    // tail get a value that the tails' replaces.
    static QUORVEL_INLINE void centre_rational(const D *q, const D *u, D *v) {
        D num[kRegs], den[kRegs];
        rational(kQnormCentreNum, kQnormCentreDen, u, num, den);
        QUORVEL_EACH v[m] = V::div(V::mul(q[m], num[m]), den[m]);
    }

    // The tails' quantile -+N(u) / D(u), u = r - 1.6 (r - 5 beyond r = 5),
    // r = sqrt(-log s), s the smaller tail, in every lane, in place: the
    // callers give it tail lanes alone. Every p (log p) outside its
    // interval is in a tail, and gets NaN here, which the caller flags.
    template <bool LogP>
    static QUORVEL_INLINE void tail_group(D *v) {
        D minus_log[kRegs], r[kRegs];
        M lower[kRegs], inside[kRegs];
        QUORVEL_EACH inside[m] = in_interval<LogP>(v[m]);
        if (LogP) {
            M upper[kRegs];
            bool any_upper = false;
            QUORVEL_EACH {
                lower[m] = V::lt(v[m], V::set(0.5 * (kQnormLogLow + kQnormLogHigh)));
                upper[m] = V::and_not(V::unordered(V::set(__builtin_nan(""))), lower[m]);
                any_upper |= V::any(upper[m]);
                minus_log[m] = V::sub(V::set(0.0), v[m]);
            }
            if (any_upper) {
                // The upper tail's 1 - p = -expm1(log p).
                D w[kRegs], e[kRegs], log_s[kRegs];
                QUORVEL_EACH w[m] = V::select(upper[m], v[m], V::set(-0.5));
                expm1_small(w, e);
                QUORVEL_EACH e[m] = V::sub(V::set(0.0), e[m]);
                log_positive(e, log_s);
                QUORVEL_EACH minus_log[m] =
                    V::select(upper[m], V::sub(V::set(0.0), log_s[m]), minus_log[m]);
            }
        } else {
            D s[kRegs], log_s[kRegs];
            QUORVEL_EACH {
                lower[m] = V::lt(v[m], V::set(0.5));
                // 1 - p is exact for p >= 1/2.
                s[m] = V::select(lower[m], v[m], V::sub(V::set(1.0), v[m]));
            }
            log_positive(s, log_s);
            QUORVEL_EACH minus_log[m] = V::sub(V::set(0.0), log_s[m]);
        }
        D u[kRegs], num[kRegs], den[kRegs];
        M far[kRegs];
        bool any_far = false;
        QUORVEL_EACH {
            r[m] = V::sqrt(minus_log[m]);
            u[m] = V::sub(r[m], V::set(1.6));
            far[m] = V::gt(r[m], V::set(kQnormNearMaxR));
            any_far |= V::any(far[m]);
        }
        rational(kQnormNearNum, kQnormNearDen, u, num, den);
        if (any_far) far_tail(far, r, num, den);
        QUORVEL_EACH {
            num[m] = V::select(lower[m], V::sub(V::set(0.0), num[m]), num[m]);
            v[m] = V::div(num[m], den[m]);
        }
        if (LogP) {
            M asym[kRegs];
            bool any_asymptotic = false;
            QUORVEL_EACH {
                asym[m] = V::both(lower[m], V::gt(r[m], V::set(kQnormAsymptoticR)));
                any_asymptotic |= V::any(asym[m]);
            }
            if (any_asymptotic) {
                D big[kRegs], a[kRegs];
                QUORVEL_EACH big[m] = V::select(asym[m], minus_log[m], V::set(1000.0));
                asymptotic(big, a);
                QUORVEL_EACH v[m] = V::select(asym[m], V::sub(V::set(0.0), a[m]), v[m]);
            }
        }
        QUORVEL_EACH v[m] = V::select(inside[m], v[m], V::set(__builtin_nan("")));
    }

    // The tails' quantile of the 0 <= len <= 2 kLanes elements at t, in
    // place, in one pass of two registers or of one.
    template <bool LogP>
    static QUORVEL_INLINE void tail_rest(double *t, int len) {
        if (len > V::kLanes) {
            D v[2] = {V::load(t), V::load(t + V::kLanes)};
            QnormKernel<V, 2>::template tail_group<LogP>(v);
            V::store(t, v[0]);
            V::store(t + V::kLanes, v[1]);
        } else if (len > 0) {
            D v[1] = {V::load(t)};
            QnormKernel<V, 1>::template tail_group<LogP>(v);
            V::store(t, v[0]);
        }
    }

    // Whether p lies inside the open interval (0, 1) (log p inside (-Inf,
    // 0)); NaN does not.
    template <bool LogP>
    static QUORVEL_INLINE M in_interval(D x) {
        // log p - log p is 0 just where log p is finite.
        return LogP ? V::lt(V::add(x, V::sub(x, x)), V::set(0.0))
                    : V::both(V::gt(x, V::set(0.0)), V::lt(x, V::set(1.0)));
    }

    // mean + sd * (sign * x), as stats::qnorm forms it (the sign an exact
    // negation). Adds NaN to check in the lanes that need the caller's
    // values: x NaN (p NaN, or outside its interval: tail_group), sd not
    // above 0, a result that is not finite. Those of them whose result is
    // not a number get 0 instead, so that no lane's bits depend on how a
    // processor makes or passes on NaN (a result of +-Inf from finite mean
    // and sd is the caller's value too).
    // count below kGroup: the group's first count elements, the last
    // register a part of one at most, its unused lanes given mean 0 and sd 1.
    static QUORVEL_INLINE void finish_group(const ZSource &z, quorvel_len i, D *x, D *check,
                                            int count = kGroup) {
        QUORVEL_EACH {
            const quorvel_len at = i + V::kLanes * m;
            const int left = count - V::kLanes * m;
            const int part = left < V::kLanes ? left : V::kLanes;
            // In the standard lower tail y is x: 0 + 1 * x changes the
            // bits of -0 alone, and no quantile is -0.
            D y = x[m];
            if (z.standard) {
                // y - y is NaN just where y is not finite.
                if (z.sign < 0) y = V::add(V::mul(y, V::set(z.sign)), V::set(0.0));
                x[m] = V::select(V::ge(y, y), y, V::set(0.0));
                check[m] = V::add(check[m], V::sub(y, y));
                continue;
            }
            const D mean = Phi::read(z.mean, z.mean_vec, at, part, 0.0);
            const D sd = Phi::read(z.sd, z.sd_vec, at, part, 1.0);
            y = V::add(mean, V::mul(sd, V::mul(y, V::set(z.sign))));
            const M ok = V::both(V::gt(sd, V::set(0.0)), V::ge(y, y));
            x[m] = V::select(ok, y, V::set(0.0));
            check[m] = V::add(check[m], V::select(ok, V::sub(y, y), V::set(__builtin_nan(""))));
        }
    }

    // A span of a block, kSpan elements at most, in three passes over
    // buffers in the first-level cache: the centre's quantile of every
    // element, the tail elements' p (a sixth of uniform p) compressed one
    // after another on the way; the tails' quantile of those alone, a full
    // register at a time, so that their log and square root are taken only
    // where needed; then each tail quantile expanded back into its lane, in
    // the same order (by the lanes' tail bits kept from the first pass), and
    // mean + sd * (sign * x). Which formula an element gets depends on its
    // own p alone, so no element's bits depend on its neighbours. A span is
    // a whole chunk of the core (normal_fill.h): the longer the span, the
    // fewer tail lanes are padding (3 to 4% faster than 256 with AVX2).
    static const int kSpan = 512;

    template <bool LogP>
    static QUORVEL_INLINE void quantile_span(const ZSource &z, quorvel_len start, int len,
                                             double *out, D *check) {
        // In a function, not the class: the narrower groups of direct_group
        // are no part of a span.
        static_assert(kSpan % kGroup == 0, "a span is whole groups");
        alignas(64) double x[kSpan];
        // The tail elements' p, one after another, then their quantiles;
        // and which lanes of each register are in a tail.
        alignas(64) double tail_p[kSpan + kGroup];
        unsigned char tail_bits[kSpan / V::kLanes];
        int n_tails = 0;
        // A pad lane's p (log p) is in the centre, and a pad tail lane's in a tail.
        const double centre_pad = LogP ? -1.0 : 0.5, tail_pad = LogP ? -5.0 : 0.01;
        int i = 0;
        for (; i + kGroup <= len; i += kGroup) {
            D v[kRegs];
            QUORVEL_EACH v[m] = z.q_vec ? V::load(z.q + start + i + V::kLanes * m) : V::set(z.q[0]);
            D q[kRegs], u[kRegs];
            centre_q<LogP>(v, q, u);
            M tail[kRegs];
            bool any_tail = false;
            QUORVEL_EACH {
                tail[m] = in_tail<LogP>(v[m], u[m]);
                const unsigned bits = V::mask_bits(tail[m]);
                tail_bits[i / V::kLanes + m] = static_cast<unsigned char>(bits);
                any_tail |= bits != 0;
            }
            if (any_tail) {
                QUORVEL_EACH n_tails += V::compress(tail_p + n_tails, tail[m], v[m]);
            }
            centre_rational(q, u, v);
            QUORVEL_EACH V::store(x + i + V::kLanes * m, v[m]);
        }
        // The rest a register at a time, the last a part of one (its unused
        // lanes in the centre), so that a short span pays for the registers
        // it fills. One p for the span fills every lane.
        for (; i < len; i += V::kLanes) {
            const int count = len - i < V::kLanes ? len - i : V::kLanes;
            D v = z.q_vec ? (count < V::kLanes ? V::load_part(z.q + start + i, count, centre_pad)
                                               : V::load(z.q + start + i))
                          : V::set(z.q[0]);
            D q, u;
            One::template centre_q<LogP>(&v, &q, &u);
            const M tail = in_tail<LogP>(v, u);
            const unsigned bits = V::mask_bits(tail);
            tail_bits[i / V::kLanes] = static_cast<unsigned char>(bits);
            if (bits != 0) n_tails += V::compress(tail_p + n_tails, tail, v);
            One::centre_rational(&q, &u, &v);
            V::store(x + i, v);
        }
        // Pad lanes, up to the end of the last register that the tails'
        // passes read.
        QUORVEL_EACH V::store(tail_p + n_tails + V::kLanes * m, V::set(tail_pad));
        // Full groups while more than two registers' worth is left (the
        // last of them padded), then the rest in a narrower pass: a full
        // group would pay the tails' log and square root on pad lanes,
        // which costs most when the span is short. Each lane's bits are
        // its own, so the width of a pass changes none.
        int k = 0;
        for (; n_tails - k > 2 * V::kLanes; k += kGroup) {
            D v[kRegs];
            QUORVEL_EACH v[m] = V::load(tail_p + k + V::kLanes * m);
            tail_group<LogP>(v);
            QUORVEL_EACH V::store(tail_p + k + V::kLanes * m, v[m]);
        }
        tail_rest<LogP>(tail_p + k, n_tails - k);
        // Each tail element's quantile back into its lane, in the order
        // taken, and mean + sd * (sign * x).
        int next_tail = 0;
        i = 0;
        for (; i + kGroup <= len; i += kGroup) {
            D v[kRegs];
            QUORVEL_EACH {
                const unsigned bits = tail_bits[i / V::kLanes + m];
                v[m] = V::expand(V::load(x + i + V::kLanes * m), bits,
                                 tail_p + next_tail);
                next_tail += __builtin_popcount(bits);
            }
            finish_group(z, start + i, v, check);
            QUORVEL_EACH V::store(out + i + V::kLanes * m, v[m]);
        }
        // The rest a register at a time, as in the first pass, the unused
        // lanes of the last given mean 0 and sd 1.
        for (; i < len; i += V::kLanes) {
            const int count = len - i < V::kLanes ? len - i : V::kLanes;
            const unsigned bits = tail_bits[i / V::kLanes];
            D v = V::expand(V::load(x + i), bits, tail_p + next_tail);
            next_tail += __builtin_popcount(bits);
            One::finish_group(z, start + i, &v, &check[0], count);
            if (count < V::kLanes) {
                V::store_part(out + i, v, count);
            } else {
                V::store(out + i, v);
            }
        }
    }

    // The one-register form, for the ragged end of a span.
    typedef QnormKernel<V, 1> One;

    // Blocks of at most this many elements go a group at a time, in the
    // registers alone (direct_group): a short block's time is the length of
    // its chain of dependent operations rather than its work, and the three
    // passes of a span put the centre's, the tails' and the finish one after
    // another, with the tail elements' round trips through memory between
    // them. Computing the tails' formula on every lane of a group costs
    // more work, though, which shows from about six registers: there the
    // two ways cost about the same by the kernel driver's minimum over
    // rounds (n = 8 to 65 with AVX-512 and AVX2), although bench/capi-short.R
    // still sees a step of a register's work or two where the spans begin.
    static const int kDirectMax = kGroup + 2 * V::kLanes;

    // The quantile of the count elements from i on (0 < count <= kGroup,
    // the last register a part of one at most, its unused lanes in the
    // centre): the centre's formula on every lane and, where some lane of
    // the group is in a tail, the tails' on every lane beside it, each lane
    // then taking its own. The two chains are independent, so they overlap.
    template <bool LogP>
    static QUORVEL_INLINE void direct_group(const ZSource &z, quorvel_len i, int count,
                                            double *out, D *check) {
        // A pad lane's p (log p) is in the centre. On the log scale the
        // tails' formula takes the centre's lanes as log p in the lower
        // tail, so that the upper tail's expm1 and second log run only where
        // some lane is in the upper tail (a tenth of the short call's time);
        // for p there is no such branch, and the select costs more than it
        // saves.
        const double centre_pad = LogP ? -1.0 : 0.5;
        D v[kRegs], q[kRegs], u[kRegs], t[kRegs];
        M tail[kRegs];
        if (z.q_vec) {
            Phi::load_count(z.q + i, count, centre_pad, v);
        } else {
            QUORVEL_EACH v[m] = V::set(z.q[0]);
        }
        centre_q<LogP>(v, q, u);
        bool any_tail = false;
        QUORVEL_EACH {
            tail[m] = in_tail<LogP>(v[m], u[m]);
            any_tail |= V::any(tail[m]);
            t[m] = LogP ? V::select(tail[m], v[m], V::set(-5.0)) : v[m];
        }
        if (any_tail) tail_group<LogP>(t);
        centre_rational(q, u, v);
        QUORVEL_EACH v[m] = V::select(tail[m], t[m], v[m]);
        finish_group(z, i, v, check, count);
        Phi::store_count(out + i, count, v);
    }

    // The count elements from i on (0 < count <= kGroup) as a group of the
    // registers they fill.
    template <bool LogP>
    static QUORVEL_INLINE void direct_part(const ZSource &z, quorvel_len i, int count,
                                           double *out, D *check) {
        switch ((count - 1) / V::kLanes) {
            case 0: QnormKernel<V, 1>::template direct_group<LogP>(z, i, count, out, check); break;
            case 1: QnormKernel<V, 2>::template direct_group<LogP>(z, i, count, out, check); break;
            case 2: QnormKernel<V, 3>::template direct_group<LogP>(z, i, count, out, check); break;
            default: QnormKernel<V, 4>::template direct_group<LogP>(z, i, count, out, check); break;
        }
    }

    // A block of at most kDirectMax elements: a group of the registers it
    // fills, or its ragged end first, so that its chain overlaps the whole
    // groups that follow.
    template <bool LogP>
    static QUORVEL_INLINE void direct_block(const ZSource &z, double *out, quorvel_len n,
                                            D *check) {
        if (n <= kGroup) {
            direct_part<LogP>(z, 0, static_cast<int>(n), out, check);
            return;
        }
        const quorvel_len whole = n - n % kGroup;
        if (whole < n) direct_part<LogP>(z, whole, static_cast<int>(n - whole), out, check);
        for (quorvel_len i = 0; i < whole; i += kGroup) direct_group<LogP>(z, i, kGroup, out, check);
    }

    // Whether some lane of check is NaN: an element needs the caller's
    // exact values (finish_group).
    static QUORVEL_INLINE int any_special(const D *check) {
        bool special = false;
        QUORVEL_EACH special |= V::any(V::unordered(check[m]));
        return special;
    }

    // A block of at most kDirectMax elements, in a routine of its own: the
    // spans' arrays (11 KB with AVX-512) and their working values kept the
    // direct groups' check on the stack and cost a short call's prologue,
    // a third of the quantile of p's time at n = 2 (perf, AVX-512). No
    // canary: nothing of it is an array on the stack.
    template <bool LogP>
    static __attribute__((noinline)) QUORVEL_NO_CANARY int direct_only(const ZSource &z,
                                                                       double *out,
                                                                       quorvel_len n) {
        D check[kRegs];
        QUORVEL_EACH check[m] = V::set(0.0);
        direct_block<LogP>(z, out, n, check);
        return any_special(check);
    }

    template <bool LogP>
    static __attribute__((noinline)) int spans(const ZSource &z, double *out, quorvel_len n) {
        D check[kRegs];
        QUORVEL_EACH check[m] = V::set(0.0);
        for (quorvel_len start = 0; start < n; start += kSpan) {
            const int len = n - start < kSpan ? static_cast<int>(n - start) : kSpan;
            quantile_span<LogP>(z, start, len, out + start, check);
        }
        return any_special(check);
    }

    // Blocks of packed_min() < n <= kPackedMax elements, with eight lanes
    // (AVX-512): the centre's formula on every register, and the tail lanes
    // (a sixth of uniform p) packed one after another into the kPackedTails
    // lanes of two registers, in the registers, so that the tails' log,
    // square root and formula run on one or two registers rather than on
    // every register of the block, as a direct group's do, and start as soon
    // as the tail lanes are known, with none of the spans' round trips
    // through memory. Each lane's bits are its own, so packing changes
    // none. A block with more tail lanes than that goes the way it would
    // without packing.
    // Below packed_min() the direct groups cost less: the centre's formula
    // of p is short beside the packing, that of log p (an expm1) is not.
    // With four lanes the packing into four registers cost more than it
    // saved (each register of p about 11 ns against a bound of 7).
    static const int kPackedMax = 64;
    static constexpr int packed_min(bool log_p) { return log_p ? 8 : 24; }
    static const int kPackedRegs = 2, kPackedTails = kPackedRegs * V::kLanes;

    // The count elements of a block (kLanes < count <= kPackedMax) as one
    // group of the kRegs registers they fill, the last a part of one at most.
    template <bool LogP>
    static __attribute__((noinline)) QUORVEL_NO_CANARY int packed_group(const ZSource &z,
                                                                        double *out, int count) {
        const double centre_pad = LogP ? -1.0 : 0.5, tail_pad = LogP ? -5.0 : 0.01;
        D v[kRegs], q[kRegs], x[kRegs], check[kRegs];
        unsigned bits[kRegs];
        M tail[kRegs];
        int at[kRegs];
        if (z.q_vec) {
            Phi::load_count(z.q, count, centre_pad, v);
        } else {
            QUORVEL_EACH v[m] = V::set(z.q[0]);
        }
        {
            D u[kRegs];
            centre_q<LogP>(v, q, u);
            QUORVEL_EACH {
                tail[m] = in_tail<LogP>(v[m], u[m]);
                bits[m] = V::mask_bits(tail[m]);
            }
        }
        D packed[kPackedRegs];
        for (int j = 0; j < kPackedRegs; j++) packed[j] = V::set(tail_pad);
        int n_tails = 0;
        QUORVEL_EACH {
            // The tail lanes into the packed lanes n_tails on (those past
            // kPackedTails dropped: the block then goes unpacked).
            at[m] = n_tails < kPackedTails ? n_tails : kPackedTails;
            const D moved = V::pack_at(tail[m], v[m], at[m]);
            const unsigned window = ((1u << __builtin_popcount(bits[m])) - 1) << at[m];
            for (int j = 0; j < kPackedRegs; j++) {
                packed[j] = V::select_bits((window >> (V::kLanes * j)) & ((1u << V::kLanes) - 1),
                                           moved, packed[j]);
            }
            n_tails += __builtin_popcount(bits[m]);
        }
        if (n_tails > kPackedTails) {
            return QnormKernel<V>::template unpacked_block<LogP>(z, out, count);
        }
        if (n_tails > V::kLanes) {
            QnormKernel<V, 2>::template tail_group<LogP>(packed);
        } else if (n_tails > 0) {
            One::template tail_group<LogP>(packed);
        }
        {
            // u again, as centre_q forms it, rather than kept across the
            // tails' chain beside q.
            D u[kRegs];
            QUORVEL_EACH u[m] = V::fnma(q[m], q[m], V::set(0.180625));
            centre_rational(q, u, x);
        }
        QUORVEL_EACH {
            x[m] = V::expand2(x[m], bits[m], packed[0], packed[1], at[m]);
            check[m] = V::set(0.0);
        }
        finish_group(z, 0, x, check, count);
        Phi::store_count(out, count, x);
        return any_special(check);
    }

    // The count elements (packed_min() < count <= kPackedMax) as a group of
    // the registers they fill.
    template <bool LogP, int R = packed_min(LogP) / V::kLanes + 1>
    static QUORVEL_INLINE int packed_block(const ZSource &z, double *out, int count) {
        if constexpr (R * V::kLanes >= kPackedMax) {
            return QnormKernel<V, R>::template packed_group<LogP>(z, out, count);
        } else {
            if (count <= R * V::kLanes) {
                return QnormKernel<V, R>::template packed_group<LogP>(z, out, count);
            }
            return packed_block<LogP, R + 1>(z, out, count);
        }
    }

    // A block without packing: direct groups where short, spans beyond.
    template <bool LogP>
    static QUORVEL_INLINE int unpacked_block(const ZSource &z, double *out, quorvel_len n) {
        return n <= kDirectMax ? direct_only<LogP>(z, out, n) : spans<LogP>(z, out, n);
    }

    // The quantile of each element of a block, its arguments read in the
    // registers. Returns nonzero where some element needs the caller's
    // exact values (finish_group).
    template <bool LogP>
    static int quantile_block(const ZSource &z, double *out, quorvel_len n) {
        if constexpr (V::kLanes == 8) {
            if (n > packed_min(LogP) && n <= kPackedMax) {
                return packed_block<LogP>(z, out, static_cast<int>(n));
            }
        }
        return unpacked_block<LogP>(z, out, n);
    }
};

}  // namespace

// Each copy of the kernel has two quantile entry points, named by the copy,
// of the type of blocks.h's pnorm_block_fn: p or log p in z.q, mean and
// sd, and sign -1 for the upper tail. A copy's source file defines them with
// QUORVEL_DEFINE_QNORM_COPY after its lane operations, inside its target
// region (lanes.h declares them).
#define QUORVEL_DEFINE_QNORM_COPY(copy, Lanes)                                   \
    int qnorm_block_##copy(const ZSource &z, double *out, quorvel_len n) {       \
        return QnormKernel<Lanes>::quantile_block<false>(z, out, n);             \
    }                                                                            \
    int log_qnorm_block_##copy(const ZSource &z, double *out, quorvel_len n) {   \
        return QnormKernel<Lanes>::quantile_block<true>(z, out, n);              \
    }

#endif
