// Phi over a contiguous block of doubles.
//
// Where configure found glibc's vector math library, erfc is evaluated a
// register at a time by its vector variants, the widest one that the
// processor runs, chosen at run time: the package is built for the baseline
// instruction set, so only the functions below are compiled for AVX2 or
// AVX-512. Every element, the ragged end of a block included, goes through
// the same vector function (masked loads and stores, never scalar erfc), so
// an element's result does not depend on where a thread's block begins or
// ends, and therefore not on the number of threads.
#include <cmath>
#include <cstdint>

#include "phi_block.h"

#ifdef QUORVEL_HAVE_LIBMVEC
#include <immintrin.h>

// glibc's vector erfc (documented to within 4 ulp) under its vector-ABI
// names: 2 lanes in SSE registers, 4 in AVX2, 8 in AVX-512. Each picks its
// best implementation for the processor itself; the caller only has to use
// the matching register width.
extern "C" __m128d libmvec_erfc_2(__m128d) __asm__("_ZGVbN2v_erfc");
extern "C" __attribute__((target("avx2")))
__m256d libmvec_erfc_4(__m256d) __asm__("_ZGVdN4v_erfc");
extern "C" __attribute__((target("avx512f")))
__m512d libmvec_erfc_8(__m512d) __asm__("_ZGVeN8v_erfc");
#endif

namespace {

// The double nearest 1/sqrt(2) (bits 0x3FE6A09E667F3BCD). Written out because
// 1 / sqrt(2.0) rounds to the next lower double, which changes the last bit
// of many results.
const double kInvSqrt2 = 0.7071067811865476;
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

__attribute__((target("avx512f"))) inline __m512d phi_8(__m512d v) {
    const __mmask8 nan = _mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q);
    const __m512d neg = _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(INT64_MIN)));
    const __m512d arg = _mm512_mul_pd(_mm512_mask_mov_pd(neg, nan, _mm512_setzero_pd()),
                                      _mm512_set1_pd(kInvSqrt2));
    const __m512d p = _mm512_mul_pd(libmvec_erfc_8(arg), _mm512_set1_pd(kHalf));
    return _mm512_mask_mov_pd(p, nan, v);
}

__attribute__((target("avx512f"))) void phi_block_avx512(const double *in, double *out,
                                                          R_xlen_t n) {
    R_xlen_t i = 0;
    for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, phi_8(_mm512_loadu_pd(in + i)));
    if (i < n) {
        const __mmask8 mask = static_cast<__mmask8>((1u << (n - i)) - 1u);
        _mm512_mask_storeu_pd(out + i, mask, phi_8(_mm512_maskz_loadu_pd(mask, in + i)));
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

}  // namespace

// configure can cap the register width (8, 4 or 2 lanes), so that the
// narrower variants can be tested on a processor that runs the wider ones.
#ifndef QUORVEL_LIBMVEC_MAX_LANES
#define QUORVEL_LIBMVEC_MAX_LANES 8
#endif

phi_block_fn phi_block_for_this_cpu(void) {
#ifdef QUORVEL_HAVE_LIBMVEC
    if (QUORVEL_LIBMVEC_MAX_LANES >= 8 && __builtin_cpu_supports("avx512f")) {
        return phi_block_avx512;
    }
    if (QUORVEL_LIBMVEC_MAX_LANES >= 4 && __builtin_cpu_supports("avx2")) return phi_block_avx2;
    return phi_block_sse2;
#else
    return phi_block_scalar;
#endif
}
