// The portable backend of pnorm_kernel.h: one lane, a plain double, with a
// fused multiply-add rounded once on every platform:
// - std::fma where the compiler makes it the instruction: in a copy
//   compiled for it (copy_scalar_fma.cpp defines QUORVEL_FMA_INSTRUCTION),
//   or for a processor that always has it (__FP_FAST_FMA: 64-bit ARM, ...);
// - else the package's own, portable_fma (exact_fma.h): the instruction
//   where the processor has one, exact software otherwise. Not the C
//   library's: mingw-w64's does not round once, which would give Windows
//   other bits, and glibc's software form (where the processor lacks the
//   instruction) made the kernel 30 times as slow as the package's own.
#ifndef QUORVEL_LANES_SCALAR_H
#define QUORVEL_LANES_SCALAR_H

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(QUORVEL_FMA_INSTRUCTION) || defined(__FP_FAST_FMA)
#define QUORVEL_SCALAR_FMA std::fma
#else
#include "exact_fma.h"
#define QUORVEL_SCALAR_FMA portable_fma
#endif

namespace {

struct ScalarLanes {
    typedef double D;
    // A mask is all ones or all zeros, and select picks bits, so that the
    // choices compile to no branches (the sign of normal data is a coin
    // toss for a branch predictor).
    typedef std::uint64_t M;
    typedef std::uint64_t I;
    static const int kLanes = 1;

    static QUORVEL_INLINE D load(const double *p) { return *p; }
    static QUORVEL_INLINE void store(double *p, D v) { *p = v; }
    // One lane: a part of a register is never asked for.
    static QUORVEL_INLINE D load_part(const double *p, int count, double fill) {
        return count > 0 ? *p : fill;
    }
    static QUORVEL_INLINE void store_part(double *p, D v, int count) {
        if (count > 0) *p = v;
    }
    static QUORVEL_INLINE D set(double v) { return v; }
    static QUORVEL_INLINE D add(D a, D b) { return a + b; }
    static QUORVEL_INLINE D sub(D a, D b) { return a - b; }
    static QUORVEL_INLINE D mul(D a, D b) { return a * b; }
    static QUORVEL_INLINE D div(D a, D b) { return a / b; }
    static QUORVEL_INLINE D fma(D a, D b, D c) { return QUORVEL_SCALAR_FMA(a, b, c); }
    static QUORVEL_INLINE D fms(D a, D b, D c) { return QUORVEL_SCALAR_FMA(a, b, -c); }
    static QUORVEL_INLINE D fnma(D a, D b, D c) { return QUORVEL_SCALAR_FMA(-a, b, c); }
    static QUORVEL_INLINE D fnms(D a, D b, D c) { return QUORVEL_SCALAR_FMA(-a, b, -c); }
    static QUORVEL_INLINE D min(D a, D b) { return a < b ? a : b; }
    static QUORVEL_INLINE D abs(D a) { return std::fabs(a); }
    static QUORVEL_INLINE D sqrt(D a) { return std::sqrt(a); }
    static QUORVEL_INLINE D floor(D a) { return std::floor(a); }
    // Adding and taking off 1.5 * 2^52 rounds to a whole number, ties to
    // even, for the |a| < 2^51 that occur; no library call.
    static QUORVEL_INLINE D round(D a) {
        const double shift = 0x1.8p52;
        return (a + shift) - shift;
    }
    static QUORVEL_INLINE M mask(bool b) { return static_cast<M>(0) - static_cast<M>(b); }
    static QUORVEL_INLINE M lt(D a, D b) { return mask(a < b); }
    static QUORVEL_INLINE M gt(D a, D b) { return mask(a > b); }
    static QUORVEL_INLINE M ge(D a, D b) { return mask(a >= b); }
    static QUORVEL_INLINE M unordered(D a) { return mask(a != a); }
    static QUORVEL_INLINE M both(M a, M b) { return a & b; }
    static QUORVEL_INLINE M and_not(M a, M b) { return a & ~b; }
    static QUORVEL_INLINE bool any(M a) { return a != 0; }
    static QUORVEL_INLINE unsigned mask_bits(M a) { return static_cast<unsigned>(a & 1); }
    static QUORVEL_INLINE int compress(double *dst, M m, D v) {
        *dst = v;
        return static_cast<int>(m & 1);
    }
    static QUORVEL_INLINE D expand(D v, unsigned bits, const double *src) {
        return select(mask((bits & 1) != 0), *src, v);
    }
    static QUORVEL_INLINE D select(M m, D yes, D no) {
        return from_bits((bits(yes) & m) | (bits(no) & ~m));
    }
    static QUORVEL_INLINE I bits(D v) {
        I b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    static QUORVEL_INLINE D from_bits(I b) {
        D v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    static QUORVEL_INLINE I iadd(I a, std::int64_t c) { return a + static_cast<I>(c); }
    static QUORVEL_INLINE I isub(I a, std::int64_t c) { return a - static_cast<I>(c); }
    static QUORVEL_INLINE I idiff(I a, I b) { return a - b; }
    static QUORVEL_INLINE I ior(I a, std::int64_t c) { return a | static_cast<I>(c); }
    template <int N>
    static QUORVEL_INLINE I srl(I a) { return a >> N; }
    template <int N>
    static QUORVEL_INLINE I sll(I a) { return a << N; }
    static QUORVEL_INLINE I iset(std::uint64_t c) { return c; }
    static QUORVEL_INLINE I iload(const std::uint64_t *p) { return *p; }
    static QUORVEL_INLINE I ixor(I a, I b) { return a ^ b; }
    static QUORVEL_INLINE I ixor3(I a, I b, I c) { return a ^ (b ^ c); }
    static QUORVEL_INLINE I iand(I a, std::int64_t c) { return a & static_cast<I>(c); }
    static QUORVEL_INLINE I imul32(I a, I b) { return (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu); }
    static QUORVEL_INLINE D zip_lo(D a, D) { return a; }
    static QUORVEL_INLINE D zip_hi(D, D b) { return b; }
    static QUORVEL_INLINE D lookup(const double *table, I index) { return table[index & 15]; }
    template <int Degree, int Which>
    using Intervals = LookupIntervals<ScalarLanes, Degree>;
    static QUORVEL_INLINE D scale(D e, D n) { return scale_by_powers<ScalarLanes>(e, n); }
};

}  // namespace

#endif
