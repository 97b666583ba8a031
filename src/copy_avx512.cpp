// The kernel (pnorm_kernel.h) eight lanes at a time, for processors with
// AVX-512. A lane finds its entry of a 16-entry table with one permute of
// two registers, and scalef scales by a power of two with one rounding.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "lanes.h"

#ifdef QUORVEL_X86_PATHS

#include <immintrin.h>

#include "erfc_tables.h"
// Outside the target region: its inline functions are baseline code too.
#include "philox.h"

QUORVEL_TARGET_BEGIN("avx512f")

#include "pnorm_kernel.h"
#include "qnorm_kernel.h"
#include "rnorm_kernel.h"

namespace {

// Every lane. Some operations below are written in their zero-masked form
// with every lane selected, which compiles to the plain instruction: the
// plain forms of these intrinsics trip a false "used uninitialized" warning
// in GCC 12 (their unused source operand).
const __mmask8 kAll = 0xFF;

struct Avx512Lanes {
    typedef __m512d D;
    typedef __mmask8 M;
    typedef __m512i I;
    static const int kLanes = 8;

    static QUORVEL_INLINE D load(const double *p) { return _mm512_loadu_pd(p); }
    static QUORVEL_INLINE void store(double *p, D v) { _mm512_storeu_pd(p, v); }
    // The masked forms touch no memory in the lanes left out.
    static QUORVEL_INLINE D load_part(const double *p, int count, double fill) {
        return _mm512_mask_loadu_pd(_mm512_set1_pd(fill), static_cast<M>((1u << count) - 1), p);
    }
    static QUORVEL_INLINE void store_part(double *p, D v, int count) {
        _mm512_mask_storeu_pd(p, static_cast<M>((1u << count) - 1), v);
    }
    static QUORVEL_INLINE D set(double v) { return _mm512_set1_pd(v); }
    static QUORVEL_INLINE D add(D a, D b) { return _mm512_add_pd(a, b); }
    static QUORVEL_INLINE D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static QUORVEL_INLINE D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static QUORVEL_INLINE D div(D a, D b) { return _mm512_div_pd(a, b); }
    static QUORVEL_INLINE D fma(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
    static QUORVEL_INLINE D fms(D a, D b, D c) { return _mm512_fmsub_pd(a, b, c); }
    static QUORVEL_INLINE D fnma(D a, D b, D c) { return _mm512_fnmadd_pd(a, b, c); }
    static QUORVEL_INLINE D fnms(D a, D b, D c) { return _mm512_fnmsub_pd(a, b, c); }
    static QUORVEL_INLINE D min(D a, D b) { return _mm512_maskz_min_pd(kAll, a, b); }
    static QUORVEL_INLINE D abs(D a) { return _mm512_abs_pd(a); }
    static QUORVEL_INLINE D sqrt(D a) { return _mm512_maskz_sqrt_pd(kAll, a); }
    static QUORVEL_INLINE D floor(D a) {
        return _mm512_maskz_roundscale_pd(kAll, a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static QUORVEL_INLINE D round(D a) {
        return _mm512_maskz_roundscale_pd(kAll, a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static QUORVEL_INLINE M lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static QUORVEL_INLINE M gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static QUORVEL_INLINE M ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static QUORVEL_INLINE M unordered(D a) { return _mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q); }
    static QUORVEL_INLINE M both(M a, M b) { return a & b; }
    static QUORVEL_INLINE M and_not(M a, M b) { return a & static_cast<M>(~b); }
    static QUORVEL_INLINE bool any(M a) { return a != 0; }
    static QUORVEL_INLINE unsigned mask_bits(M a) { return a; }
    static QUORVEL_INLINE int compress(double *dst, M m, D v) {
        _mm512_mask_compressstoreu_pd(dst, m, v);
        return __builtin_popcount(m);
    }
    static QUORVEL_INLINE D expand(D v, unsigned bits, const double *src) {
        return _mm512_mask_expandloadu_pd(v, static_cast<M>(bits), src);
    }
    static QUORVEL_INLINE D select(M m, D yes, D no) { return _mm512_mask_mov_pd(no, m, yes); }
    // The lanes of m to the front, then turned by at lanes (the permute
    // reads the low three bits of each index).
    static QUORVEL_INLINE D pack_at(M m, D v, int at) {
        const __m512i index = _mm512_sub_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                               _mm512_set1_epi64(at));
        return _mm512_permutexvar_pd(index, _mm512_maskz_compress_pd(m, v));
    }
    static QUORVEL_INLINE D select_bits(unsigned bits, D yes, D no) {
        return _mm512_mask_mov_pd(no, static_cast<M>(bits), yes);
    }
    // v with the lanes of bits replaced by lanes at, at + 1, ... of the
    // sixteen of a then b (at + the lanes replaced <= 16).
    static QUORVEL_INLINE D expand2(D v, unsigned bits, D a, D b, int at) {
        const __m512i index = _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                               _mm512_set1_epi64(at));
        return _mm512_mask_expand_pd(v, static_cast<M>(bits), _mm512_permutex2var_pd(a, index, b));
    }
    static QUORVEL_INLINE I bits(D v) { return _mm512_castpd_si512(v); }
    static QUORVEL_INLINE D from_bits(I b) { return _mm512_castsi512_pd(b); }
    static QUORVEL_INLINE I iadd(I a, std::int64_t c) {
        return _mm512_add_epi64(a, _mm512_set1_epi64(c));
    }
    static QUORVEL_INLINE I isub(I a, std::int64_t c) {
        return _mm512_sub_epi64(a, _mm512_set1_epi64(c));
    }
    static QUORVEL_INLINE I idiff(I a, I b) { return _mm512_sub_epi64(a, b); }
    static QUORVEL_INLINE I ior(I a, std::int64_t c) {
        return _mm512_or_si512(a, _mm512_set1_epi64(c));
    }
    template <int N>
    static QUORVEL_INLINE I srl(I a) { return _mm512_maskz_srli_epi64(kAll, a, N); }
    template <int N>
    static QUORVEL_INLINE I sll(I a) { return _mm512_maskz_slli_epi64(kAll, a, N); }
    static QUORVEL_INLINE I iset(std::uint64_t c) {
        return _mm512_set1_epi64(static_cast<long long>(c));
    }
    static QUORVEL_INLINE I iload(const std::uint64_t *p) { return _mm512_loadu_si512(p); }
    static QUORVEL_INLINE I ixor(I a, I b) { return _mm512_xor_si512(a, b); }
    // One instruction: 0x96 is the truth table of a ^ b ^ c.
    static QUORVEL_INLINE I ixor3(I a, I b, I c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
    static QUORVEL_INLINE I iand(I a, std::int64_t c) {
        return _mm512_and_si512(a, _mm512_set1_epi64(c));
    }
    static QUORVEL_INLINE I imul32(I a, I b) { return _mm512_mul_epu32(a, b); }
    static QUORVEL_INLINE D zip_lo(D a, D b) {
        return _mm512_permutex2var_pd(a, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), b);
    }
    static QUORVEL_INLINE D zip_hi(D a, D b) {
        return _mm512_permutex2var_pd(a, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), b);
    }
    // The permute reads only the low 4 bits of each index.
    static QUORVEL_INLINE D lookup(const double *table, I index) {
        return _mm512_permutex2var_pd(_mm512_load_pd(table), index, _mm512_load_pd(table + 8));
    }
    template <int Degree, int Which>
    using Intervals = LookupIntervals<Avx512Lanes, Degree>;
    static QUORVEL_INLINE D scale(D e, D n) { return _mm512_maskz_scalef_pd(kAll, e, n); }
};

}  // namespace

QUORVEL_DEFINE_COPY(avx512, Avx512Lanes)
QUORVEL_DEFINE_QNORM_COPY(avx512, Avx512Lanes)
QUORVEL_DEFINE_RNORM_COPY(avx512, Avx512Lanes)

QUORVEL_TARGET_END

#endif
