// Phi and log(Phi) over a contiguous block of doubles.
//
// Where configure found glibc's vector math library, erfc is evaluated a
// register at a time, with the widest registers that the processor has,
// chosen at run time: the package is built for the baseline instruction set,
// so only the functions below are compiled for AVX2 or AVX-512. With AVX-512
// the package uses its own vector erfc (phi_avx512.cpp), which is faster there
// than glibc's; with AVX2 and SSE2, glibc's vector variants. log(Phi) uses
// the package's own vector log (phi_block.h) on every vector path. Every
// element, the ragged end of a block included, goes through the same vector
// function (masked loads and stores, or a zero-padded copy; never scalar
// erfc), so an element's result does not depend on where a thread's block
// begins or ends, and therefore not on the number of threads.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "phi_block.h"

#ifdef QUORVEL_HAVE_LIBMVEC
#include <immintrin.h>

// glibc's vector erfc (documented to within 4 ulp) under its vector-ABI
// names: 2 lanes in SSE registers, 4 in AVX2. Each picks its best
// implementation for the processor itself; the caller only has to use the
// matching register width.
extern "C" __m128d libmvec_erfc_2(__m128d) __asm__("_ZGVbN2v_erfc");
extern "C" __attribute__((target("avx2")))
__m256d libmvec_erfc_4(__m256d) __asm__("_ZGVdN4v_erfc");

#include "erfc_tables.h"
#endif

namespace {

const double kHalf = 0.5;

#ifdef QUORVEL_HAVE_LIBMVEC

// In each lane: NaN lanes are set to 0 before erfc, so that they never take
// the library's slow path for special inputs, and get their input's bits
// back afterwards; the others get erfc((-v) * scale) * 0.5, with the sign
// flipped by its bit alone.

inline __m128d phi_2(__m128d v) {
    const __m128d nan = _mm_cmpunord_pd(v, v);
    const __m128d neg = _mm_xor_pd(v, _mm_set1_pd(-0.0));
    const __m128d arg = _mm_mul_pd(_mm_andnot_pd(nan, neg), _mm_set1_pd(kInvSqrt2));
    const __m128d p = _mm_mul_pd(libmvec_erfc_2(arg), _mm_set1_pd(kHalf));
    return _mm_or_pd(_mm_and_pd(nan, v), _mm_andnot_pd(nan, p));
}

// log(Phi(v)) in each lane, from h = erfc(|v| / sqrt(2)) / 2 = Phi(-|v|):
// - v <= 0: log(h), down to a = |v| / sqrt(2) = kFarLogA; beyond, the
//   asymptotic series of phi_block.h, which needs log(a).
// - v > 0: log(1 - h), from h itself (kOneMinusSqrtHalf).
// Every lane needs one log, so one vector log (phi_block.h) serves them all,
// where a log and a log1p would cost two. Its argument is always a positive
// normal double.

inline __m128d select_2(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// x = 2^k (1 + f), for positive normal x.
inline void reduce_2(__m128d x, __m128d *k, __m128d *f) {
    const __m128i ix = _mm_castpd_si128(x);
    const __m128i e = _mm_srli_epi64(_mm_add_epi64(ix, _mm_set1_epi64x(kLogReduce)), 52);
    *k = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(e, _mm_set1_epi64x(kTwo52Bits))),
                    _mm_set1_pd(kTwo52Plus1023));
    const __m128i scaled = _mm_sub_epi64(ix, _mm_slli_epi64(_mm_sub_epi64(e, _mm_set1_epi64x(1023)), 52));
    *f = _mm_sub_pd(_mm_castsi128_pd(scaled), _mm_set1_pd(1.0));
}

// k log(2) + log(1 + f) = k log(2) + f - f^2 / 2 + s (f^2 / 2 + R), summed
// from the smallest term.
inline __m128d log_reduced_2(__m128d k, __m128d f) {
    const __m128d s = _mm_div_pd(f, _mm_add_pd(_mm_set1_pd(2.0), f));
    const __m128d z = _mm_mul_pd(s, s);
    __m128d q = _mm_set1_pd(kLogQ[QUORVEL_LOGQ_DEGREE]);
    for (int j = QUORVEL_LOGQ_DEGREE - 1; j >= 0; j--) {
        q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(kLogQ[j]));
    }
    const __m128d half_f2 = _mm_mul_pd(_mm_mul_pd(f, f), _mm_set1_pd(kHalf));
    const __m128d small = _mm_add_pd(_mm_mul_pd(s, _mm_add_pd(half_f2, _mm_mul_pd(z, q))),
                                     _mm_mul_pd(k, _mm_set1_pd(kLn2Lo)));
    return _mm_sub_pd(_mm_mul_pd(k, _mm_set1_pd(kLn2Hi)),
                      _mm_sub_pd(_mm_sub_pd(half_f2, small), f));
}

// The series for lanes with a >= kFarLogA, given log(a); -Inf where a^2
// overflows (a past 1.34e154).
inline __m128d far_log_phi_2(__m128d a, __m128d log_a) {
    const __m128d a2 = _mm_mul_pd(a, a);
    const __m128d r = _mm_div_pd(_mm_set1_pd(0.5), a2);
    __m128d s = _mm_set1_pd(kLogSeries[kLogSeriesTerms - 1]);
    for (int k = kLogSeriesTerms - 2; k >= 0; k--) {
        s = _mm_add_pd(_mm_mul_pd(s, r), _mm_set1_pd(kLogSeries[k]));
    }
    s = _mm_mul_pd(s, r);
    return _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(s, _mm_set1_pd(kLog2SqrtPi)), log_a), a2);
}

// The erfc and log of one register are a long chain of dependent steps, and
// the calls into the library keep the processor from overlapping the chains
// of successive registers: so log(Phi) works on groups of registers, the
// calls first, then the arithmetic of all of them, interleaved.
const int kRegs = 4;
#define QUORVEL_EACH _Pragma("GCC unroll 4") for (int m = 0; m < kRegs; m++)

inline void log_phi_group_2(__m128d *x) {
    __m128d nan[kRegs], upper[kRegs], a[kRegs], h[kRegs], far[kRegs], k[kRegs], f[kRegs];
    int any_far = 0;
    QUORVEL_EACH {
        nan[m] = _mm_cmpunord_pd(x[m], x[m]);
        upper[m] = _mm_cmpgt_pd(x[m], _mm_setzero_pd());
        // |x| / sqrt(2), and 0 in NaN lanes, which get their input back at
        // the end.
        a[m] = _mm_mul_pd(_mm_andnot_pd(_mm_or_pd(nan[m], _mm_set1_pd(-0.0)), x[m]),
                          _mm_set1_pd(kInvSqrt2));
    }
    QUORVEL_EACH h[m] = _mm_mul_pd(libmvec_erfc_2(a[m]), _mm_set1_pd(kHalf));
    QUORVEL_EACH {
        far[m] = _mm_andnot_pd(upper[m], _mm_cmpge_pd(a[m], _mm_set1_pd(kFarLogA)));
        any_far |= _mm_movemask_pd(far[m]);
        reduce_2(select_2(far[m], _mm_min_pd(a[m], _mm_set1_pd(DBL_MAX)), h[m]), &k[m], &f[m]);
        const __m128d past = _mm_cmpgt_pd(h[m], _mm_set1_pd(kOneMinusSqrtHalf));
        k[m] = select_2(upper[m], _mm_and_pd(past, _mm_set1_pd(-1.0)), k[m]);
        const __m128d f_upper = select_2(past, _mm_sub_pd(_mm_set1_pd(1.0), _mm_add_pd(h[m], h[m])),
                                         _mm_sub_pd(_mm_setzero_pd(), h[m]));
        f[m] = select_2(upper[m], f_upper, f[m]);
    }
    QUORVEL_EACH {
        __m128d y = log_reduced_2(k[m], f[m]);
        if (any_far) y = select_2(far[m], far_log_phi_2(a[m], y), y);
        x[m] = select_2(nan[m], x[m], y);
    }
}

// The ragged end goes through the same lane function, its missing lane 0.
void phi_block_sse2(const double *in, double *out, R_xlen_t n) {
    R_xlen_t i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, phi_2(_mm_loadu_pd(in + i)));
    if (i < n) _mm_store_sd(out + i, phi_2(_mm_load_sd(in + i)));
}

// The ragged end goes through the same group function, zero-padded.
void log_phi_block_sse2(const double *in, double *out, R_xlen_t n) {
    const R_xlen_t group = 2 * kRegs;
    __m128d x[kRegs];
    R_xlen_t i = 0;
    for (; i + group <= n; i += group) {
        QUORVEL_EACH x[m] = _mm_loadu_pd(in + i + 2 * m);
        log_phi_group_2(x);
        QUORVEL_EACH _mm_storeu_pd(out + i + 2 * m, x[m]);
    }
    if (i < n) {
        double pad[2 * kRegs] = {0};
        for (R_xlen_t j = i; j < n; j++) pad[j - i] = in[j];
        QUORVEL_EACH x[m] = _mm_loadu_pd(pad + 2 * m);
        log_phi_group_2(x);
        QUORVEL_EACH _mm_storeu_pd(pad + 2 * m, x[m]);
        for (R_xlen_t j = i; j < n; j++) out[j] = pad[j - i];
    }
}

__attribute__((target("avx2"))) inline __m256d phi_4(__m256d v) {
    const __m256d nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
    const __m256d neg = _mm256_xor_pd(v, _mm256_set1_pd(-0.0));
    const __m256d arg = _mm256_mul_pd(_mm256_andnot_pd(nan, neg), _mm256_set1_pd(kInvSqrt2));
    const __m256d p = _mm256_mul_pd(libmvec_erfc_4(arg), _mm256_set1_pd(kHalf));
    return _mm256_blendv_pd(p, v, nan);
}

// As log_phi_2, four lanes at a time.
__attribute__((target("avx2"))) inline void reduce_4(__m256d x, __m256d *k, __m256d *f) {
    const __m256i ix = _mm256_castpd_si256(x);
    const __m256i e =
        _mm256_srli_epi64(_mm256_add_epi64(ix, _mm256_set1_epi64x(kLogReduce)), 52);
    *k = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(e, _mm256_set1_epi64x(kTwo52Bits))),
                       _mm256_set1_pd(kTwo52Plus1023));
    const __m256i scaled =
        _mm256_sub_epi64(ix, _mm256_slli_epi64(_mm256_sub_epi64(e, _mm256_set1_epi64x(1023)), 52));
    *f = _mm256_sub_pd(_mm256_castsi256_pd(scaled), _mm256_set1_pd(1.0));
}

__attribute__((target("avx2"))) inline __m256d log_reduced_4(__m256d k, __m256d f) {
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    __m256d q = _mm256_set1_pd(kLogQ[QUORVEL_LOGQ_DEGREE]);
    for (int j = QUORVEL_LOGQ_DEGREE - 1; j >= 0; j--) {
        q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(kLogQ[j]));
    }
    const __m256d half_f2 = _mm256_mul_pd(_mm256_mul_pd(f, f), _mm256_set1_pd(kHalf));
    const __m256d small =
        _mm256_add_pd(_mm256_mul_pd(s, _mm256_add_pd(half_f2, _mm256_mul_pd(z, q))),
                      _mm256_mul_pd(k, _mm256_set1_pd(kLn2Lo)));
    return _mm256_sub_pd(_mm256_mul_pd(k, _mm256_set1_pd(kLn2Hi)),
                         _mm256_sub_pd(_mm256_sub_pd(half_f2, small), f));
}

__attribute__((target("avx2"))) inline __m256d far_log_phi_4(__m256d a, __m256d log_a) {
    const __m256d a2 = _mm256_mul_pd(a, a);
    const __m256d r = _mm256_div_pd(_mm256_set1_pd(0.5), a2);
    __m256d s = _mm256_set1_pd(kLogSeries[kLogSeriesTerms - 1]);
    for (int k = kLogSeriesTerms - 2; k >= 0; k--) {
        s = _mm256_add_pd(_mm256_mul_pd(s, r), _mm256_set1_pd(kLogSeries[k]));
    }
    s = _mm256_mul_pd(s, r);
    return _mm256_sub_pd(
        _mm256_sub_pd(_mm256_sub_pd(s, _mm256_set1_pd(kLog2SqrtPi)), log_a), a2);
}

__attribute__((target("avx2"))) inline void log_phi_group_4(__m256d *x) {
    __m256d nan[kRegs], upper[kRegs], a[kRegs], h[kRegs], far[kRegs], k[kRegs], f[kRegs];
    int any_far = 0;
    QUORVEL_EACH {
        nan[m] = _mm256_cmp_pd(x[m], x[m], _CMP_UNORD_Q);
        upper[m] = _mm256_cmp_pd(x[m], _mm256_setzero_pd(), _CMP_GT_OQ);
        a[m] = _mm256_mul_pd(_mm256_andnot_pd(_mm256_or_pd(nan[m], _mm256_set1_pd(-0.0)), x[m]),
                             _mm256_set1_pd(kInvSqrt2));
    }
    QUORVEL_EACH h[m] = _mm256_mul_pd(libmvec_erfc_4(a[m]), _mm256_set1_pd(kHalf));
    QUORVEL_EACH {
        far[m] = _mm256_andnot_pd(upper[m],
                                  _mm256_cmp_pd(a[m], _mm256_set1_pd(kFarLogA), _CMP_GE_OQ));
        any_far |= _mm256_movemask_pd(far[m]);
        reduce_4(_mm256_blendv_pd(h[m], _mm256_min_pd(a[m], _mm256_set1_pd(DBL_MAX)), far[m]),
                 &k[m], &f[m]);
        const __m256d past = _mm256_cmp_pd(h[m], _mm256_set1_pd(kOneMinusSqrtHalf), _CMP_GT_OQ);
        k[m] = _mm256_blendv_pd(k[m], _mm256_and_pd(past, _mm256_set1_pd(-1.0)), upper[m]);
        const __m256d f_upper =
            _mm256_blendv_pd(_mm256_sub_pd(_mm256_setzero_pd(), h[m]),
                             _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_add_pd(h[m], h[m])), past);
        f[m] = _mm256_blendv_pd(f[m], f_upper, upper[m]);
    }
    QUORVEL_EACH {
        __m256d y = log_reduced_4(k[m], f[m]);
        if (any_far) y = _mm256_blendv_pd(y, far_log_phi_4(a[m], y), far[m]);
        x[m] = _mm256_blendv_pd(y, x[m], nan[m]);
    }
}

__attribute__((target("avx2"))) void phi_block_avx2(const double *in, double *out,
                                                     R_xlen_t n) {
    R_xlen_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, phi_4(_mm256_loadu_pd(in + i)));
    if (i < n) {
        // Lanes past the end are neither read nor written; they hold 0.
        const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
        const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - i), lane);
        _mm256_maskstore_pd(out + i, mask, phi_4(_mm256_maskload_pd(in + i, mask)));
    }
}

__attribute__((target("avx2"))) void log_phi_block_avx2(const double *in, double *out,
                                                         R_xlen_t n) {
    const R_xlen_t group = 4 * kRegs;
    __m256d x[kRegs];
    R_xlen_t i = 0;
    for (; i + group <= n; i += group) {
        QUORVEL_EACH x[m] = _mm256_loadu_pd(in + i + 4 * m);
        log_phi_group_4(x);
        QUORVEL_EACH _mm256_storeu_pd(out + i + 4 * m, x[m]);
    }
    if (i < n) {
        double pad[4 * kRegs] = {0};
        for (R_xlen_t j = i; j < n; j++) pad[j - i] = in[j];
        QUORVEL_EACH x[m] = _mm256_loadu_pd(pad + 4 * m);
        log_phi_group_4(x);
        QUORVEL_EACH _mm256_storeu_pd(pad + 4 * m, x[m]);
        for (R_xlen_t j = i; j < n; j++) out[j] = pad[j - i];
    }
}

#else  // no vector math library: the standard scalar erfc

void phi_block_scalar(const double *in, double *out, R_xlen_t n) {
    for (R_xlen_t i = 0; i < n; i++) {
        const double v = in[i];
        // NA and NaN are copied as they are, payload included: arithmetic
        // would quieten R's NA and lose its payload.
        out[i] = R_isnancpp(v) ? v : std::erfc((-v) * kInvSqrt2) * kHalf;
    }
}

// log(Phi(v)) for one element, with the standard scalar functions: with
// a = |v| / sqrt(2), log1p(-Phi(-v)) above 0, where Phi is near 1; log(erfc(a)
// / 2) below, down to kFarLogA; beyond, the asymptotic series of phi_block.h.
double log_phi_scalar_one(double v) {
    if (v > 0) return std::log1p(-std::erfc(v * kInvSqrt2) * kHalf);
    const double a = (-v) * kInvSqrt2;
    if (a < kFarLogA) return std::log(std::erfc(a) * kHalf);
    const double a2 = a * a;
    if (a2 == HUGE_VAL) return -HUGE_VAL;  // -Inf, and a past the doubles' log
    const double r = 0.5 / a2;
    double s = kLogSeries[kLogSeriesTerms - 1];
    for (int k = kLogSeriesTerms - 2; k >= 0; k--) s = s * r + kLogSeries[k];
    return ((s * r - kLog2SqrtPi) - std::log(a)) - a2;
}

void log_phi_block_scalar(const double *in, double *out, R_xlen_t n) {
    for (R_xlen_t i = 0; i < n; i++) {
        const double v = in[i];
        out[i] = R_isnancpp(v) ? v : log_phi_scalar_one(v);
    }
}

#endif  // QUORVEL_HAVE_LIBMVEC

}  // namespace

phi_block_fn phi_block_for_this_cpu(void) {
#ifdef QUORVEL_HAVE_LIBMVEC
#if QUORVEL_LIBMVEC_MAX_LANES >= 8
    if (__builtin_cpu_supports("avx512f")) return phi_block_avx512;
#endif
    if (QUORVEL_LIBMVEC_MAX_LANES >= 4 && __builtin_cpu_supports("avx2")) {
        return phi_block_avx2;
    }
    return phi_block_sse2;
#else
    return phi_block_scalar;
#endif
}

phi_block_fn log_phi_block_for_this_cpu(void) {
#ifdef QUORVEL_HAVE_LIBMVEC
#if QUORVEL_LIBMVEC_MAX_LANES >= 8
    if (__builtin_cpu_supports("avx512f")) return log_phi_block_avx512;
#endif
    if (QUORVEL_LIBMVEC_MAX_LANES >= 4 && __builtin_cpu_supports("avx2")) {
        return log_phi_block_avx2;
    }
    return log_phi_block_sse2;
#else
    return log_phi_block_scalar;
#endif
}
