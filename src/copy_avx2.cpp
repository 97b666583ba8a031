// The kernel (pnorm_kernel.h) four lanes at a time, for processors with AVX2
// and FMA. Without scalef, the scaling by a power of two is two exact-or-
// once-rounded multiplications (scale_by_powers).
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

namespace {

// The interval polynomials laid out by interval: row k holds interval k's
// scale, offset and coefficients from the highest degree down, in the order
// that the kernel uses them, so that one 16-byte load fetches two of a
// lane's entries. Filled when the library is loaded (by baseline code,
// outside the AVX2 region below).
template <int Degree>
struct IntervalRows {
    static const int kWidth = (Degree + 4) & ~1;  // Degree + 3 entries, even
    alignas(16) double row[16][kWidth];
    IntervalRows(const double (*poly)[16], const double *scale, const double *offset) {
        for (int k = 0; k < 16; k++) {
            row[k][0] = scale[k];
            row[k][1] = offset[k];
            for (int j = 0; j <= Degree; j++) row[k][2 + Degree - j] = poly[j][k];
            for (int c = Degree + 3; c < kWidth; c++) row[k][c] = 0.0;
        }
    }
};

const IntervalRows<QUORVEL_NEAR_DEGREE> kNearRows(kNearPoly, kNearScale, kNearOffset);
const IntervalRows<QUORVEL_ERFC_DEGREE> kFarRows(kErfcPoly, kErfcScale, kErfcOffset);
const IntervalRows<QUORVEL_LOG_NEAR_DEGREE> kLogNearRows(kLogNearPoly, kLogNearScale,
                                                         kLogNearOffset);

// The rows of each set, by the kernel's number for it (kNear, kFar,
// kLogNear).
template <int Which>
struct SetRows;
template <>
struct SetRows<0> {
    static const IntervalRows<QUORVEL_NEAR_DEGREE> &rows() { return kNearRows; }
};
template <>
struct SetRows<1> {
    static const IntervalRows<QUORVEL_ERFC_DEGREE> &rows() { return kFarRows; }
};
template <>
struct SetRows<2> {
    static const IntervalRows<QUORVEL_LOG_NEAR_DEGREE> &rows() { return kLogNearRows; }
};

// For compress and expand: the 32-bit halves that vpermd moves, by the
// mask's bits: the selected lanes to the front, and back to their places.
alignas(32) const int kCompressHalves[16][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0},
    {2, 3, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 0, 0, 0, 0},
    {4, 5, 0, 0, 0, 0, 0, 0},
    {0, 1, 4, 5, 0, 0, 0, 0},
    {2, 3, 4, 5, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 0, 0},
    {6, 7, 0, 0, 0, 0, 0, 0},
    {0, 1, 6, 7, 0, 0, 0, 0},
    {2, 3, 6, 7, 0, 0, 0, 0},
    {0, 1, 2, 3, 6, 7, 0, 0},
    {4, 5, 6, 7, 0, 0, 0, 0},
    {0, 1, 4, 5, 6, 7, 0, 0},
    {2, 3, 4, 5, 6, 7, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7}};
alignas(32) const int kExpandHalves[16][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 2, 3, 0, 1, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 2, 3, 0, 1},
    {0, 1, 0, 1, 2, 3, 0, 1},
    {0, 1, 2, 3, 4, 5, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 0, 1, 2, 3},
    {0, 1, 0, 1, 0, 1, 2, 3},
    {0, 1, 2, 3, 0, 1, 4, 5},
    {0, 1, 0, 1, 0, 1, 2, 3},
    {0, 1, 0, 1, 2, 3, 4, 5},
    {0, 1, 0, 1, 2, 3, 4, 5},
    {0, 1, 2, 3, 4, 5, 6, 7}};

// For expand: the mask of each four bits, lane k all ones where bit k is set.
alignas(32) const std::uint64_t kMaskFromBits[16][4] = {
#define QUORVEL_LANE(b, k) (((b) >> (k)) & 1 ? ~UINT64_C(0) : UINT64_C(0))
#define QUORVEL_ROW(b) {QUORVEL_LANE(b, 0), QUORVEL_LANE(b, 1), QUORVEL_LANE(b, 2), QUORVEL_LANE(b, 3)}
    QUORVEL_ROW(0),  QUORVEL_ROW(1),  QUORVEL_ROW(2),  QUORVEL_ROW(3),
    QUORVEL_ROW(4),  QUORVEL_ROW(5),  QUORVEL_ROW(6),  QUORVEL_ROW(7),
    QUORVEL_ROW(8),  QUORVEL_ROW(9),  QUORVEL_ROW(10), QUORVEL_ROW(11),
    QUORVEL_ROW(12), QUORVEL_ROW(13), QUORVEL_ROW(14), QUORVEL_ROW(15)};
#undef QUORVEL_ROW
#undef QUORVEL_LANE

}  // namespace

QUORVEL_TARGET_BEGIN("avx2,fma")

#include "pnorm_kernel.h"
#include "qnorm_kernel.h"
#include "rnorm_kernel.h"

namespace {

struct Avx2Lanes {
    typedef __m256d D;
    typedef __m256d M;  // all bits set in the lanes selected
    typedef __m256i I;
    static const int kLanes = 4;

    static QUORVEL_INLINE D load(const double *p) { return _mm256_loadu_pd(p); }
    static QUORVEL_INLINE void store(double *p, D v) { _mm256_storeu_pd(p, v); }
    // The masked forms touch no memory in the lanes left out.
    static QUORVEL_INLINE D load_part(const double *p, int count, double fill) {
        const __m256i m = _mm256_load_si256(
            reinterpret_cast<const __m256i *>(kMaskFromBits[(1u << count) - 1]));
        return _mm256_blendv_pd(_mm256_set1_pd(fill), _mm256_maskload_pd(p, m),
                                _mm256_castsi256_pd(m));
    }
    static QUORVEL_INLINE void store_part(double *p, D v, int count) {
        _mm256_maskstore_pd(
            p, _mm256_load_si256(reinterpret_cast<const __m256i *>(kMaskFromBits[(1u << count) - 1])),
            v);
    }
    static QUORVEL_INLINE D set(double v) { return _mm256_set1_pd(v); }
    static QUORVEL_INLINE D add(D a, D b) { return _mm256_add_pd(a, b); }
    static QUORVEL_INLINE D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static QUORVEL_INLINE D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static QUORVEL_INLINE D div(D a, D b) { return _mm256_div_pd(a, b); }
    static QUORVEL_INLINE D fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
    static QUORVEL_INLINE D fms(D a, D b, D c) { return _mm256_fmsub_pd(a, b, c); }
    static QUORVEL_INLINE D fnma(D a, D b, D c) { return _mm256_fnmadd_pd(a, b, c); }
    static QUORVEL_INLINE D fnms(D a, D b, D c) { return _mm256_fnmsub_pd(a, b, c); }
    static QUORVEL_INLINE D min(D a, D b) { return _mm256_min_pd(a, b); }
    static QUORVEL_INLINE D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static QUORVEL_INLINE D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static QUORVEL_INLINE D floor(D a) {
        return _mm256_round_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static QUORVEL_INLINE D round(D a) {
        return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static QUORVEL_INLINE M lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static QUORVEL_INLINE M gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static QUORVEL_INLINE M ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static QUORVEL_INLINE M unordered(D a) { return _mm256_cmp_pd(a, a, _CMP_UNORD_Q); }
    static QUORVEL_INLINE M both(M a, M b) { return _mm256_and_pd(a, b); }
    static QUORVEL_INLINE M and_not(M a, M b) { return _mm256_andnot_pd(b, a); }
    static QUORVEL_INLINE bool any(M a) { return _mm256_movemask_pd(a) != 0; }
    static QUORVEL_INLINE unsigned mask_bits(M a) { return static_cast<unsigned>(_mm256_movemask_pd(a)); }
    // One permute of the register's halves by the mask's entry, as
    // AVX-512's compress and expand instructions do in one.
    static QUORVEL_INLINE int compress(double *dst, M m, D v) {
        const int bits = _mm256_movemask_pd(m);
        const __m256i halves = _mm256_load_si256(reinterpret_cast<const __m256i *>(kCompressHalves[bits]));
        _mm256_storeu_pd(dst, _mm256_castsi256_pd(
                                  _mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), halves)));
        return __builtin_popcount(bits);
    }
    static QUORVEL_INLINE D expand(D v, unsigned bits, const double *src) {
        const __m256i halves =
            _mm256_load_si256(reinterpret_cast<const __m256i *>(kExpandHalves[bits & 15]));
        const D moved = _mm256_castsi256_pd(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_loadu_pd(src)), halves));
        const D m = _mm256_load_pd(reinterpret_cast<const double *>(kMaskFromBits[bits & 15]));
        return _mm256_blendv_pd(v, moved, m);
    }
    static QUORVEL_INLINE D select(M m, D yes, D no) { return _mm256_blendv_pd(no, yes, m); }
    static QUORVEL_INLINE I bits(D v) { return _mm256_castpd_si256(v); }
    static QUORVEL_INLINE D from_bits(I b) { return _mm256_castsi256_pd(b); }
    static QUORVEL_INLINE I iadd(I a, std::int64_t c) {
        return _mm256_add_epi64(a, _mm256_set1_epi64x(c));
    }
    static QUORVEL_INLINE I isub(I a, std::int64_t c) {
        return _mm256_sub_epi64(a, _mm256_set1_epi64x(c));
    }
    static QUORVEL_INLINE I idiff(I a, I b) { return _mm256_sub_epi64(a, b); }
    static QUORVEL_INLINE I ior(I a, std::int64_t c) {
        return _mm256_or_si256(a, _mm256_set1_epi64x(c));
    }
    template <int N>
    static QUORVEL_INLINE I srl(I a) { return _mm256_srli_epi64(a, N); }
    template <int N>
    static QUORVEL_INLINE I sll(I a) { return _mm256_slli_epi64(a, N); }
    static QUORVEL_INLINE I iset(std::uint64_t c) {
        return _mm256_set1_epi64x(static_cast<long long>(c));
    }
    static QUORVEL_INLINE I iload(const std::uint64_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static QUORVEL_INLINE I ixor(I a, I b) { return _mm256_xor_si256(a, b); }
    static QUORVEL_INLINE I ixor3(I a, I b, I c) { return ixor(a, ixor(b, c)); }
    static QUORVEL_INLINE I iand(I a, std::int64_t c) {
        return _mm256_and_si256(a, _mm256_set1_epi64x(c));
    }
    static QUORVEL_INLINE I imul32(I a, I b) { return _mm256_mul_epu32(a, b); }
    // Within each 128-bit half, then the halves: a0 b0 a1 b1 and a2 b2 a3 b3.
    static QUORVEL_INLINE D zip_lo(D a, D b) {
        return _mm256_permute2f128_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b), 0x20);
    }
    static QUORVEL_INLINE D zip_hi(D a, D b) {
        return _mm256_permute2f128_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b), 0x31);
    }
    // Each lane reads its entry itself: two 64-bit loads per half, after
    // taking the four indices out once (the compiler keeps them across the
    // lookups of a polynomial, which share them). Measured here against a
    // gather (twice as slow) and against four permutes of the table with
    // blends on the index bits (a quarter slower).
    static QUORVEL_INLINE D lookup(const double *table, I index) {
        const __m256i i = _mm256_and_si256(index, _mm256_set1_epi64x(15));
        const __m128i lo = _mm256_castsi256_si128(i), hi = _mm256_extracti128_si256(i, 1);
        const __m128d a = _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si64(lo)),
                                       table + _mm_extract_epi64(lo, 1));
        const __m128d b = _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si64(hi)),
                                       table + _mm_extract_epi64(hi, 1));
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(a), b, 1);
    }
    static QUORVEL_INLINE D scale(D e, D n) { return scale_by_powers<Avx2Lanes>(e, n); }

    // A lane's entries from the rows above: two entries of lanes 0 and 2
    // and two of lanes 1 and 3 in two registers, then one unpack per entry.
    // Half the loads and shuffles of a lookup per entry.
    template <int Degree, int Which>
    struct Intervals {
        typedef IntervalRows<Degree> Rows;
        const double *r0, *r1, *r2, *r3;
        QUORVEL_INLINE Intervals(const double (*)[16], const double *, const double *, I index) {
            const Rows &rows = SetRows<Which>::rows();
            const __m256i i = _mm256_and_si256(index, _mm256_set1_epi64x(15));
            const __m128i lo = _mm256_castsi256_si128(i), hi = _mm256_extracti128_si256(i, 1);
            r0 = rows.row[_mm_cvtsi128_si64(lo)];
            r1 = rows.row[_mm_extract_epi64(lo, 1)];
            r2 = rows.row[_mm_cvtsi128_si64(hi)];
            r3 = rows.row[_mm_extract_epi64(hi, 1)];
        }
        QUORVEL_INLINE D at(int c) const {
            const int pair = c & ~1;
            const D even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r0 + pair)),
                                                _mm_load_pd(r2 + pair), 1);
            const D odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r1 + pair)),
                                               _mm_load_pd(r3 + pair), 1);
            return (c & 1) ? _mm256_unpackhi_pd(even, odd) : _mm256_unpacklo_pd(even, odd);
        }
        QUORVEL_INLINE D scale() const { return at(0); }
        QUORVEL_INLINE D offset() const { return at(1); }
        QUORVEL_INLINE D coef(int j) const { return at(2 + Degree - j); }
    };
};

}  // namespace

QUORVEL_DEFINE_COPY(avx2, Avx2Lanes)
QUORVEL_DEFINE_QNORM_COPY(avx2, Avx2Lanes)
QUORVEL_DEFINE_RNORM_COPY(avx2, Avx2Lanes)

QUORVEL_TARGET_END

#endif
