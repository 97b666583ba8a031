// The normal density and its log, written once over the lane operations of
// lanes.h like Phi (pnorm_kernel.h, which includes this file), so that
// every copy gives the same bits.
//
// With z = (x - mean) / sd, formed as stats::dnorm forms it:
//   density     = exp(-z^2 / 2) / (sqrt(2 pi) sd),
//   log density = -z^2 / 2 - log(sqrt(2 pi)) - log(sd).
// z^2 / 2 is split exactly into h + l (z / 2 is exact, and an FMA gives the
// rounding error of (z / 2) z: pnorm_kernel.h's half_square), so that its rounding, which grows with z^2,
// never reaches the result. The exp is Phi's: -h - l = k log(2) + r, exp(r)
// a polynomial, and the scaling by 2^k into the subnormals with one
// rounding. sd = 2^j s with 1 <= s < 2, so that exp(r) c, c = 1 / (sqrt(2
// pi) s), is an ordinary double and one scaling by 2^(k - j) places the
// result, tiny or huge sd alike. log(sd) is the package's own log
// (pnorm_kernel.h); it, or c and j, are worked out once per block where sd is
// one value.
#ifndef QUORVEL_DNORM_KERNEL_H
#define QUORVEL_DNORM_KERNEL_H

namespace {

// 1 / sqrt(2 pi) and log(sqrt(2 pi)), correctly rounded.
const double kInvSqrt2Pi = 0x1.9884533d43651p-2;
const double kLogSqrt2Pi = 0x1.d67f1c864beb5p-1;
// exp(-z^2 / 2) / sd is below the smallest subnormal beyond |z| = 56 for
// every sd >= 2^-1074, so |z| is clamped there and the power of two at
// 2^-2000, which keeps both within what the scaling takes.
const double kDensityMaxZ = 56.0;
const double kLowestPower = -2000.0;

// Regs: registers per group, as PhiKernel's (fewer only for the scalar
// entries of one value, one_kernel.h).
template <class V, int Regs = 4>
struct DnormKernel {
    typedef typename V::D D;
    typedef typename V::M M;
    typedef typename V::I I;
    typedef PhiKernel<V, Regs> Phi;
    static const int kRegs = Phi::kRegs;
    static const int kGroup = Phi::kGroup;

    // 2^n for a whole n in [-1022, 1023], from its bits.
    static QUORVEL_INLINE D power_of_two(D n) {
        return V::from_bits(V::template sll<52>(V::bits(V::add(n, V::set(kShifter + 1023)))));
    }

    static QUORVEL_INLINE D at_least_lowest(D n) {
        return V::select(V::lt(n, V::set(kLowestPower)), V::set(kLowestPower), n);
    }

    // sd = 2^j s, 1 <= s < 2, for positive finite sd (subnormals first
    // scaled up exactly). Other lanes get meaningless values.
    static QUORVEL_INLINE void split_sd(D sd, D *j, D *s) {
        const M tiny = V::lt(sd, V::set(DBL_MIN));
        const D normal = V::select(tiny, V::mul(sd, V::set(0x1p64)), sd);
        const I ix = V::bits(normal);
        const I e = V::template srl<52>(ix);
        *j = V::sub(V::sub(V::from_bits(V::ior(e, kTwo52Bits)), V::set(kTwo52Plus1023)),
                    V::select(tiny, V::set(64.0), V::set(0.0)));
        *s = V::from_bits(V::idiff(ix, V::template sll<52>(V::isub(e, 1023))));
    }

    // log(sd) of positive finite sd, in each of the group's registers.
    static QUORVEL_INLINE void log_sd(const D *sd, D *y) {
        D k[kRegs], f[kRegs];
        QUORVEL_EACH {
            const M tiny = V::lt(sd[m], V::set(DBL_MIN));
            Phi::reduce(V::select(tiny, V::mul(sd[m], V::set(0x1p64)), sd[m]), &k[m], &f[m]);
            k[m] = V::sub(k[m], V::select(tiny, V::set(64.0), V::set(0.0)));
        }
        Phi::log_reduced(k, f, y);
    }

    // The factor c = 1 / (sqrt(2 pi) s) and the exponent j of sd = 2^j s,
    // 1 <= s < 2, for each lane's positive finite sd.
    static QUORVEL_INLINE void sd_factor(const D *sd, D *c, D *j) {
        QUORVEL_EACH {
            D s;
            split_sd(sd[m], &j[m], &s);
            c[m] = V::div(V::set(kInvSqrt2Pi), s);
        }
    }

    // -z^2 / 2 = k log(2) + r for each lane's z (|z| clamped at 56).
    static QUORVEL_INLINE void reduce_square(const D *z, D *k, D *r) {
        QUORVEL_EACH {
            D h, l;
            Phi::half_square(V::min(V::abs(z[m]), V::set(kDensityMaxZ)), &h, &l);
            // -h - l = k log(2) + r; -h - k log(2)_hi is exact.
            k[m] = V::round(V::mul(h, V::set(-kLog2e)));
            r[m] = V::fnms(k[m], V::set(kLn2Hi), h);
            r[m] = V::sub(r[m], l);
            r[m] = V::fnma(k[m], V::set(kLn2Lo), r[m]);
        }
    }

    // The standard density exp(r) 2^k / sqrt(2 pi) from e = exp(r).
    static QUORVEL_INLINE void scale_standard(const D *e, const D *k, D *z) {
        // exp(r) / sqrt(2 pi) >= 1/4, so from k = -1020 up the result is
        // a normal double and scaling it is a multiplication by 2^k,
        // exact: cheaper than the scaling into the subnormals where a
        // backend has no instruction for it, and the same bits.
        bool any_deep = false;
        QUORVEL_EACH any_deep |= V::any(V::lt(k[m], V::set(-1020.0)));
        if (!any_deep) {
            QUORVEL_EACH z[m] = V::mul(V::mul(e[m], V::set(kInvSqrt2Pi)), power_of_two(k[m]));
        } else {
            QUORVEL_EACH z[m] =
                V::scale(V::mul(e[m], V::set(kInvSqrt2Pi)), at_least_lowest(k[m]));
        }
    }

    // The density of one group: z holds z and receives the results. Unless
    // standard (sd 1), c and j are sd_factor()'s for the group's sd.
    static QUORVEL_INLINE void density_group(D *z, const D *c, const D *j, bool standard) {
        D k[kRegs], r[kRegs], e[kRegs];
        reduce_square(z, k, r);
        Phi::exp_reduced(r, e);
        if (standard) {
            scale_standard(e, k, z);
            return;
        }
        // t 2^n, t = exp(r) c < 1. Where every n lies in [-1020, 1023], 2^n
        // is a double and t 2^n one multiplication, rounded once (only into
        // the subnormals): the bits of the general scaling below.
        D t[kRegs], n[kRegs];
        bool any_far = false;
        QUORVEL_EACH {
            t[m] = V::mul(e[m], c[m]);
            n[m] = V::sub(k[m], j[m]);
            any_far |= V::any(V::lt(n[m], V::set(-1020.0))) || V::any(V::gt(n[m], V::set(1023.0)));
        }
        if (!any_far) {
            QUORVEL_EACH z[m] = V::mul(t[m], power_of_two(n[m]));
            return;
        }
        QUORVEL_EACH {
            // Below 2^0 with the one rounding of the subnormals, above by
            // exact powers of two (k <= 0, so n <= 1074 + 64).
            const D down = V::min(n[m], V::set(0.0));
            const D up = V::sub(n[m], down);
            const D up1 = V::min(up, V::set(1023.0));
            z[m] = V::mul(V::mul(V::scale(t[m], at_least_lowest(down)), power_of_two(up1)),
                          power_of_two(V::sub(up, up1)));
        }
    }

    // The log density of one group, in place; log_sd is log(sd) unless
    // standard.
    static QUORVEL_INLINE void log_density_group(D *z, const D *log_sd, bool standard) {
        QUORVEL_EACH {
            D h, l;
            Phi::half_square(z[m], &h, &l);
            D y = V::set(-kLogSqrt2Pi);
            if (!standard) y = V::sub(y, log_sd[m]);
            y = V::sub(V::sub(y, l), h);
            // Where z^2 / 2 overflows, l is -Inf too and y NaN.
            z[m] = V::select(V::ge(h, V::set(HUGE_VAL)), V::set(-HUGE_VAL), y);
        }
    }

    // One group's z (and sd) from the arguments at i, as stats::dnorm forms
    // z; adds NaN to check where sd is not a positive finite number or z not
    // a finite one. group_count below kGroup: the group's first
    // group_count elements, its other lanes given x 0, mean 0 and sd 1 (the
    // group's registers are as many as group_count fills).
    static QUORVEL_INLINE void form(const ZSource &src, quorvel_len i, D *z, D *sd, D *check,
                                    int group_count = kGroup) {
        QUORVEL_EACH {
            const quorvel_len at = i + V::kLanes * m;
            const int left = group_count - V::kLanes * m;
            const int count = left < V::kLanes ? left : V::kLanes;
            const D x = Phi::read(src.q, src.q_vec, at, count, 0.0);
            D v = x;
            if (!src.standard) {
                const D mean = Phi::read(src.mean, src.mean_vec, at, count, 0.0);
                sd[m] = Phi::read(src.sd, src.sd_vec, at, count, 1.0);
                v = V::div(V::sub(x, mean), sd[m]);
                check[m] = V::add(check[m], V::select(V::gt(sd[m], V::set(0.0)),
                                                      V::sub(sd[m], sd[m]),
                                                      V::set(__builtin_nan(""))));
            }
            check[m] = V::add(check[m], V::sub(v, v));
            z[m] = v;
        }
    }

    // One group's results; where sd is one value, fixed holds its log (Log)
    // or sd_factor()'s c and then j, worked out once per block.
    template <bool Log>
    static QUORVEL_INLINE void group(const ZSource &src, D *z, const D *sd, const D *fixed) {
        if (!Log) {
            if (src.standard || !src.sd_vec) {
                density_group(z, fixed, fixed + kRegs, src.standard);
            } else {
                D c[kRegs], j[kRegs];
                sd_factor(sd, c, j);
                density_group(z, c, j, false);
            }
            return;
        }
        // The standard form reads no log(sd); zeroed there all the same, so
        // that no compiler that inlines this deeper sees a value unset.
        D logs[kRegs];
        if (src.standard) {
            QUORVEL_EACH logs[m] = V::set(0.0);
        } else if (src.sd_vec) {
            log_sd(sd, logs);
        } else {
            QUORVEL_EACH logs[m] = fixed[m];
        }
        log_density_group(z, logs, src.standard);
    }

    // The standard density of a block from x of one whole group or more,
    // n elements; adds x - x to check[0]. The loop is staggered: each pass
    // takes the exp of one group while it reduces the next and before it
    // scales and stores the group, so that the long chain of dependent
    // operations of one element spans two passes, and the processor's
    // window holds enough independent work to keep its multiply-add units
    // busy. The ragged end (joined_last()) goes with the last whole group.
    // Not inlined, so that the registers are allocated for this loop alone.
    template <int Extra>
    static __attribute__((noinline)) void standard_density(const double *x, double *out,
                                                           quorvel_len n, D *check) {
        const int count = static_cast<int>(n % kGroup);
        const quorvel_len whole = n - count;
        D z[kRegs], k[kRegs], r[kRegs], c = check[0];
        QUORVEL_EACH {
            z[m] = V::load(x + V::kLanes * m);
            c = V::add(c, V::sub(z[m], z[m]));
        }
        reduce_square(z, k, r);
        quorvel_len i = 0;
        for (; i + kGroup < whole; i += kGroup) {
            D e[kRegs], kk[kRegs];
            Phi::exp_reduced(r, e);
            QUORVEL_EACH {
                kk[m] = k[m];
                z[m] = V::load(x + i + kGroup + V::kLanes * m);
                c = V::add(c, V::sub(z[m], z[m]));
            }
            reduce_square(z, k, r);
            scale_standard(e, kk, z);
            QUORVEL_EACH V::store(out + i + V::kLanes * m, z[m]);
        }
        joined_last<Extra>(x, out, i, count, k, r, &c);
        check[0] = c;
    }

    // The last whole group of standard_density() from i, reduced (k, r),
    // and the count elements after it (Extra registers, the last part of
    // one, x 0 in its unused lanes) as one group: the ragged end as a group
    // of its own, before or after the whole groups, overlapped little with
    // them (AVX2, 33 elements 7 to 8 ns over 32, where a register's work is
    // about 3).
    template <int Extra>
    static QUORVEL_INLINE void joined_last(const double *x, double *out, quorvel_len i, int count,
                                           const D *k, const D *r, D *c) {
        typedef DnormKernel<V, kRegs + Extra> Joined;
        typedef DnormKernel<V, (Extra > 0 ? Extra : 1)> Tail;
        D jz[kRegs + Extra], jk[kRegs + Extra], jr[kRegs + Extra], je[kRegs + Extra];
        QUORVEL_EACH {
            jk[m] = k[m];
            jr[m] = r[m];
        }
        if (Extra > 0) {
            D tz[Tail::kRegs], tk[Tail::kRegs], tr[Tail::kRegs];
            Tail::Phi::load_count(x + i + kGroup, count, 0.0, tz);
#pragma GCC unroll 4
            for (int m = 0; m < Extra; m++) *c = V::add(*c, V::sub(tz[m], tz[m]));
            Tail::reduce_square(tz, tk, tr);
#pragma GCC unroll 4
            for (int m = 0; m < Extra; m++) {
                jk[kRegs + m] = tk[m];
                jr[kRegs + m] = tr[m];
            }
        }
        Joined::Phi::exp_reduced(jr, je);
        Joined::scale_standard(je, jk, jz);
        QUORVEL_EACH V::store(out + i + V::kLanes * m, jz[m]);
        if (Extra > 0) Tail::Phi::store_count(out + i + kGroup, count, jz + kRegs);
    }

    // The standard log density of a block from x of one whole group or
    // more, the ragged end joined to the last whole group as in
    // standard_density(); adds x - x to check[0]. A loop of its own, like
    // the density's, which keeps the other forms' tests out of it and the
    // check in a register.
    template <int Extra>
    static __attribute__((noinline)) void standard_log_density(const double *x, double *out,
                                                               quorvel_len n, D *check) {
        const int count = static_cast<int>(n % kGroup);
        const quorvel_len whole = n - count;
        D c = check[0];
        quorvel_len i = 0;
        for (; i + kGroup < whole; i += kGroup) {
            D z[kRegs];
            QUORVEL_EACH {
                z[m] = V::load(x + i + V::kLanes * m);
                c = V::add(c, V::sub(z[m], z[m]));
            }
            log_density_group(z, z, true);
            QUORVEL_EACH V::store(out + i + V::kLanes * m, z[m]);
        }
        joined_log_last<Extra>(x + i, out + i, count, &c);
        check[0] = c;
    }

    // The last whole group from x and the count elements after it, as one
    // group of Extra registers more.
    template <int Extra>
    static QUORVEL_INLINE void joined_log_last(const double *x, double *out, int count, D *c) {
        typedef DnormKernel<V, kRegs + Extra> Joined;
        typedef DnormKernel<V, (Extra > 0 ? Extra : 1)> Tail;
        D z[kRegs + Extra];
        QUORVEL_EACH z[m] = V::load(x + V::kLanes * m);
        if (Extra > 0) Tail::Phi::load_count(x + kGroup, count, 0.0, z + kRegs);
#pragma GCC unroll 8
        for (int m = 0; m < kRegs + Extra; m++) *c = V::add(*c, V::sub(z[m], z[m]));
        Joined::log_density_group(z, z, true);
        QUORVEL_EACH V::store(out + V::kLanes * m, z[m]);
        if (Extra > 0) Tail::Phi::store_count(out + kGroup, count, z + kRegs);
    }

    // The standard form of a block of one whole group or more whose ragged
    // end fills Extra registers. A routine for each Extra: with the five
    // ends in one, the registers of the loop were allocated for the widest,
    // and 32 elements took 29 ns with AVX2 against 25.
    template <bool Log, int Extra>
    static QUORVEL_INLINE void standard(const double *x, double *out, quorvel_len n, D *check) {
        if (Log) {
            standard_log_density<Extra>(x, out, n, check);
        } else {
            standard_density<Extra>(x, out, n, check);
        }
    }

    // The ragged end of a block, count elements (0 < count < kGroup), as one
    // group of as many registers (R) as it fills, the last one part of a
    // register; sd and fixed as block() holds them (every register alike).
    template <bool Log, int R>
    static QUORVEL_INLINE void ragged(const ZSource &src, quorvel_len i, double *out, int count,
                                      const D *sd, const D *fixed, D *check) {
        typedef DnormKernel<V, R> Part;
        D z[R], part_sd[R], part_fixed[2 * R];
        for (int m = 0; m < R; m++) {
            part_sd[m] = sd[0];
            part_fixed[m] = fixed[0];
            part_fixed[R + m] = fixed[kRegs];
        }
        Part::form(src, i, z, part_sd, check, count);
        Part::template group<Log>(src, z, part_sd, part_fixed);
        Part::Phi::store_count(out, count, z);
    }

    // The density (or its log) of each element's z, 0 <= i < n; nonzero
    // when some element needs stats::dnorm's special cases (sd not a
    // positive finite number, z not a finite one), which hold meaningless
    // values for the caller to replace. The ragged end goes as a group of the
    // registers it fills, the last a part of one (x 0, mean 0, sd 1 in its
    // unused lanes), so that no element's result depends on where its block
    // ends.
    //
    // Short (n below kGroup): the ragged end alone, in a routine of its own,
    // whose frame is that of a few registers; the whole groups' (their
    // registers spilled to a stack aligned for them) cost more than the
    // work of a few elements. Each element's bits are the same either way.
    template <bool Log, bool Short>
    static __attribute__((noinline)) int block_of(const ZSource &src, double *out,
                                                  quorvel_len n) {
        D z[kRegs], sd[kRegs], check[kRegs], fixed[2 * kRegs];
        QUORVEL_EACH {
            check[m] = V::set(0.0);
            sd[m] = V::set(1.0);
            fixed[m] = V::set(0.0);
            fixed[kRegs + m] = V::set(0.0);
        }
        if (!src.standard && !src.sd_vec) {
            // Positive finite sd only; other values are special throughout.
            const double one_sd = src.sd[0] > 0.0 && src.sd[0] <= DBL_MAX ? src.sd[0] : 1.0;
            QUORVEL_EACH sd[m] = V::set(one_sd);
            if (Log) {
                log_sd(sd, fixed);
            } else {
                sd_factor(sd, fixed, fixed + kRegs);
            }
        }
        // The ragged end first, so that its chain of operations overlaps
        // the whole groups that follow; the standard forms join it to their
        // last whole group instead.
        const quorvel_len whole = Short ? 0 : n - n % kGroup;
        const bool standard_x = !Short && src.standard && src.q_vec;
        if (whole < n && !standard_x) {
            const int count = static_cast<int>(n - whole);
            switch ((count - 1) / V::kLanes) {
                case 0: ragged<Log, 1>(src, whole, out + whole, count, sd, fixed, check); break;
                case 1: ragged<Log, 2>(src, whole, out + whole, count, sd, fixed, check); break;
                case 2: ragged<Log, 3>(src, whole, out + whole, count, sd, fixed, check); break;
                default: ragged<Log, 4>(src, whole, out + whole, count, sd, fixed, check); break;
            }
        }
        quorvel_len i = 0;
        if (standard_x) {
            switch ((n - whole + V::kLanes - 1) / V::kLanes) {
                case 0: standard<Log, 0>(src.q, out, n, check); break;
                case 1: standard<Log, 1>(src.q, out, n, check); break;
                case 2: standard<Log, 2>(src.q, out, n, check); break;
                case 3: standard<Log, 3>(src.q, out, n, check); break;
                default: standard<Log, 4>(src.q, out, n, check); break;
            }
            i = whole;
        }
        for (; !Short && i + kGroup <= whole; i += kGroup) {
            form(src, i, z, sd, check);
            group<Log>(src, z, sd, fixed);
            QUORVEL_EACH V::store(out + i + V::kLanes * m, z[m]);
        }
        bool special = false;
        QUORVEL_EACH special |= V::any(V::unordered(check[m]));
        return special;
    }

    // The standard forms' blocks shorter than a group: the ragged end
    // alone, in a routine without block_of()'s other forms, whose frame and
    // saved registers a call of a few elements paid for (AVX2, the density
    // of 2 elements 11 ns through the C API against 6 for its scalar entry).
    template <bool Log, int R>
    static QUORVEL_INLINE void short_regs(const double *x, double *out, int count, D *check) {
        typedef DnormKernel<V, R> Part;
        D z[R];
        Part::Phi::load_count(x, count, 0.0, z);
        for (int m = 0; m < R; m++) *check = V::add(*check, V::sub(z[m], z[m]));
        if (Log) {
            Part::log_density_group(z, z, true);
        } else {
            D k[R], r[R], e[R];
            Part::reduce_square(z, k, r);
            Part::Phi::exp_reduced(r, e);
            Part::scale_standard(e, k, z);
        }
        Part::Phi::store_count(out, count, z);
    }
    template <bool Log>
    static __attribute__((noinline)) QUORVEL_NO_CANARY int standard_short(const double *x,
                                                                          double *out,
                                                                          int count) {
        D check = V::set(0.0);
        switch ((count - 1) / V::kLanes) {
            case 0: short_regs<Log, 1>(x, out, count, &check); break;
            case 1: short_regs<Log, 2>(x, out, count, &check); break;
            case 2: short_regs<Log, 3>(x, out, count, &check); break;
            default: short_regs<Log, 4>(x, out, count, &check); break;
        }
        return V::any(V::unordered(check));
    }

    template <bool Log>
    static int block(const ZSource &src, double *out, quorvel_len n) {
        if (n < kGroup) {
            if (src.standard && src.q_vec && n > 0) {
                return standard_short<Log>(src.q, out, static_cast<int>(n));
            }
            return block_of<Log, true>(src, out, n);
        }
        return block_of<Log, false>(src, out, n);
    }
};

}  // namespace

#endif
