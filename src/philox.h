// Philox4x32 (Salmon, Moraes, Dror and Shaw, "Parallel random numbers: as
// easy as 1, 2, 3", SC11) in plain scalar integers, and the map from one of
// its 64-bit words to the probability that the random normals invert. This
// is the reference: the known-answer vectors are checked against it, and the
// kernels' lane form (philox_kernel.h) against it in turn
// (tools/kernel-driver.cpp rnorm-check). Nothing here knows R.
#ifndef QUORVEL_PHILOX_H
#define QUORVEL_PHILOX_H

#include <cstdint>

namespace quorvel {

// The round's multipliers and the key's increments (the Weyl sequence of
// the golden ratio and of sqrt(3) - 1), as the authors give them.
const std::uint32_t kPhiloxM0 = 0xD2511F53u;
const std::uint32_t kPhiloxM1 = 0xCD9E8D57u;
const std::uint32_t kPhiloxW0 = 0x9E3779B9u;
const std::uint32_t kPhiloxW1 = 0xBB67AE85u;

// The rounds that the authors recommend, and that the stream uses.
const int kPhiloxRounds = 10;

// ctr = Philox4x32-rounds(ctr, key), in place. Round r uses the key plus r
// times the increments.
inline void philox4x32(std::uint32_t ctr[4], const std::uint32_t key[2], int rounds) {
    std::uint32_t k0 = key[0], k1 = key[1];
    for (int r = 0; r < rounds; r++) {
        if (r > 0) {
            k0 += kPhiloxW0;
            k1 += kPhiloxW1;
        }
        const std::uint64_t p0 = static_cast<std::uint64_t>(kPhiloxM0) * ctr[0];
        const std::uint64_t p1 = static_cast<std::uint64_t>(kPhiloxM1) * ctr[2];
        const std::uint32_t hi0 = static_cast<std::uint32_t>(p0 >> 32), lo0 = static_cast<std::uint32_t>(p0);
        const std::uint32_t hi1 = static_cast<std::uint32_t>(p1 >> 32), lo1 = static_cast<std::uint32_t>(p1);
        const std::uint32_t x1 = ctr[1], x3 = ctr[3];
        ctr[0] = hi1 ^ x1 ^ k0;
        ctr[1] = lo1;
        ctr[2] = hi0 ^ x3 ^ k1;
        ctr[3] = lo0;
    }
}

// The 64-bit word of element i of key's stream: counter floor(i / 2) as
// its two low words (the high two are 0), the first two output words (low
// word first) for even i, the last two for odd i.
inline std::uint64_t philox_stream_word(std::uint64_t key, std::uint64_t i, int rounds) {
    const std::uint64_t c = i >> 1;
    std::uint32_t ctr[4] = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c >> 32), 0, 0};
    const std::uint32_t k[2] = {static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)};
    philox4x32(ctr, k, rounds);
    const int w = (i & 1) ? 2 : 0;
    return static_cast<std::uint64_t>(ctr[w]) | (static_cast<std::uint64_t>(ctr[w + 1]) << 32);
}

// The probability of a word u whose quantile is the normal's magnitude:
// with m = u mod 2^63, p = (m + 1/2) 2^-64, rounded once, in [2^-65, 1/2].
// Both terms below are exact doubles (hi < 2^31, lo + 1/2 < 2^33), so the
// sum is the one rounding. The top bit of u is the normal's sign.
inline double philox_word_p(std::uint64_t u) {
    const std::uint32_t hi = static_cast<std::uint32_t>(u >> 32) & 0x7FFFFFFFu;
    const std::uint32_t lo = static_cast<std::uint32_t>(u);
    return static_cast<double>(hi) * 0x1p-32 + (static_cast<double>(lo) + 0.5) * 0x1p-64;
}

inline bool philox_word_negative(std::uint64_t u) { return (u >> 63) == 0; }

}  // namespace quorvel

#endif
