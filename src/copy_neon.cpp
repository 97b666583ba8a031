// The kernel (pnorm_kernel.h) two lanes at a time with NEON, which every
// 64-bit ARM processor has. A lane reads its table entry itself.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "lanes.h"

#ifdef __aarch64__

#include <arm_neon.h>

#include "pnorm_kernel.h"
#include "qnorm_kernel.h"
#include "rnorm_kernel.h"

namespace {

// Gives the kernel templates their arithmetic on 128-bit registers of two doubles, as a type they
// take for their parameter V. Comparisons yield masks of whole lanes, which select() and the mask
// operations consume, while bits() and from_bits() pass a double's pattern to the integer
// operations and back without converting its value. It holds no state, so the kernels call
// everything statically. The macros at the end take the type to form the neon copy.
struct NeonLanes {
    typedef float64x2_t D;
    typedef uint64x2_t M;  // all bits set in the lanes selected
    typedef uint64x2_t I;
    static const int kLanes = 2;

    static QUORVEL_INLINE D load(const double *p) { return vld1q_f64(p); }
    static QUORVEL_INLINE void store(double *p, D v) { vst1q_f64(p, v); }
    // A part of a register is its first lane.
    static QUORVEL_INLINE D load_part(const double *p, int count, double fill) {
        (void) count;
        // Only p[0] is read, so a last odd element never touches memory past the array. The other
        // lane gets fill: the density passes 1 for sd, which keeps an unused lane from marking its
        // check NaN.
        return vsetq_lane_f64(p[0], vdupq_n_f64(fill), 0);
    }
    static QUORVEL_INLINE void store_part(double *p, D v, int count) {
        (void) count;
        // Writes one double and leaves p[1] as it was.
        vst1q_lane_f64(p, v, 0);
    }
    static QUORVEL_INLINE D set(double v) { return vdupq_n_f64(v); }
    static QUORVEL_INLINE D add(D a, D b) { return vaddq_f64(a, b); }
    static QUORVEL_INLINE D sub(D a, D b) { return vsubq_f64(a, b); }
    static QUORVEL_INLINE D mul(D a, D b) { return vmulq_f64(a, b); }
    static QUORVEL_INLINE D div(D a, D b) { return vdivq_f64(a, b); }
    // vfmaq_f64(c, a, b) = c + a b and vfmsq_f64(c, a, b) = c - a b, each
    // rounded once; negation is exact.
    static QUORVEL_INLINE D fma(D a, D b, D c) { return vfmaq_f64(c, a, b); }
    static QUORVEL_INLINE D fms(D a, D b, D c) { return vfmaq_f64(vnegq_f64(c), a, b); }
    static QUORVEL_INLINE D fnma(D a, D b, D c) { return vfmsq_f64(c, a, b); }
    // This is -c - a b with one rounding; the density's reduction uses it for -h - k log(2)_hi.
    static QUORVEL_INLINE D fnms(D a, D b, D c) { return vfmsq_f64(vnegq_f64(c), a, b); }
    // A NaN in either operand makes the comparison false and yields b, so min(NaN, 56) is 56.
    // Operand order therefore matters, and a caller must detect NaN separately.
    static QUORVEL_INLINE D min(D a, D b) { return vbslq_f64(vcltq_f64(a, b), a, b); }
    static QUORVEL_INLINE D abs(D a) { return vabsq_f64(a); }
    static QUORVEL_INLINE D sqrt(D a) { return vsqrtq_f64(a); }
    static QUORVEL_INLINE D floor(D a) { return vrndmq_f64(a); }
    // Ties go to the even integer: 2.5 gives 2, 3.5 gives 4.
    static QUORVEL_INLINE D round(D a) { return vrndnq_f64(a); }
    static QUORVEL_INLINE M lt(D a, D b) { return vcltq_f64(a, b); }
    static QUORVEL_INLINE M gt(D a, D b) { return vcgtq_f64(a, b); }
    static QUORVEL_INLINE M ge(D a, D b) { return vcgeq_f64(a, b); }
    // Only NaN differs from itself; the exclusive or with all ones inverts that equality mask.
    static QUORVEL_INLINE M unordered(D a) {
        return veorq_u64(vceqq_f64(a, a), vdupq_n_u64(~UINT64_C(0)));
    }
    static QUORVEL_INLINE M both(M a, M b) { return vandq_u64(a, b); }
    static QUORVEL_INLINE M and_not(M a, M b) { return vbicq_u64(a, b); }
    static QUORVEL_INLINE bool any(M a) { return (vgetq_lane_u64(a, 0) | vgetq_lane_u64(a, 1)) != 0; }
    // Lane 0 gives bit 0 and lane 1 bit 1, so a mask with only lane 1 set returns 2.
    static QUORVEL_INLINE unsigned mask_bits(M a) {
        return static_cast<unsigned>((vgetq_lane_u64(a, 0) & 1) | ((vgetq_lane_u64(a, 1) & 1) << 1));
    }
    static QUORVEL_INLINE int compress(double *dst, M m, D v) { return compress_by_lanes<NeonLanes>(dst, m, v); }
    static QUORVEL_INLINE D expand(D v, unsigned bits, const double *src) {
        return expand_by_lanes<NeonLanes>(v, bits, src);
    }
    static QUORVEL_INLINE D select(M m, D yes, D no) { return vbslq_f64(m, yes, no); }
    static QUORVEL_INLINE I bits(D v) { return vreinterpretq_u64_f64(v); }
    static QUORVEL_INLINE D from_bits(I b) { return vreinterpretq_f64_u64(b); }
    static QUORVEL_INLINE I iadd(I a, std::int64_t c) {
        return vaddq_u64(a, vdupq_n_u64(static_cast<std::uint64_t>(c)));
    }
    // Wraps modulo 2^64, which split_sd() relies on: for sd 0.5 the exponent field 1022 less 1023
    // is all ones, and shifting that left by 52 and subtracting it still leaves the bits of 1.0.
    static QUORVEL_INLINE I isub(I a, std::int64_t c) {
        return vsubq_u64(a, vdupq_n_u64(static_cast<std::uint64_t>(c)));
    }
    static QUORVEL_INLINE I idiff(I a, I b) { return vsubq_u64(a, b); }
    static QUORVEL_INLINE I ior(I a, std::int64_t c) {
        return vorrq_u64(a, vdupq_n_u64(static_cast<std::uint64_t>(c)));
    }
    // The shift is a template parameter because the intrinsic needs a compile-time constant.
    template <int N>
    static QUORVEL_INLINE I srl(I a) { return vshrq_n_u64(a, N); }
    template <int N>
    static QUORVEL_INLINE I sll(I a) { return vshlq_n_u64(a, N); }
    static QUORVEL_INLINE I iset(std::uint64_t c) { return vdupq_n_u64(c); }
    static QUORVEL_INLINE I iload(const std::uint64_t *p) { return vld1q_u64(p); }
    static QUORVEL_INLINE I ixor(I a, I b) { return veorq_u64(a, b); }
    static QUORVEL_INLINE I ixor3(I a, I b, I c) { return veorq_u64(a, veorq_u64(b, c)); }
    static QUORVEL_INLINE I iand(I a, std::int64_t c) {
        return vandq_u64(a, vdupq_n_u64(static_cast<std::uint64_t>(c)));
    }
    // Multiplies the low 32 bits of each lane into a full 64-bit product; the high halves are
    // ignored.
    static QUORVEL_INLINE I imul32(I a, I b) { return vmull_u32(vmovn_u64(a), vmovn_u64(b)); }
    static QUORVEL_INLINE D zip_lo(D a, D b) { return vzip1q_f64(a, b); }
    static QUORVEL_INLINE D zip_hi(D a, D b) { return vzip2q_f64(a, b); }
    // Only the low four bits of each index count, so 19 reads entry 3 and callers may leave other
    // bits above them.
    static QUORVEL_INLINE D lookup(const double *table, I index) {
        return vcombine_f64(vld1_f64(table + (vgetq_lane_u64(index, 0) & 15)),
                            vld1_f64(table + (vgetq_lane_u64(index, 1) & 15)));
    }
    template <int Degree, int Which>
    using Intervals = LookupIntervals<NeonLanes, Degree>;
    static QUORVEL_INLINE D scale(D e, D n) { return scale_by_powers<NeonLanes>(e, n); }
};

}  // namespace

QUORVEL_DEFINE_COPY(neon, NeonLanes)
QUORVEL_DEFINE_QNORM_COPY(neon, NeonLanes)
QUORVEL_DEFINE_RNORM_COPY(neon, NeonLanes)

#endif
