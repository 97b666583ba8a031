// Phi and log(Phi) over a block of doubles, eight lanes at a time, with the
// package's own erfc for AVX-512. glibc's vector erfc looks its coefficients
// up in memory with gathers, which are slow on many AVX-512 processors; here
// every table has 16 entries, two registers' worth, and a lane finds its
// entry with one permute. Measured on one processor, this is about three
// times as fast as glibc's on normal deviates.
//
// With a = |t|, erfc(t) = 2 - erfc(a) for t < 0, and:
// - for a < 4 (|x| < 5.66, nearly all data), erfc(a) / 2 is a polynomial on
//   each quarter [k/4, (k+1)/4), accurate to 2e-16 relative;
// - beyond, erfc(a) = exp(-a^2 + c(a)) with c(a) = log(erfc(a)) + a^2, a
//   slowly varying function, a polynomial on each of 6 intervals of a,
//   accurate to 2e-15 up to 32. a^2 is split exactly
//   into hi + lo, so that the rounding of a^2, which grows with a, never
//   reaches the result.
// tools/erfc-tables.R makes the coefficients.
//
// log(Phi) follows the same split: -a^2 + c(a) - log(2) where the exp would
// be (a >= 4, x < -5.66), without the exp; beyond a = 26 the asymptotic series
// of phi_block.h; elsewhere the log of erfc(a) / 2 (x <= 0) or of 1 - erfc(a)
// / 2 (x > 0), with the vector log of phi_block.h, as phi_block.cpp explains.
#include "phi_block.h"

// Built with the other vector paths, unless configure capped their width.
#if defined(QUORVEL_HAVE_LIBMVEC) && QUORVEL_LIBMVEC_MAX_LANES >= 8

#include <immintrin.h>

#include <cfloat>
#include <cstdint>

#include "erfc_tables.h"

namespace {

#define QUORVEL_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// Every lane. Some operations below are written in their zero-masked form
// with every lane selected, which compiles to the plain instruction: the
// plain forms of these intrinsics trip a false "used uninitialized" warning
// in GCC 12 (their unused source operand).
const __mmask8 kAll = 0xFF;

// Below this a has its own polynomial for erfc(a), with no exp.
const double kNearMaxA = 4.0;
// Beyond this erfc(a) is far below the smallest subnormal.
const double kMaxA = 28.0;
// For a >= 4, the interval of a is its exponent and first fraction bit (its
// bits shifted right by 51), counted from 4, so two intervals per binade.
const std::int64_t kFirstInterval = INT64_C(0x4010000000000000) >> 51;
const double kLog2e = 0x1.71547652b82fep+0;
// log(2), rounded once; phi_block.h has it in two parts, kLn2Hi and kLn2Lo
// (k * kLn2Hi is exact for the |k| < 1100 that occur).
const double kLn2 = 0x1.62e42fefa39efp-1;
// Adding it to a whole number in [0, 2^51) leaves that number in the low
// bits of the sum.
const double kShifter = 0x1.8p52;

struct Table {
    __m512d low, high;
};

QUORVEL_AVX512 Table load_table(const double *entries) {
    return {_mm512_load_pd(entries), _mm512_load_pd(entries + 8)};
}

QUORVEL_AVX512 __m512d lookup(const Table &table, __m512i index) {
    return _mm512_permutex2var_pd(table.low, index, table.high);
}

// A block of four registers, 32 lanes. Each step below works on the four
// registers in turn, so that their long chains of dependent multiply-adds
// overlap instead of waiting on each other.
const int kRegs = 4;
const R_xlen_t kGroup = 8 * kRegs;

#define QUORVEL_EACH _Pragma("GCC unroll 4") for (int m = 0; m < kRegs; m++)

// In each lane, the polynomial of interval index[m] from a set of 16, at a:
// p = sum_j poly[j][k] u^j with u = a * scale[k] + offset[k], by Horner's
// rule.
template <int Degree>
QUORVEL_AVX512 void interval_poly(const double (*poly)[16], const double *scale_table,
                                  const double *offset_table, const __m512d *a,
                                  const __m512i *index, __m512d *p) {
    // The tables are read from memory (the first level cache) in each group:
    // hoisted out of the loop into registers, they would push the working
    // values onto the stack. The empty asm hides that the pointers never
    // change.
    __asm__("" : "+r"(poly), "+r"(scale_table), "+r"(offset_table));
    __m512d u[kRegs];
    {
        const Table scale = load_table(scale_table), offset = load_table(offset_table);
        const Table top = load_table(poly[Degree]);
        QUORVEL_EACH {
            u[m] = _mm512_fmadd_pd(a[m], lookup(scale, index[m]), lookup(offset, index[m]));
            p[m] = lookup(top, index[m]);
        }
    }
#pragma GCC unroll 16
    for (int j = Degree - 1; j >= 0; j--) {
        const Table coef = load_table(poly[j]);
        QUORVEL_EACH p[m] = _mm512_fmadd_pd(p[m], u[m], lookup(coef, index[m]));
    }
}

// erfc(a) / 2 for a < 4: a polynomial on each quarter [k/4, (k+1)/4). Lanes
// with larger a (or NaN) get a meaningless value, which the caller replaces.
QUORVEL_AVX512 void near_half_erfc(const __m512d *a, __m512d *half) {
    __m512i index[kRegs];
    QUORVEL_EACH {
        // floor(4a) as a whole double, then in the low bits of an integer;
        // the permutes read only the low 4 bits.
        const __m512d quarter =
            _mm512_maskz_roundscale_pd(kAll, _mm512_mul_pd(a[m], _mm512_set1_pd(4.0)),
                                       _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        index[m] = _mm512_castpd_si512(_mm512_add_pd(quarter, _mm512_set1_pd(kShifter)));
    }
    interval_poly<QUORVEL_NEAR_DEGREE>(kNearPoly, kNearScale, kNearOffset, a, index, half);
}

// For a >= 4 (clamped to kMaxA): c(a), and a^2 split exactly into hi + lo.
// Lanes with smaller a (or NaN) get meaningless values.
QUORVEL_AVX512 void far_exponent(const __m512d *a_in, __m512d *c, __m512d *hi, __m512d *lo) {
    __m512d a[kRegs];
    __m512i index[kRegs];
    QUORVEL_EACH {
        a[m] = _mm512_maskz_min_pd(kAll, a_in[m], _mm512_set1_pd(kMaxA));
        const __m512i shifted = _mm512_maskz_srli_epi64(kAll, _mm512_castpd_si512(a[m]), 51);
        const __m512i from_first = _mm512_sub_epi64(shifted, _mm512_set1_epi64(kFirstInterval));
        index[m] = _mm512_maskz_max_epi64(kAll, from_first, _mm512_setzero_si512());
    }
    interval_poly<QUORVEL_ERFC_DEGREE>(kErfcPoly, kErfcScale, kErfcOffset, a, index, c);
    QUORVEL_EACH {
        hi[m] = _mm512_mul_pd(a[m], a[m]);
        lo[m] = _mm512_fmsub_pd(a[m], a[m], hi[m]);
    }
}

// erfc(a) / 2 for a >= 4, as exp(-a^2 + c(a)) / 2. Lanes with smaller a (or
// NaN) get a meaningless value, which the caller replaces. Rarely needed, so
// not inlined.
__attribute__((target("avx512f"), noinline)) void far_half_erfc(const __m512d *a_in,
                                                                __m512d *half) {
    __m512d c[kRegs], hi[kRegs], lo[kRegs];
    far_exponent(a_in, c, hi, lo);

    // exp(-hi - lo + c) = 2^k exp(r), |r| <= log(2) / 2. -hi - k log(2)_hi
    // is exact, and adding c to it cancels, exactly, most of its size.
    __m512d k[kRegs], r[kRegs], q[kRegs];
    QUORVEL_EACH {
        k[m] = _mm512_maskz_roundscale_pd(
            kAll, _mm512_mul_pd(_mm512_sub_pd(c[m], hi[m]), _mm512_set1_pd(kLog2e)),
            _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        r[m] = _mm512_fnmsub_pd(k[m], _mm512_set1_pd(kLn2Hi), hi[m]);
        r[m] = _mm512_sub_pd(_mm512_add_pd(r[m], c[m]), lo[m]);
        r[m] = _mm512_fnmadd_pd(k[m], _mm512_set1_pd(kLn2Lo), r[m]);
        q[m] = _mm512_set1_pd(kExpQ[QUORVEL_EXPQ_DEGREE]);
    }
#pragma GCC unroll 16
    for (int j = QUORVEL_EXPQ_DEGREE - 1; j >= 0; j--) {
        QUORVEL_EACH q[m] = _mm512_fmadd_pd(q[m], r[m], _mm512_set1_pd(kExpQ[j]));
    }
    QUORVEL_EACH {
        const __m512d r_q = _mm512_fmadd_pd(_mm512_mul_pd(r[m], r[m]), q[m], r[m]);
        const __m512d e = _mm512_add_pd(r_q, _mm512_set1_pd(1.0));
        // e * 2^(k - 1), rounded once, into the subnormals where it must.
        half[m] = _mm512_maskz_scalef_pd(kAll, e, _mm512_sub_pd(k[m], _mm512_set1_pd(1.0)));
    }
}

// Phi of 32 doubles: x holds the inputs and receives the results. Which
// formula a lane gets depends on its own value alone; the exp is worked out
// only for groups that hold a lane that needs it (|x| >= 5.66).
QUORVEL_AVX512 void phi_group(__m512d *x) {
    __mmask8 nan[kRegs], negative[kRegs], far[kRegs];
    __mmask8 any_far = 0;
    __m512d a[kRegs], half[kRegs];
    QUORVEL_EACH {
        // v * -(1/sqrt(2)) is (-v) * (1/sqrt(2)), bit for bit. NaN lanes run
        // through and get their input's bits back at the end.
        nan[m] = _mm512_cmp_pd_mask(x[m], x[m], _CMP_UNORD_Q);
        const __m512d t = _mm512_mul_pd(x[m], _mm512_set1_pd(-kInvSqrt2));
        negative[m] = _mm512_cmp_pd_mask(t, _mm512_setzero_pd(), _CMP_LT_OQ);
        a[m] = _mm512_abs_pd(t);
        far[m] = _mm512_cmp_pd_mask(a[m], _mm512_set1_pd(kNearMaxA), _CMP_GE_OQ);
        any_far |= far[m];
    }
    near_half_erfc(a, half);
    if (any_far) {
        __m512d far_half[kRegs];
        far_half_erfc(a, far_half);
        QUORVEL_EACH half[m] = _mm512_mask_mov_pd(half[m], far[m], far_half[m]);
    }
    QUORVEL_EACH {
        // Phi = erfc(t) / 2, and below 0 erfc(t) / 2 = 1 - erfc(a) / 2.
        const __m512d phi = _mm512_mask_sub_pd(half[m], negative[m], _mm512_set1_pd(1.0), half[m]);
        x[m] = _mm512_mask_mov_pd(phi, nan[m], x[m]);
    }
}

// log(erfc(a) / 2) for a >= 4: -a^2 + c(a) - log(2), and from kFarLogA on
// the asymptotic series, given log(a) in log_a. -Inf where a^2 overflows.
// Lanes with smaller a (or NaN) get a meaningless value, which the caller
// replaces. Rarely needed, so not inlined.
__attribute__((target("avx512f"), noinline)) void far_log_half_erfc(const __m512d *a,
                                                                    const __m512d *log_a,
                                                                    __m512d *y) {
    __m512d c[kRegs], hi[kRegs], lo[kRegs];
    far_exponent(a, c, hi, lo);
    QUORVEL_EACH {
        // The small terms first, then a^2, the largest by far.
        y[m] = _mm512_sub_pd(_mm512_sub_pd(_mm512_sub_pd(c[m], _mm512_set1_pd(kLn2)), lo[m]),
                             hi[m]);
        const __mmask8 series = _mm512_cmp_pd_mask(a[m], _mm512_set1_pd(kFarLogA), _CMP_GE_OQ);
        if (series) {
            const __m512d a2 = _mm512_mul_pd(a[m], a[m]);
            const __m512d r = _mm512_div_pd(_mm512_set1_pd(0.5), a2);
            __m512d s = _mm512_set1_pd(kLogSeries[kLogSeriesTerms - 1]);
            for (int k = kLogSeriesTerms - 2; k >= 0; k--) {
                s = _mm512_fmadd_pd(s, r, _mm512_set1_pd(kLogSeries[k]));
            }
            s = _mm512_mul_pd(s, r);
            const __m512d far = _mm512_sub_pd(
                _mm512_sub_pd(_mm512_sub_pd(s, _mm512_set1_pd(kLog2SqrtPi)), log_a[m]), a2);
            y[m] = _mm512_mask_mov_pd(y[m], series, far);
        }
    }
}

// x = 2^k (1 + f) for positive normal x, as phi_block.h explains.
QUORVEL_AVX512 void reduce_8(__m512d x, __m512d *k, __m512d *f) {
    const __m512i ix = _mm512_castpd_si512(x);
    const __m512i e = _mm512_maskz_srli_epi64(
        kAll, _mm512_add_epi64(ix, _mm512_set1_epi64(kLogReduce)), 52);
    *k = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(e, _mm512_set1_epi64(kTwo52Bits))),
                       _mm512_set1_pd(kTwo52Plus1023));
    const __m512i exponent =
        _mm512_maskz_slli_epi64(kAll, _mm512_sub_epi64(e, _mm512_set1_epi64(1023)), 52);
    *f = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_sub_epi64(ix, exponent)), _mm512_set1_pd(1.0));
}

// k log(2) + log(1 + f) in each of the registers, as in phi_block.cpp.
QUORVEL_AVX512 void log_reduced(const __m512d *k, const __m512d *f, __m512d *y) {
    __m512d s[kRegs], z[kRegs], q[kRegs];
    QUORVEL_EACH {
        s[m] = _mm512_div_pd(f[m], _mm512_add_pd(_mm512_set1_pd(2.0), f[m]));
        z[m] = _mm512_mul_pd(s[m], s[m]);
        q[m] = _mm512_set1_pd(kLogQ[QUORVEL_LOGQ_DEGREE]);
    }
#pragma GCC unroll 8
    for (int j = QUORVEL_LOGQ_DEGREE - 1; j >= 0; j--) {
        QUORVEL_EACH q[m] = _mm512_fmadd_pd(q[m], z[m], _mm512_set1_pd(kLogQ[j]));
    }
    QUORVEL_EACH {
        const __m512d half_f2 = _mm512_mul_pd(_mm512_mul_pd(f[m], f[m]), _mm512_set1_pd(0.5));
        const __m512d small = _mm512_fmadd_pd(s[m], _mm512_fmadd_pd(z[m], q[m], half_f2),
                                              _mm512_mul_pd(k[m], _mm512_set1_pd(kLn2Lo)));
        y[m] = _mm512_fmsub_pd(k[m], _mm512_set1_pd(kLn2Hi),
                               _mm512_sub_pd(_mm512_sub_pd(half_f2, small), f[m]));
    }
}

// log(Phi) of 32 doubles, in place, as phi_group.
QUORVEL_AVX512 void log_phi_group(__m512d *x) {
    __mmask8 nan[kRegs], upper[kRegs], far[kRegs];
    __mmask8 any_far_upper = 0, any_far_lower = 0;
    __m512d a[kRegs], half[kRegs];
    QUORVEL_EACH {
        nan[m] = _mm512_cmp_pd_mask(x[m], x[m], _CMP_UNORD_Q);
        upper[m] = _mm512_cmp_pd_mask(x[m], _mm512_setzero_pd(), _CMP_GT_OQ);
        // |x| / sqrt(2), bit for bit the a of phi_group: below 0 the result
        // is the log of the package's Phi.
        a[m] = _mm512_mul_pd(_mm512_abs_pd(x[m]), _mm512_set1_pd(kInvSqrt2));
        far[m] = _mm512_cmp_pd_mask(a[m], _mm512_set1_pd(kNearMaxA), _CMP_GE_OQ);
        any_far_upper |= far[m] & upper[m];
        any_far_lower |= far[m] & ~upper[m];
    }
    near_half_erfc(a, half);
    if (any_far_upper) {
        __m512d far_half[kRegs];
        far_half_erfc(a, far_half);
        QUORVEL_EACH half[m] = _mm512_mask_mov_pd(half[m], far[m], far_half[m]);
    }
    // One log per lane (phi_block.cpp): of 1 - half above 0, of a in the far
    // lower tail, of half elsewhere, of 1 in NaN lanes.
    __m512d k[kRegs], f[kRegs], y[kRegs];
    QUORVEL_EACH {
        __m512d arg = _mm512_mask_min_pd(half[m], far[m] & ~upper[m], a[m], _mm512_set1_pd(DBL_MAX));
        arg = _mm512_mask_mov_pd(arg, nan[m], _mm512_set1_pd(1.0));
        reduce_8(arg, &k[m], &f[m]);
        const __mmask8 past =
            _mm512_mask_cmp_pd_mask(upper[m], half[m], _mm512_set1_pd(kOneMinusSqrtHalf), _CMP_GT_OQ);
        k[m] = _mm512_mask_mov_pd(k[m], upper[m], _mm512_maskz_mov_pd(past, _mm512_set1_pd(-1.0)));
        f[m] = _mm512_mask_sub_pd(f[m], upper[m], _mm512_setzero_pd(), half[m]);
        f[m] = _mm512_mask_sub_pd(f[m], past, _mm512_set1_pd(1.0), _mm512_add_pd(half[m], half[m]));
    }
    log_reduced(k, f, y);
    if (any_far_lower) {
        __m512d far_y[kRegs];
        far_log_half_erfc(a, y, far_y);
        QUORVEL_EACH y[m] = _mm512_mask_mov_pd(y[m], far[m] & ~upper[m], far_y[m]);
    }
    QUORVEL_EACH x[m] = _mm512_mask_mov_pd(y[m], nan[m], x[m]);
}

// Runs Group over a block, 32 elements at a time. The ragged end goes through
// the same code, in a zero-padded group, so that no element's result depends
// on where its block ends. in and out may be the same array.
template <void (*Group)(__m512d *)>
QUORVEL_AVX512 void each_group(const double *in, double *out, R_xlen_t n) {
    __m512d x[kRegs];
    R_xlen_t i = 0;
    for (; i + kGroup <= n; i += kGroup) {
        QUORVEL_EACH x[m] = _mm512_loadu_pd(in + i + 8 * m);
        Group(x);
        QUORVEL_EACH _mm512_storeu_pd(out + i + 8 * m, x[m]);
    }
    if (i < n) {
        alignas(64) double pad[kGroup] = {0};
        for (R_xlen_t j = i; j < n; j++) pad[j - i] = in[j];
        QUORVEL_EACH x[m] = _mm512_load_pd(pad + 8 * m);
        Group(x);
        QUORVEL_EACH _mm512_store_pd(pad + 8 * m, x[m]);
        for (R_xlen_t j = i; j < n; j++) out[j] = pad[j - i];
    }
}

}  // namespace

__attribute__((target("avx512f"))) void phi_block_avx512(const double *in, double *out,
                                                          R_xlen_t n) {
    each_group<phi_group>(in, out, n);
}

__attribute__((target("avx512f"))) void log_phi_block_avx512(const double *in, double *out,
                                                              R_xlen_t n) {
    each_group<log_phi_group>(in, out, n);
}

#endif
