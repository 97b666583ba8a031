// Phi over a contiguous block of doubles.
//
// Where configure found glibc's vector math library, erfc is evaluated a
// register at a time, with the widest registers that the processor has,
// chosen at run time: the package is built for the baseline instruction set,
// so only the functions below are compiled for AVX2 or AVX-512. With AVX-512
// the package uses its own vector erfc (phi_avx512.cpp), which is faster there
// than glibc's; with AVX2 and SSE2, glibc's vector variants. Every element,
// the ragged end of a block included, goes through the same vector function
// (masked loads and stores, never scalar erfc), so an element's result does
// not depend on where a thread's block begins or ends, and therefore not on
// the number of threads.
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

void phi_block_sse2(const double *in, double *out, R_xlen_t n) {
    R_xlen_t i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, phi_2(_mm_loadu_pd(in + i)));
    if (i < n) _mm_store_sd(out + i, phi_2(_mm_load_sd(in + i)));
}

__attribute__((target("avx2"))) inline __m256d phi_4(__m256d v) {
    const __m256d nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
    const __m256d neg = _mm256_xor_pd(v, _mm256_set1_pd(-0.0));
    const __m256d arg = _mm256_mul_pd(_mm256_andnot_pd(nan, neg), _mm256_set1_pd(kInvSqrt2));
    const __m256d p = _mm256_mul_pd(libmvec_erfc_4(arg), _mm256_set1_pd(kHalf));
    return _mm256_blendv_pd(p, v, nan);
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

#else  // no vector math library: the standard scalar erfc

void phi_block_scalar(const double *in, double *out, R_xlen_t n) {
    for (R_xlen_t i = 0; i < n; i++) {
        const double v = in[i];
        // NA and NaN are copied as they are, payload included: arithmetic
        // would quieten R's NA and lose its payload.
        out[i] = R_isnancpp(v) ? v : std::erfc((-v) * kInvSqrt2) * kHalf;
    }
}

#endif  // QUORVEL_HAVE_LIBMVEC

// log(Phi(v)) for one element, with the standard scalar functions. With
// a = -v / sqrt(2): log1p(-Phi(-v)) above 0, where Phi is near 1; log(erfc(a)
// / 2) below, down to where erfc leaves the normal doubles; beyond, the
// asymptotic series erfc(a) = exp(-a^2) / (a sqrt(pi)) * (1 + s), s =
// sum_k (-1)^k (2k-1)!! / (2a^2)^k, whose first 9 terms are exact to double
// precision from a = 26 on.
const double kFarLogA = 26.0;
const double kLog2SqrtPi = 1.2655121234846453;  // log(2 sqrt(pi))

double log_phi_scalar_one(double v) {
    if (v > 0) return std::log1p(-std::erfc(v * kInvSqrt2) * kHalf);
    const double a = (-v) * kInvSqrt2;
    if (a < kFarLogA) return std::log(std::erfc(a) * kHalf);
    const double r = 1.0 / (2.0 * a * a);
    double s = 0.0;
    for (int k = 9; k >= 1; k--) s = -(2 * k - 1) * r * (1.0 + s);
    const double hi = a * a;
    if (hi == HUGE_VAL) return -HUGE_VAL;  // -Inf, and a^2 past the doubles
    const double lo = std::fma(a, a, -hi);
    return ((-hi - (std::log(a) + kLog2SqrtPi)) - lo) + std::log1p(s);
}

void log_phi_block_scalar(const double *in, double *out, R_xlen_t n) {
    for (R_xlen_t i = 0; i < n; i++) {
        const double v = in[i];
        out[i] = R_isnancpp(v) ? v : log_phi_scalar_one(v);
    }
}

}  // namespace

phi_block_fn log_phi_block_for_this_cpu(void) { return log_phi_block_scalar; }

phi_block_fn phi_block_for_this_cpu(void) {
#ifdef QUORVEL_HAVE_LIBMVEC
#if QUORVEL_LIBMVEC_MAX_LANES >= 8
    if (__builtin_cpu_supports("avx512f")) return phi_block_avx512;
#endif
    if (QUORVEL_LIBMVEC_MAX_LANES >= 4 && __builtin_cpu_supports("avx2")) return phi_block_avx2;
    return phi_block_sse2;
#else
    return phi_block_scalar;
#endif
}
