// Phi and log(Phi) written once, over the small set of lane operations that
// a backend V provides (lanes.h lists them): the AVX-512, AVX2, NEON and
// scalar sources each define their V and include this file, so that every
// element goes through the same arithmetic operations in the same order on
// every processor, and the results agree bit for bit. Every fused
// multiply-add is written out, and the kernel sources are compiled with
// floating-point contraction off, so the compiler fuses nothing else.
//
// With a = |t|, t = -x / sqrt(2), Phi(x) = erfc(t) / 2, and erfc(t) = 2 -
// erfc(a) for t < 0:
// - for a < 4 (|x| < 5.66, nearly all data), erfc(a) / 2 is a polynomial on
//   each quarter [k/4, (k+1)/4), accurate to 2e-16 relative;
// - beyond, erfc(a) = exp(-a^2 + c(a)) with c(a) = log(erfc(a)) + a^2, a
//   slowly varying function, a polynomial on each of 6 intervals of a,
//   accurate to 2e-15 up to 32. a^2 = x^2 / 2 is taken from x, split
//   exactly into hi + lo, so that neither the rounding of a nor that of a^2,
//   which grow with a, reaches the result; the exp is scaled into the
//   subnormals with one rounding.
// Each table has 16 entries, so that the widest backend holds one in two
// registers and finds a lane's entry with one permute. tools/erfc-tables.R
// makes the coefficients.
//
// log(Phi) follows the same split. For a < 4 it is a polynomial of its own
// on each interval, log(erfc(a) / 2) for x <= 0 and log(1 - erfc(a) / 2) for
// x > 0, from one table of 16, so that the log scale costs about what Phi
// costs, with no log to take. Beyond, for x < -5.66, -a^2 + c(a) - log(2),
// without the exp, and from a = 26 the asymptotic series of blocks.h;
// for x > 5.66, -h - h^2 / 2 with h = erfc(a) / 2 < 8e-9.
//
// Everything here is in an anonymous namespace: each including file has its
// own copy, compiled for its instruction set.
#ifndef QUORVEL_PHI_KERNEL_H
#define QUORVEL_PHI_KERNEL_H

#include <cfloat>
#include <cstdint>

#include "erfc_tables.h"
#include "blocks.h"

#define QUORVEL_INLINE __attribute__((always_inline)) inline
// Unrolled for up to the seven registers of a joined group (last_stretch()):
// at "unroll 4" GCC left the loops of a group of six registers rolled, its
// arrays on the stack, and the group took two and a half times as long as
// one of five.
#define QUORVEL_EACH _Pragma("GCC unroll 8") for (int m = 0; m < kRegs; m++)

namespace {

// Below this a has its own polynomial for erfc(a), with no exp.
const double kNearMaxA = 4.0;
// Beyond this erfc(a) is far below the smallest subnormal, and so is
// exp(-x^2 / 2) beyond kMaxAbsX.
const double kMaxA = 28.0;
const double kMaxAbsX = 40.0;
// For a >= 4, the interval of a is its exponent and first fraction bit (its
// bits shifted right by 51), counted from 4, so two intervals per binade.
const std::int64_t kFirstInterval = INT64_C(0x4010000000000000) >> 51;
const double kLog2e = 0x1.71547652b82fep+0;
// log(2), rounded once; blocks.h has it in two parts, kLn2Hi and kLn2Lo
// (k * kLn2Hi is exact for the |k| < 1100 that occur).
const double kLn2 = 0x1.62e42fefa39efp-1;
// Adding it to a whole number in [0, 2^51) leaves that number in the low
// bits of the sum.
const double kShifter = 0x1.8p52;

// e * 2^n for a whole n, rounded once, for backends without an instruction
// for it: by exact powers of two built from their bits, and where the
// result is subnormal first exactly into the normal range (2^(n + 1022)),
// then by 2^-1022, the one rounding.
template <class V>
QUORVEL_INLINE typename V::D scale_by_powers(typename V::D e, typename V::D n) {
    typedef typename V::D D;
    const D deep = V::select(V::lt(n, V::set(-1022.0)), V::set(-1022.0), V::set(0.0));
    const D n1 = V::sub(n, deep);
    // 2^m from m + 1023 in the low bits of m + 1023 + kShifter.
    const D p1 = V::from_bits(V::template sll<52>(V::bits(V::add(n1, V::set(kShifter + 1023)))));
    const D p2 = V::from_bits(V::template sll<52>(V::bits(V::add(deep, V::set(kShifter + 1023)))));
    return V::mul(V::mul(e, p1), p2);
}

// The sets of interval polynomials.
const int kNear = 0, kFar = 1, kLogNear = 2;

// A lane's entries of a set of interval polynomials, by lookup in the
// tables as they are (one lookup per coefficient), for backends whose
// lookup is cheap.
template <class V, int Degree>
struct LookupIntervals {
    const double (*poly)[16];
    const double *scale_table, *offset_table;
    typename V::I index;
    QUORVEL_INLINE LookupIntervals(const double (*p)[16], const double *s, const double *o,
                                   typename V::I i)
        : poly(p), scale_table(s), offset_table(o), index(i) {}
    QUORVEL_INLINE typename V::D scale() const { return V::lookup(scale_table, index); }
    QUORVEL_INLINE typename V::D offset() const { return V::lookup(offset_table, index); }
    QUORVEL_INLINE typename V::D coef(int j) const { return V::lookup(poly[j], index); }
};

template <class V, int Regs = 4>
struct PhiKernel {
    typedef typename V::D D;
    typedef typename V::M M;
    typedef typename V::I I;

    // Four registers per group. Each step works on the four in turn, so that
    // their long chains of dependent multiply-adds overlap instead of
    // waiting on each other. (Fewer only for the quantile's short tail
    // remainders, qnorm_kernel.h.)
    static const int kRegs = Regs;
    static const int kGroup = V::kLanes * kRegs;

    // In each lane, the polynomial of interval index[m] (its low 4 bits)
    // from a set of 16, at a: p = sum_j poly[j][k] u^j with u = a * scale[k]
    // + offset[k], by Horner's rule. Which (kNear, kFar or kLogNear) names the set for
    // backends that keep the tables in a layout of their own.
    template <int Degree, int Which>
    static QUORVEL_INLINE void interval_poly(const double (*poly)[16], const double *scale,
                                             const double *offset, const D *a, const I *index,
                                             D *p) {
        // The tables are read from memory (the first level cache) in each
        // group: hoisted out of the loop into registers, they would push the
        // working values onto the stack. The empty asm hides that the
        // pointers never change.
        __asm__("" : "+r"(poly), "+r"(scale), "+r"(offset));
        typedef typename V::template Intervals<Degree, Which> Entries;
        // Two steps of Horner's rule per register at a time, the operations
        // of each lane in the order of one step at a time: AVX2 fetches a
        // lane's entries two at a time, and with a step at a time across the
        // registers each pair was held over the other registers' step,
        // which spilled the working values of four registers and more
        // (AVX2, Phi of 17 elements 43 ns, 36 with the two steps).
        D u[kRegs];
        QUORVEL_EACH {
            const Entries at(poly, scale, offset, index[m]);
            u[m] = V::fma(a[m], at.scale(), at.offset());
            p[m] = V::fma(at.coef(Degree), u[m], at.coef(Degree - 1));
        }
#pragma GCC unroll 16
        for (int j = Degree - 2; j >= 1; j -= 2) {
            QUORVEL_EACH {
                const Entries at(poly, scale, offset, index[m]);
                p[m] = V::fma(p[m], u[m], at.coef(j));
                p[m] = V::fma(p[m], u[m], at.coef(j - 1));
            }
        }
        if (Degree % 2 == 0) {
            QUORVEL_EACH {
                const Entries at(poly, scale, offset, index[m]);
                p[m] = V::fma(p[m], u[m], at.coef(0));
            }
        }
    }

    // erfc(a) / 2 for a < 4: a polynomial on each quarter. Lanes with larger
    // a (or NaN) get a meaningless value, which the caller replaces.
    static QUORVEL_INLINE void near_half_erfc(const D *a, D *half) {
        I index[kRegs];
        // floor(4a) as a whole double, then in the low bits of an integer.
        QUORVEL_EACH index[m] =
            V::bits(V::add(V::floor(V::mul(a[m], V::set(4.0))), V::set(kShifter)));
        interval_poly<QUORVEL_NEAR_DEGREE, kNear>(kNearPoly, kNearScale, kNearOffset, a, index, half);
    }

    // x^2 / 2 = hi + lo exactly, from |x| itself: (|x| / 2) |x| and the
    // rounding error of that product, by an FMA. a = |x| / sqrt(2) is
    // rounded, and a^2 would carry twice its rounding error, a relative
    // 2^-53 of a value that the far tails take the exp of, or that is most
    // of log(Phi): there that error is the largest of the result.
    static QUORVEL_INLINE void half_square(D abs_x, D *hi, D *lo) {
        const D half = V::mul(abs_x, V::set(0.5));
        *hi = V::mul(half, abs_x);
        *lo = V::fms(half, abs_x, *hi);
    }

    // For a >= 4 (clamped to kMaxA): c(a), and a^2 = x^2 / 2 split exactly
    // into hi + lo (|x| clamped to match). Lanes with smaller a (or NaN) get
    // meaningless values.
    static QUORVEL_INLINE void far_exponent(const D *a_in, const D *abs_x, D *c, D *hi, D *lo) {
        D a[kRegs];
        I index[kRegs];
        QUORVEL_EACH {
            a[m] = V::min(a_in[m], V::set(kMaxA));
            index[m] = V::isub(V::template srl<51>(V::bits(a[m])), kFirstInterval);
        }
        interval_poly<QUORVEL_ERFC_DEGREE, kFar>(kErfcPoly, kErfcScale, kErfcOffset, a, index, c);
        QUORVEL_EACH half_square(V::min(abs_x[m], V::set(kMaxAbsX)), &hi[m], &lo[m]);
    }

    // erfc(a) / 2 for a >= 4, as exp(-a^2 + c(a)) / 2, a^2 from |x|. Lanes with smaller a
    // (or NaN) get a meaningless value, which the caller replaces. Rarely
    // needed, so not inlined.
    static __attribute__((noinline)) void far_half_erfc(const D *a_in, const D *abs_x, D *half) {
        D c[kRegs], hi[kRegs], lo[kRegs];
        far_exponent(a_in, abs_x, c, hi, lo);
        // exp(-hi - lo + c) = 2^k exp(r), |r| <= log(2) / 2. -hi - k
        // log(2)_hi is exact, and adding c to it cancels, exactly, most of
        // its size.
        D k[kRegs], r[kRegs], e[kRegs];
        QUORVEL_EACH {
            k[m] = V::round(V::mul(V::sub(c[m], hi[m]), V::set(kLog2e)));
            r[m] = V::fnms(k[m], V::set(kLn2Hi), hi[m]);
            r[m] = V::sub(V::add(r[m], c[m]), lo[m]);
            r[m] = V::fnma(k[m], V::set(kLn2Lo), r[m]);
        }
        exp_reduced(r, e);
        // e * 2^(k - 1), rounded once, into the subnormals where it must.
        QUORVEL_EACH half[m] = V::scale(e[m], V::sub(k[m], V::set(1.0)));
    }

    // exp(r) = 1 + r + r^2 q(r) for |r| <= 0.35.
    static QUORVEL_INLINE void exp_reduced(const D *r, D *e) {
        D q[kRegs];
        QUORVEL_EACH q[m] = V::set(kExpQ[QUORVEL_EXPQ_DEGREE]);
#pragma GCC unroll 16
        for (int j = QUORVEL_EXPQ_DEGREE - 1; j >= 0; j--) {
            QUORVEL_EACH q[m] = V::fma(q[m], r[m], V::set(kExpQ[j]));
        }
        QUORVEL_EACH e[m] = V::add(V::fma(V::mul(r[m], r[m]), q[m], r[m]), V::set(1.0));
    }

    // Phi of one group: x holds the inputs and receives the results. Which
    // formula a lane gets depends on its own value alone; the exp is worked
    // out only for groups that hold a lane that needs it (|x| >= 5.66).
    //
    // The masks (NaN, sign, far), and a where the far lanes need it, are
    // formed again from x where they are used, not kept across the
    // polynomial: kept, the masks were three more registers per register
    // of the group (AVX2 has no mask registers, and AVX-512 eight), and the
    // group's working values went to the stack.
    static QUORVEL_INLINE D t_of(D x) {
        // v * -(1/sqrt(2)) is (-v) * (1/sqrt(2)), bit for bit.
        return V::mul(x, V::set(-kInvSqrt2));
    }
    static QUORVEL_INLINE void phi_group(D *x) {
        bool any_far = false;
        D a[kRegs], half[kRegs];
        QUORVEL_EACH {
            a[m] = V::abs(t_of(x[m]));
            any_far |= V::any(V::ge(a[m], V::set(kNearMaxA)));
        }
        near_half_erfc(a, half);
        if (any_far) {
            D far_half[kRegs], abs_x[kRegs];
            QUORVEL_EACH {
                abs_x[m] = V::abs(x[m]);
                a[m] = V::abs(t_of(x[m]));
            }
            far_half_erfc(a, abs_x, far_half);
            QUORVEL_EACH half[m] = V::select(V::ge(a[m], V::set(kNearMaxA)), far_half[m], half[m]);
        }
        QUORVEL_EACH {
            // Phi = erfc(t) / 2, and below 0 erfc(t) / 2 = 1 - erfc(a) / 2.
            // NaN lanes ran through and get their input's bits back.
            const D phi =
                V::select(V::lt(t_of(x[m]), V::set(0.0)), V::sub(V::set(1.0), half[m]), half[m]);
            x[m] = V::select(V::unordered(x[m]), x[m], phi);
        }
    }

    // x = 2^k (1 + f) for positive normal x, as blocks.h explains.
    static QUORVEL_INLINE void reduce(D x, D *k, D *f) {
        const I ix = V::bits(x);
        const I e = V::template srl<52>(V::iadd(ix, kLogReduce));
        *k = V::sub(V::from_bits(V::ior(e, kTwo52Bits)), V::set(kTwo52Plus1023));
        const I exponent = V::template sll<52>(V::isub(e, 1023));
        *f = V::sub(V::from_bits(V::idiff(ix, exponent)), V::set(1.0));
    }

    // k log(2) + log(1 + f) = k log(2) + f - f^2 / 2 + s (f^2 / 2 + R),
    // summed from the smallest term.
    static QUORVEL_INLINE void log_reduced(const D *k, const D *f, D *y) {
        D s[kRegs], z[kRegs], q[kRegs];
        QUORVEL_EACH {
            s[m] = V::div(f[m], V::add(V::set(2.0), f[m]));
            z[m] = V::mul(s[m], s[m]);
            q[m] = V::set(kLogQ[QUORVEL_LOGQ_DEGREE]);
        }
#pragma GCC unroll 8
        for (int j = QUORVEL_LOGQ_DEGREE - 1; j >= 0; j--) {
            QUORVEL_EACH q[m] = V::fma(q[m], z[m], V::set(kLogQ[j]));
        }
        QUORVEL_EACH {
            const D half_f2 = V::mul(V::mul(f[m], f[m]), V::set(0.5));
            const D small = V::fma(s[m], V::fma(z[m], q[m], half_f2),
                                   V::mul(k[m], V::set(kLn2Lo)));
            y[m] = V::fms(k[m], V::set(kLn2Hi), V::sub(V::sub(half_f2, small), f[m]));
        }
    }

    // log(erfc(a) / 2) for a >= 4: -a^2 + c(a) - log(2), and from kFarLogA
    // on the asymptotic series, a^2 = x^2 / 2 from |x| exactly. -Inf where
    // x^2 / 2 overflows. Lanes with smaller a (or NaN) get a meaningless
    // value, which the caller replaces. Rarely needed, so not inlined.
    static __attribute__((noinline)) void far_log_half_erfc(const D *a, const D *abs_x, D *y) {
        D c[kRegs], hi[kRegs], lo[kRegs];
        far_exponent(a, abs_x, c, hi, lo);
        M series[kRegs];
        bool any_series = false;
        QUORVEL_EACH {
            // The small terms first, then a^2, the largest by far.
            y[m] = V::sub(V::sub(V::sub(c[m], V::set(kLn2)), lo[m]), hi[m]);
            series[m] = V::ge(a[m], V::set(kFarLogA));
            any_series |= V::any(series[m]);
        }
        if (!any_series) return;
        D k[kRegs], f[kRegs], log_a[kRegs];
        QUORVEL_EACH reduce(V::min(a[m], V::set(DBL_MAX)), &k[m], &f[m]);
        log_reduced(k, f, log_a);
        QUORVEL_EACH {
            // a^2 = x^2 / 2 = h + l, unclamped; r = 1 / (2 a^2).
            D h, l;
            half_square(abs_x[m], &h, &l);
            const D r = V::div(V::set(0.5), h);
            D s = V::set(kLogSeries[kLogSeriesTerms - 1]);
            for (int j = kLogSeriesTerms - 2; j >= 0; j--) {
                s = V::fma(s, r, V::set(kLogSeries[j]));
            }
            s = V::mul(s, r);
            D far = V::sub(V::sub(V::sub(V::sub(s, V::set(kLog2SqrtPi)), log_a[m]), l), h);
            // Where h overflows, l is -Inf too and far NaN.
            far = V::select(V::ge(h, V::set(HUGE_VAL)), V::set(-HUGE_VAL), far);
            y[m] = V::select(series[m], far, y[m]);
        }
    }

    // log(Phi) of one group, in place, as phi_group (its masks formed again
    // where they are used, likewise).
    static QUORVEL_INLINE void log_phi_group(D *x) {
        bool any_far_upper = false, any_far_lower = false;
        D a[kRegs], y[kRegs];
        I index[kRegs];
        QUORVEL_EACH {
            const M upper = V::gt(x[m], V::set(0.0));
            // |x| / sqrt(2), bit for bit the a of phi_group.
            a[m] = V::mul(V::abs(x[m]), V::set(kInvSqrt2));
            const M far = V::ge(a[m], V::set(kNearMaxA));
            any_far_upper |= V::any(V::both(far, upper));
            any_far_lower |= V::any(V::and_not(far, upper));
            // The interval: floor(a) below 0, 4 + floor(3a) above (3a < 12
            // for every a < 4), in the low bits of an integer.
            const D scaled = V::mul(a[m], V::select(upper, V::set(3.0), V::set(1.0)));
            const D first = V::select(upper, V::set(kShifter + 4.0), V::set(kShifter));
            index[m] = V::bits(V::add(V::floor(scaled), first));
        }
        interval_poly<QUORVEL_LOG_NEAR_DEGREE, kLogNear>(kLogNearPoly, kLogNearScale,
                                                         kLogNearOffset, a, index, y);
        if (any_far_upper || any_far_lower) {
            D abs_x[kRegs];
            QUORVEL_EACH {
                abs_x[m] = V::abs(x[m]);
                a[m] = V::mul(abs_x[m], V::set(kInvSqrt2));
            }
            if (any_far_upper) {
                D h[kRegs];
                far_half_erfc(a, abs_x, h);
                QUORVEL_EACH {
                    // log(1 - h) = -h - h^2 / 2 - h^3 / 3 - ..., and h^2 / 3 <
                    // 2e-17 here. 0 - h keeps the result +0 where h is 0.
                    const D tail =
                        V::fnma(V::mul(h[m], V::set(0.5)), h[m], V::sub(V::set(0.0), h[m]));
                    const M far = V::ge(a[m], V::set(kNearMaxA));
                    y[m] = V::select(V::both(far, V::gt(x[m], V::set(0.0))), tail, y[m]);
                }
            }
            if (any_far_lower) {
                D far_y[kRegs];
                far_log_half_erfc(a, abs_x, far_y);
                QUORVEL_EACH {
                    const M far = V::ge(a[m], V::set(kNearMaxA));
                    y[m] = V::select(V::and_not(far, V::gt(x[m], V::set(0.0))), far_y[m], y[m]);
                }
            }
        }
        QUORVEL_EACH x[m] = V::select(V::unordered(x[m]), x[m], y[m]);
    }

    // Phi (Log: log Phi) of one group, in place.
    template <bool Log>
    static QUORVEL_INLINE void group(D *x) {
        if (Log) {
            log_phi_group(x);
        } else {
            phi_group(x);
        }
    }

    // The first count elements (0 < count <= kGroup) from x[0] on as kRegs
    // registers, the last one part of a register at most, with fill in its
    // unused lanes; and stored likewise.
    static QUORVEL_INLINE void load_count(const double *x, int count, double fill, D *v) {
        QUORVEL_EACH {
            const int c = count - V::kLanes * m;
            v[m] = c >= V::kLanes ? V::load(x + V::kLanes * m)
                   : c > 0        ? V::load_part(x + V::kLanes * m, c, fill)
                                  : V::set(fill);
        }
    }
    static QUORVEL_INLINE void store_count(double *x, int count, const D *v) {
        QUORVEL_EACH {
            const int c = count - V::kLanes * m;
            if (c >= V::kLanes) {
                V::store(x + V::kLanes * m, v[m]);
            } else if (c > 0) {
                V::store_part(x + V::kLanes * m, v[m], c);
            }
        }
    }

    // The last stretch of a block (last_stretch()), count elements (0 <
    // count < 2 kGroup), as one group of as many registers as it fills.
    // Past a whole register, a part of one is worked as the whole register
    // that ends at count, overlapping the one before it: its loads and
    // stores are then plain ones, not masked, on the group's chain (AVX2,
    // the largest step of Phi's time per call over n = 1..64 from 11 ns to
    // 7.5, at 32 -> 33). The lanes worked twice get their own bits twice,
    // and every load comes before every store, so the same holds in place.
    // Only the path on x itself: the forms with a mean and an sd read
    // theirs by lane, and an overlapping register would shift them. Whole
    // registers keep load_count(): the overlapping form for every count
    // measured slower (AVX2 Phi's largest step 8.9 to 10 ns against 7.8 to
    // 8.0, the same code but for the branch).
    template <bool Log, int R>
    static QUORVEL_INLINE void ragged_regs(const double *in, double *out, int count) {
        typedef PhiKernel<V, R> Part;
        D v[R];
        if (R > 1 && count % V::kLanes != 0) {
            const int back = count - V::kLanes;
#pragma GCC unroll 8
            for (int m = 0; m < R - 1; m++) v[m] = V::load(in + V::kLanes * m);
            v[R - 1] = V::load(in + back);
            Part::template group<Log>(v);
#pragma GCC unroll 8
            for (int m = 0; m < R - 1; m++) V::store(out + V::kLanes * m, v[m]);
            V::store(out + back, v[R - 1]);
            return;
        }
        Part::load_count(in, count, 0.0, v);
        Part::template group<Log>(v);
        Part::store_count(out, count, v);
    }
    template <bool Log>
    static QUORVEL_INLINE void ragged(const double *in, double *out, int count) {
        switch ((count - 1) / V::kLanes) {
            case 0: ragged_regs<Log, 1>(in, out, count); break;
            case 1: ragged_regs<Log, 2>(in, out, count); break;
            case 2: ragged_regs<Log, 3>(in, out, count); break;
            case 3: ragged_regs<Log, 4>(in, out, count); break;
            case 4: ragged_regs<Log, 5>(in, out, count); break;
            case 5: ragged_regs<Log, 6>(in, out, count); break;
            default: ragged_regs<Log, 7>(in, out, count); break;
        }
    }

    // Where the last stretch of a block starts. Its ragged end is done as
    // one group of the registers that it fills, the last one part of a
    // register (ragged_regs()); up to kJoinedRegs registers' worth is joined
    // to the last whole group, as a group of as many registers more. A
    // group of its own after the whole groups is a chain of dependent
    // operations that overlaps little with them, though the processor
    // could run both: a step in the time per call after each whole group
    // (13 ns from 32 to 33 elements with AVX-512). Joined, each register
    // more costs about its work. Beyond three more (eight in a group) the
    // working values no longer fit in AVX2's sixteen registers (AVX2, Phi
    // of 29 elements 68 ns joined, 61 as two groups, 52 for 28 joined);
    // with AVX-512 eight cost what two groups do. Each lane's bits are its
    // own, so no element's result depends on where its block ends, and a
    // short block pays for the registers it fills, not for a whole group.
    static const int kJoinedRegs = 3;
    static QUORVEL_INLINE quorvel_len last_stretch(quorvel_len n) {
        const quorvel_len whole = n - n % kGroup;
        const bool joined = whole < n && whole > 0 && n - whole <= kJoinedRegs * V::kLanes;
        return joined ? whole - kGroup : whole;
    }

    // The whole groups of a block, n a multiple of kGroup.
    template <bool Log>
    static __attribute__((noinline)) void whole_groups(const double *in, double *out,
                                                       quorvel_len n) {
        D x[kRegs];
        for (quorvel_len i = 0; i < n; i += kGroup) {
            QUORVEL_EACH x[m] = V::load(in + i + V::kLanes * m);
            group<Log>(x);
            QUORVEL_EACH V::store(out + i + V::kLanes * m, x[m]);
        }
    }

    // The last stretch, in a routine of its own: inlined beside the whole
    // groups it shared their frame (1.4 KB with AVX-512, a canary and six
    // saved registers), which a short call paid for in full, and a call
    // of 2 elements cost 14 ns of which the group's work is a few (perf).
    // No canary: the group's arrays are its own, of fixed size.
    template <bool Log>
    static __attribute__((noinline)) QUORVEL_NO_CANARY void last_part(const double *in,
                                                                      double *out, int count) {
        ragged<Log>(in, out, count);
    }

    // Runs the group over a block, the last stretch as above. in and out
    // may be the same array.
    template <bool Log>
    static QUORVEL_INLINE void each_group(const double *in, double *out, quorvel_len n) {
        const quorvel_len last = last_stretch(n);
        if (last > 0) whole_groups<Log>(in, out, last);
        if (last < n) last_part<Log>(in + last, out + last, static_cast<int>(n - last));
    }

    static void phi_block(const double *in, double *out, quorvel_len n) {
        each_group<false>(in, out, n);
    }

    static void log_phi_block(const double *in, double *out, quorvel_len n) {
        each_group<true>(in, out, n);
    }

    // One argument's lanes from i on: count of them (a part of a register
    // below kLanes, the others fill), or its one value in every lane.
    static QUORVEL_INLINE D read(const double *p, bool vec, quorvel_len i, int count,
                                 double fill) {
        if (!vec) return V::set(p[0]);
        return count < V::kLanes ? V::load_part(p + i, count, fill) : V::load(p + i);
    }

    // z of the kLanes elements from i on, as stats::pnorm forms it:
    // (q - mean) / sd, times the sign. Adds NaN to check in the lanes where
    // sd is not above 0 or z is not a number (v - v is 0 for a finite v).
    // count below kLanes: a part of a register, its unused lanes given q 0,
    // mean 0 and sd 1.
    static QUORVEL_INLINE D form_z(const ZSource &z, quorvel_len i, D *check,
                                   int count = V::kLanes) {
        const D q = read(z.q, z.q_vec, i, count, 0.0);
        D v = q;
        if (!z.standard) {
            const D mean = read(z.mean, z.mean_vec, i, count, 0.0);
            const D sd = read(z.sd, z.sd_vec, i, count, 1.0);
            v = V::div(V::sub(q, mean), sd);
            *check = V::add(*check, V::select(V::gt(sd, V::set(0.0)), V::set(0.0),
                                              V::set(__builtin_nan(""))));
        }
        *check = V::add(*check, V::sub(v, v));
        return V::mul(v, V::set(z.sign));
    }

    // The group over the z of a block, formed in the registers, so that
    // reading the arguments overlaps the arithmetic; the ragged end as in
    // each_group, a register at a time.
    template <bool Log, int R>
    static QUORVEL_INLINE void z_ragged_regs(const ZSource &z, quorvel_len i, double *out,
                                             int count, D *check) {
        typedef PhiKernel<V, R> Part;
        D v[R], c[R];
#pragma GCC unroll 8
        for (int m = 0; m < R; m++) {
            const int left = count - V::kLanes * m;
            c[m] = V::set(0.0);
            v[m] = form_z(z, i + V::kLanes * m, &c[m], left < V::kLanes ? left : V::kLanes);
        }
        Part::template group<Log>(v);
        Part::store_count(out, count, v);
#pragma GCC unroll 8
        for (int m = 0; m < R; m++) *check = V::add(*check, c[m]);
    }

    template <bool Log>
    static QUORVEL_INLINE int z_groups(const ZSource &z, double *out, quorvel_len n) {
        D x[kRegs], check[kRegs];
        QUORVEL_EACH check[m] = V::set(0.0);
        const quorvel_len last = last_stretch(n);
        for (quorvel_len i = 0; i < last; i += kGroup) {
            QUORVEL_EACH x[m] = form_z(z, i + V::kLanes * m, &check[m]);
            group<Log>(x);
            QUORVEL_EACH V::store(out + i + V::kLanes * m, x[m]);
        }
        if (last < n) {
            const int count = static_cast<int>(n - last);
            double *to = out + last;
            switch ((count - 1) / V::kLanes) {
                case 0: z_ragged_regs<Log, 1>(z, last, to, count, check); break;
                case 1: z_ragged_regs<Log, 2>(z, last, to, count, check); break;
                case 2: z_ragged_regs<Log, 3>(z, last, to, count, check); break;
                case 3: z_ragged_regs<Log, 4>(z, last, to, count, check); break;
                case 4: z_ragged_regs<Log, 5>(z, last, to, count, check); break;
                case 5: z_ragged_regs<Log, 6>(z, last, to, count, check); break;
                default: z_ragged_regs<Log, 7>(z, last, to, count, check); break;
            }
        }
        bool special = false;
        QUORVEL_EACH special |= V::any(V::unordered(check[m]));
        return special;
    }

    static int pnorm_block(const ZSource &z, double *out, quorvel_len n) {
        return z_groups<false>(z, out, n);
    }

    static int log_pnorm_block(const ZSource &z, double *out, quorvel_len n) {
        return z_groups<true>(z, out, n);
    }
};

}  // namespace

#include "dnorm_kernel.h"

#endif
