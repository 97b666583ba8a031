// A fused multiply-add rounded once, in integer arithmetic: a * b + c to the
// nearest double, ties to even, for every input, subnormal operands and
// results, overflow and the signs of zeros included. The portable form of
// the kernel uses it (through portable_fma, portable_fma.cpp) on processors
// without the instruction, rather than the C library's fma: mingw-w64's
// disagrees with the instruction on about a fifth of random triples, which
// would give Windows other bits, and glibc's is exact but slow there.
//
// The product of the two 53-bit significands is exact in 128 bits; c is
// aligned to it, bits shifted out past the lowest kept position folded into
// one sticky bit, the two added or subtracted, and the sum rounded once to
// the precision of its binade (fewer bits among the subnormals). Nothing
// here depends on the rounding mode or on the platform's libm, so that it
// gives the same bits everywhere; tools/fma-check.cpp compares it with the
// instruction on many millions of triples.
#ifndef QUORVEL_EXACT_FMA_H
#define QUORVEL_EXACT_FMA_H

#include <cstdint>
#include <cstring>

// In an anonymous namespace, as pnorm_kernel.h: a file that includes this
// inside a target region gets a copy of its own.
namespace quorvel_exact_fma {
namespace {

typedef std::uint64_t u64;

inline u64 bits_of(double x) {
    u64 b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double double_of(u64 b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// An unsigned 128-bit integer as two halves, so that 32-bit platforms need
// no compiler extension.
struct U128 {
    u64 hi, lo;
};

// QUORVEL_FMA_NO_INT128 forces the portable product, for tools/fma-check.cpp.
inline U128 mul_64x64(u64 a, u64 b) {
#if defined(__SIZEOF_INT128__) && !defined(QUORVEL_FMA_NO_INT128)
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {static_cast<u64>(p >> 64), static_cast<u64>(p)};
#else
    const u64 a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const u64 mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
#endif
}

inline int leading_zeros_64(u64 x) { return __builtin_clzll(x); }  // x != 0

inline int top_bit(U128 x) {  // x != 0
    return x.hi ? 127 - leading_zeros_64(x.hi) : 63 - leading_zeros_64(x.lo);
}

inline bool less(U128 a, U128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

inline U128 add(U128 a, U128 b) {
    const u64 lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo), lo};
}

inline U128 sub(U128 a, U128 b) {  // a >= b
    return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo};
}

inline U128 shift_left(U128 x, int d) {  // 0 <= d < 128
    if (d == 0) return x;
    if (d >= 64) return {x.lo << (d - 64), 0};
    return {(x.hi << d) | (x.lo >> (64 - d)), x.lo << d};
}

inline U128 shift_right(U128 x, int d) {  // 0 <= d < 128
    if (d == 0) return x;
    if (d >= 64) return {0, x.hi >> (d - 64)};
    return {x.hi >> d, (x.lo >> d) | (x.hi << (64 - d))};
}

// x >> d with every bit shifted out folded into the lowest bit (sticky), for
// any d >= 0.
inline U128 shift_right_sticky(U128 x, int d) {
    if (d == 0) return x;
    if (d >= 128) return {0, (x.hi | x.lo) != 0};
    const U128 kept = shift_right(x, d);
    const U128 back = shift_left(kept, d);
    const bool lost = back.hi != x.hi || back.lo != x.lo;
    return {kept.hi, kept.lo | lost};
}

// The significand of a finite nonzero double as a whole number in
// [2^52, 2^53) and the power of two it is scaled by.
inline u64 significand(u64 b, int *exponent) {
    const int biased = static_cast<int>((b >> 52) & 0x7FF);
    u64 m = b & ((UINT64_C(1) << 52) - 1);
    if (biased == 0) {  // subnormal: m > 0, normalized here
        const int s = leading_zeros_64(m) - 11;
        *exponent = -1074 - s;
        return m << s;
    }
    *exponent = biased - 1075;
    return m | (UINT64_C(1) << 52);
}

// fma_rounded_once for every input, with integers: slow, for the few
// triples that fma_rounded_once does not take in floating point.
__attribute__((noinline)) double fma_by_integers(double a, double b, double c) {
    const u64 ba = bits_of(a), bb = bits_of(b), bc = bits_of(c);
    const u64 exp_mask = UINT64_C(0x7FF) << 52;
    // Infinite or NaN factors, and zero factors: the plain expression is
    // exact or gives IEEE's special result.
    if ((ba & exp_mask) == exp_mask || (bb & exp_mask) == exp_mask) return a * b + c;
    if ((bc & exp_mask) == exp_mask) return c;  // a * b is finite
    if ((ba << 1) == 0 || (bb << 1) == 0) return a * b + c;
    // c = 0: the product rounded once, with its own sign even if it rounds
    // to zero.
    if ((bc << 1) == 0) return a * b;

    int ea, eb, ec;
    const u64 ma = significand(ba, &ea), mb = significand(bb, &eb), mc = significand(bc, &ec);
    // Both terms with their top bit at 124 or 125 (the product of two
    // numbers in [2^52, 2^53) is in [2^104, 2^106)), leaving room for a
    // carry, and at least 70 bits below the 53 kept whatever cancels.
    const U128 p = mul_64x64(ma, mb);
    U128 x = shift_left(p, 20);
    int ex = ea + eb - 20;
    U128 y = {mc << 8, 0};
    int ey = ec - 72;
    // Align the smaller term to the larger. Bits are lost only when the
    // larger term dominates, and then the sum keeps its top bit at 123 or
    // above, so the sticky bit is far below the rounding position.
    int e;
    if (ex >= ey) {
        y = shift_right_sticky(y, ex - ey);
        e = ex;
    } else {
        x = shift_right_sticky(x, ey - ex);
        e = ey;
    }
    const u64 sign_p = (ba ^ bb) >> 63, sign_c = bc >> 63;
    u64 sign;
    U128 s;
    if (sign_p == sign_c) {
        s = add(x, y);
        sign = sign_p;
    } else if (less(x, y)) {
        s = sub(y, x);
        sign = sign_c;
    } else {
        s = sub(x, y);
        sign = sign_p;
    }
    if (s.hi == 0 && s.lo == 0) return 0.0;  // exact cancellation: +0

    // s * 2^e, its top bit at 2^top: keep 53 bits, or down to 2^-1074.
    const int t = top_bit(s);
    const int top = t + e;
    if (top > 1023) return double_of((sign << 63) | exp_mask);
    const bool normal = top >= -1022;
    const int shift = normal ? t - 52 : -1074 - e;
    u64 q;
    if (shift <= 0) {
        q = shift_left(s, -shift).lo;  // exact
    } else if (shift >= 128) {
        q = 0;  // below half the smallest subnormal (s < 2^127)
    } else {
        const U128 kept = shift_right(s, shift);
        const U128 rest = sub(s, shift_left(kept, shift));
        const U128 half = shift_left(U128{0, 1}, shift - 1);
        q = kept.lo;
        const bool above = less(half, rest);
        const bool tie = rest.hi == half.hi && rest.lo == half.lo;
        q += above || (tie && (q & 1));
    }
    // A normal q in [2^52, 2^53] adds its leading bit to the exponent field
    // (a carry to 2^53 moves to the next binade, or to infinity); a
    // subnormal q is the bits themselves (a carry to 2^52 is the smallest
    // normal number).
    const u64 magnitude = normal ? (static_cast<u64>(top + 1022) << 52) + q : q;
    return double_of((sign << 63) | magnitude);
}

// Whether 2^-900 <= |x| < 2^900: the bits with the sign shifted out
// against those of 2^-900 and 2^900 shifted alike.
inline bool moderate(double x) {
    const u64 low = UINT64_C(0x07B) << 53, high = UINT64_C(0x783) << 53;
    return (bits_of(x) << 1) - low < high - low;
}

// x = hi + lo exactly, hi holding the top 26 bits of x and lo the rest
// (Veltkamp's split, exact for |x| below 2^995).
inline void split(double x, double *hi, double *lo) {
    const double t = x * 134217729.0;  // 2^27 + 1
    *hi = t - (t - x);
    *lo = x - *hi;
}

// Nearly every triple in the kernel, where a, b, c and the product are far
// from underflow and overflow (2^-900 to 2^900), takes floating-point
// operations without a branch (Boldo and Melquiond, "Emulation of FMA and
// correctly rounded sums: proved algorithms using rounding to odd", IEEE
// Transactions on Computers 57, 2008):
// - the product exactly as ph + pl (Dekker's product of the split halves);
// - c + ph exactly as th + tl (Knuth's two-sum);
// - v = tl + pl rounded to odd (the neighbour with an odd last bit where
//   the sum is not a double), from the sum rounded to nearest and its
//   error, by two-sum again: v keeps the information that the exact sum
//   lies strictly between two doubles;
// - th + v rounded to nearest, which is then a b + c rounded once.
// Every partial result is then far above the subnormals, as the proof
// requires. The rest go to fma_by_integers.
inline double fma_rounded_once(double a, double b, double c) {
    const double ph = a * b;
    if (!(moderate(ph) && moderate(a) && moderate(b) && moderate(c))) {
        return fma_by_integers(a, b, c);
    }
    double ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    const double pl = ((ah * bh - ph) + ah * bl + al * bh) + al * bl;
    const double th = c + ph;
    const double tz = th - c;
    const double tl = (c - (th - tz)) + (ph - tz);
    const double s = tl + pl;
    const double sz = s - tl;
    const double se = (tl - (s - sz)) + (pl - sz);
    // Rounded to odd, where inexact: towards zero (one ulp down where the
    // error has the other sign), then the last bit set.
    const u64 sb = bits_of(s), inexact = se != 0.0;
    const double v = double_of((sb - (inexact & ((sb ^ bits_of(se)) >> 63))) | inexact);
    return th + v;
}

}  // namespace
}  // namespace quorvel_exact_fma

// a * b + c rounded once: the processor's instruction where it has one (as
// glibc's fma does), fma_rounded_once otherwise, chosen when the library is
// loaded (portable_fma.cpp). Both round once, so the choice changes the speed
// alone. QUORVEL_FMA_SOFTWARE makes it fma_rounded_once everywhere, as on a
// processor without the instruction.
extern double (*const portable_fma)(double a, double b, double c);

#endif
