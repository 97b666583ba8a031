// Philox4x32 (philox.h) over the lane operations of lanes.h, one counter
// per 64-bit lane: the 32-bit words ride in the low halves of the lanes,
// where the even-lane multiply (imul32) takes them, so that the high and low
// halves of each 32 x 32-bit product are one shift and the lane itself.
// Integer arithmetic is exact, so every copy gives the reference's words.
// Include it inside a copy's target region, after philox.h (outside it:
// philox.h's inline functions must stay baseline code).
#ifndef QUORVEL_PHILOX_KERNEL_H
#define QUORVEL_PHILOX_KERNEL_H

#include "blocks.h"
#include "philox.h"

namespace {

// Regs registers of counters side by side, so that the multiplies of one
// wait on no other.
template <class V, int Regs>
struct PhiloxKernel {
    typedef typename V::I I;

    // The four words x of Regs registers of counters after rounds 1, 2, ...
    // (to kPhiloxRounds when Fixed, unrolled; else to rounds), under the
    // key's words k0 and k1. Only the low 32 bits of each lane of x count:
    // between rounds the high halves hold leftovers of the products, which
    // the multiplies ignore and the final words are masked of.
    template <bool Fixed>
    static QUORVEL_INLINE void rounds(I (*x)[Regs], std::uint32_t k0, std::uint32_t k1,
                                      int rounds) {
        const int n = Fixed ? quorvel::kPhiloxRounds : rounds;
        const I m0 = V::iset(quorvel::kPhiloxM0), m1 = V::iset(quorvel::kPhiloxM1);
#pragma GCC unroll 10
        for (int r = 1; r < n; r++) {
            const std::uint32_t r0 = k0 + static_cast<std::uint32_t>(r) * quorvel::kPhiloxW0;
            const std::uint32_t r1 = k1 + static_cast<std::uint32_t>(r) * quorvel::kPhiloxW1;
            const I key0 = V::iset(r0), key1 = V::iset(r1);
#pragma GCC unroll 8
            for (int g = 0; g < Regs; g++) {
                const I p0 = V::imul32(x[0][g], m0), p1 = V::imul32(x[2][g], m1);
                const I y0 = V::ixor3(V::template srl<32>(p1), x[1][g], key0);
                const I y2 = V::ixor3(V::template srl<32>(p0), x[3][g], key1);
                x[0][g] = y0;
                x[1][g] = p1;
                x[2][g] = y2;
                x[3][g] = p0;
            }
        }
    }

    // The 64-bit words of the stream's elements 2c, ..., 2c + 2 Regs kLanes -
    // 1 (counters c, c + 1, ...) under key, in order: register 2g holds the
    // first half of register g's counters' elements, 2g + 1 the second.
    template <bool Fixed>
    static QUORVEL_INLINE void stream_words(std::uint64_t key, std::uint64_t c, int n_rounds,
                                            const I &iota, I *u) {
        I x[4][Regs];
        const std::uint32_t k0 = static_cast<std::uint32_t>(key);
        const std::uint32_t k1 = static_cast<std::uint32_t>(key >> 32);
        // The first round of the counter (c0, c1, 0, 0), whose third word
        // makes a zero product: words c1 ^ k0, 0, hi(M0 c0) ^ k1, M0 c0.
        const I key0 = V::iset(k0), key1 = V::iset(k1), m0 = V::iset(quorvel::kPhiloxM0);
#pragma GCC unroll 8
        for (int g = 0; g < Regs; g++) {
            const I ctr = V::iadd(iota, static_cast<std::int64_t>(c + g * V::kLanes));
            const I p0 = V::imul32(ctr, m0);
            x[0][g] = V::ixor(V::template srl<32>(ctr), key0);
            x[1][g] = V::iset(0);
            x[2][g] = V::ixor(V::template srl<32>(p0), key1);
            x[3][g] = p0;
        }
        rounds<Fixed>(x, k0, k1, n_rounds);
#pragma GCC unroll 8
        for (int g = 0; g < Regs; g++) {
            // Element 2c takes words 0 and 1, element 2c + 1 words 2 and 3.
            const I even = V::ixor(V::iand(x[0][g], 0xFFFFFFFF), V::template sll<32>(x[1][g]));
            const I odd = V::ixor(V::iand(x[2][g], 0xFFFFFFFF), V::template sll<32>(x[3][g]));
            u[2 * g] = V::bits(V::zip_lo(V::from_bits(even), V::from_bits(odd)));
            u[2 * g + 1] = V::bits(V::zip_hi(V::from_bits(even), V::from_bits(odd)));
        }
    }
};

}  // namespace

#endif
