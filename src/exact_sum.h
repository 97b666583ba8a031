// An exact sum of doubles, rounded once: the accumulator behind the package's
// log-likelihood sums. Integer addition is exact and its order does not
// matter, so the result is the correctly rounded sum of the terms whatever
// the threads, the chunks, the processor path or a split of the data over
// several processes; nothing here depends on R.
//
// The value is held as 67 signed 64-bit digits of 32 bits each, digit k
// weighing 2^(32 k - 1074): every finite double is a 53-bit integer times
// 2^(p - 1074), 0 <= p <= 2045, so it falls into two neighbouring digits.
// A digit takes at most 2^52 per term, so about 2^11 terms fit before a
// digit could overflow; carries are propagated every kCarryEvery terms.
//
// Adding a term this way costs a dozen integer operations and two
// read-modify-writes of memory, and neighbouring terms hit the same digits.
// A tile of terms (a few hundred, in the first-level cache) goes a faster
// way first: with sigma a power of two above the tile's largest term times
// twice its length, q = (sigma + t) - sigma and r = t - q split each term t
// exactly into a multiple q of ulp(sigma) / 2 and a remainder r below it,
// and the sum of the q's is exact in doubles (Rump, Ogita and Oishi's
// extraction). Terms of a likelihood span a few binary orders, and a tile
// whose terms lie within the last tile's range is split in one pass into
// q's, counted as integers, and r's whose lane sums are exact
// (add_tile_at_once); a short sum's one tile is rounded from those two
// parts without reaching the digits at all; any other
// tile goes level by level, each level taking about 43 bits of the terms
// and giving one double to add to the digits, and whatever remains after a
// few levels is added term by term. Either way the digits are the same.
#ifndef QUORVEL_EXACT_SUM_H
#define QUORVEL_EXACT_SUM_H

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dispatch.h"
#include "lanes.h"

namespace quorvel {

// The one-pass split of a tile (ExactSum::add_tile_at_once) over the
// processor's vectors: with sigma 1.5 times a power of two, each term t
// within a 256th of it is split into q = (sigma + t) - sigma and r = t - q.
// sigma + t stays in sigma's binade, so q counts whole units of that
// binade's last place, and the difference of the bits of sigma + t and of
// sigma is that count: the q's are added as integers (exact, and off the
// floating-point adders, which the r's and the range keep busy). The r's are
// added in lanes, two vectors per step, then into four groups (group g the
// lanes of vector g / 2, half g % 2), each holding a quarter of the terms of
// the vector loop, and the last few terms make a fifth group. Any sum of at
// most a quarter of a tile's r's is exact where the tile passes
// add_tile_at_once's tests, so the groups are the same exact values on
// every path: the lanes' width changes the time alone. Also the largest and
// smallest magnitude, compared in lanes of VR: as doubles, or as the
// integers of their bits where the processor compares those in one
// instruction (AVX-512; the same order for magnitudes that are not NaN,
// and a NaN fails the tile either way through its r).
struct TilePass {
    std::int64_t q_units;
    double r[5];
    double most, least;
};

// The terms of a stored tile, a vector at a time. A term source whose
// finite terms are all negative and at least kLeast in magnitude sets
// kNegative: the pass then finds the largest magnitude as the least term
// (one comparison per vector, no magnitudes) and reports kLeast as the
// smallest, a bound below it, which the tile's tests take as they take
// the smallest (a term that is not finite fails the tile through its r).
template <class VD>
struct StoredTerms {
    static const bool kNegative = false;
    static constexpr double kLeast = 0;
    __attribute__((always_inline)) void operator()(const double *p, VD &v) const {
        std::memcpy(&v, p, sizeof v);
    }
};

// VU holds the q's lanes, unsigned because they wrap. term(p, v) sets v to
// the vector of terms t[p - t, p - t + lanes): the stored tile's, or terms
// worked out from their arguments in registers (normal_sums.cpp), which
// saves the tile's store and reload; the scalar loop at the end, for tiles
// shorter than a vector, reads t itself, so a term source other than the
// stored tile takes no such tile.
template <class VD, class VI, class VU, class VR, bool kFused = false,
          class Terms = StoredTerms<VD>>
__attribute__((always_inline)) inline void tile_pass_lanes(const double *t, int n, double sigma,
                                                            TilePass &s, Terms term = Terms()) {
    const int lanes = (int) (sizeof(VD) / sizeof(double));
    std::int64_t sigma_bits;
    std::memcpy(&sigma_bits, &sigma, sizeof sigma_bits);
    VD sig, zero;
    VI magnitude, izero, ihuge;
    for (int k = 0; k < lanes; k++) {
        sig[k] = sigma;
        zero[k] = 0;
        izero[k] = 0;
        ihuge[k] = INT64_C(0x7FF0000000000000);  // +Inf
        magnitude[k] = INT64_MAX;
    }
    VD r0 = zero, r1 = zero;
    VU q0, q1;
    std::memcpy(&q0, &izero, sizeof q0);
    std::memcpy(&q1, &izero, sizeof q1);
    VR most, least;
    std::memcpy(&most, &izero, sizeof most);
    std::memcpy(&least, &ihuge, sizeof least);
    VD lowest = zero;
    int i = 0;
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        VD t0, t1;
        term(t + i, t0);
        term(t + i + lanes, t1);
        if constexpr (Terms::kNegative) {
            const VD lo = t0 < t1 ? t0 : t1;
            lowest = lo < lowest ? lo : lowest;
        } else {
            VI b0, b1;
            std::memcpy(&b0, &t0, sizeof b0);
            std::memcpy(&b1, &t1, sizeof b1);
            b0 &= magnitude;
            b1 &= magnitude;
            VR a0, a1;
            std::memcpy(&a0, &b0, sizeof a0);
            std::memcpy(&a1, &b1, sizeof a1);
            const VR hi = a0 > a1 ? a0 : a1, lo = a0 < a1 ? a0 : a1;
            most = hi > most ? hi : most;
            least = lo < least ? lo : least;
        }
        const VD u0 = sig + t0, u1 = sig + t1;
        VU c0, c1;
        std::memcpy(&c0, &u0, sizeof c0);
        std::memcpy(&c1, &u1, sizeof c1);
        // The bits of sigma are taken off once at the end; the lanes wrap
        // modulo 2^64 meanwhile, which the total undoes.
        q0 += c0;
        q1 += c1;
#if defined(QUORVEL_X86_PATHS) && !defined(__clang__)
        if constexpr (kFused) {
            // With AVX2 the additions' two units are the pass's
            // bottleneck: half of them go to the multiply-add units as
            // x 1 + y, the same rounded sums. (Clang checks the operands
            // against the template's own target, without AVX, so it keeps
            // to the operators.)
            VD p0 = -sig, p1 = -sig, one;
            for (int k = 0; k < lanes; k++) one[k] = 1;
            __asm__("vfmadd231pd %[u0], %[one], %[p0]\n\t"
                    "vfmadd231pd %[u1], %[one], %[p1]"
                    : [p0] "+x"(p0), [p1] "+x"(p1)
                    : [u0] "x"(u0), [u1] "x"(u1), [one] "x"(one));
            const VD x0 = t0 - p0, x1 = t1 - p1;
            __asm__("vfmadd231pd %[x0], %[one], %[r0]\n\t"
                    "vfmadd231pd %[x1], %[one], %[r1]"
                    : [r0] "+x"(r0), [r1] "+x"(r1)
                    : [x0] "x"(x0), [x1] "x"(x1), [one] "x"(one));
            continue;
        }
#endif
        r0 += t0 - (u0 - sig);
        r1 += t1 - (u1 - sig);
    }
    // The last terms, fewer than two vectors: one vector of them, then the
    // last lanes' worth read as a whole vector that ends at the tile's end,
    // whose lanes already counted are kept out of the q's and the r's (they
    // are the tile's own terms, so the range may take them again). Their
    // r's make the fifth group.
    VD r4 = zero;
    VU q4;
    std::memcpy(&q4, &izero, sizeof q4);
    int tail = i;
    if (n >= lanes) {
        for (int pass = 0; pass < 2 && tail < n; pass++) {
            const int at = tail + lanes <= n ? tail : n - lanes;
            VD tv;
            term(t + at, tv);
            VI keep;  // every bit set in the lanes not yet counted
            for (int k = 0; k < lanes; k++) keep[k] = at + k >= tail ? -1 : 0;
            if constexpr (Terms::kNegative) {
                lowest = tv < lowest ? tv : lowest;
            } else {
                VI b;
                std::memcpy(&b, &tv, sizeof b);
                b &= magnitude;
                VR a;
                std::memcpy(&a, &b, sizeof a);
                most = a > most ? a : most;
                least = a < least ? a : least;
            }
            const VD u = sig + tv;
            const VD rv = tv - (u - sig);
            VI cb, rb;
            std::memcpy(&cb, &u, sizeof cb);
            std::memcpy(&rb, &rv, sizeof rb);
            cb &= keep;
            rb &= keep;
            VU cu;
            VD rk;
            std::memcpy(&cu, &cb, sizeof cu);
            std::memcpy(&rk, &rb, sizeof rk);
            q4 += cu;
            r4 += rk;
            tail = at + lanes;
        }
    }
    // Magnitudes' bits are below 2^63: compared as signed integers.
    std::int64_t mt = 0, lt = INT64_C(0x7FF0000000000000);
    std::uint64_t qsum = 0;
    VI mi, li;
    std::memcpy(&mi, &most, sizeof mi);
    std::memcpy(&li, &least, sizeof li);
    const VU qv = q0 + q1 + q4;
    double g[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < lanes; k++) {
        mt = mi[k] > mt ? mi[k] : mt;
        lt = li[k] < lt ? li[k] : lt;
        qsum += qv[k];
        g[4] += r4[k];
    }
    // Any order of a group's additions gives its exact sum.
    for (int k = 0; k < lanes / 2; k++) {
        g[0] += r0[k];
        g[1] += r0[k + lanes / 2];
        g[2] += r1[k];
        g[3] += r1[k + lanes / 2];
    }
    for (int k = 0; k < 5; k++) s.r[k] = g[k];
    if constexpr (Terms::kNegative) {
        double low = 0;
        for (int k = 0; k < lanes; k++) low = lowest[k] < low ? lowest[k] : low;
        const double least_bound = Terms::kLeast, most_magnitude = -low;
        std::memcpy(&mt, &most_magnitude, sizeof mt);
        std::memcpy(&lt, &least_bound, sizeof lt);
    }
    for (i = tail; i < n; i++) {
        std::int64_t b;
        std::uint64_t c;
        std::memcpy(&b, t + i, sizeof b);
        b &= INT64_MAX;
        mt = b > mt ? b : mt;
        lt = b < lt ? b : lt;
        const double u = sigma + t[i];
        std::memcpy(&c, &u, sizeof c);
        qsum += c;
        s.r[4] += t[i] - (u - sigma);
    }
    s.q_units = (std::int64_t) (qsum - (std::uint64_t) n * (std::uint64_t) sigma_bits);
    std::memcpy(&s.most, &mt, sizeof mt);
    std::memcpy(&s.least, &lt, sizeof lt);
}

// The shortest tile that the wider vectors take.
const int kWideTileMin = 64;

typedef double ExactV2d __attribute__((vector_size(16)));
typedef std::int64_t ExactV2i __attribute__((vector_size(16)));
typedef std::uint64_t ExactV2u __attribute__((vector_size(16)));

#ifdef QUORVEL_X86_PATHS
// The same pass compiled for the wider vectors, chosen by the path of the
// kernels (dispatch.h), so that a build capped at a width keeps to it.
typedef double ExactV4d __attribute__((vector_size(32)));
typedef std::int64_t ExactV4i __attribute__((vector_size(32)));
typedef std::uint64_t ExactV4u __attribute__((vector_size(32)));
typedef double ExactV8d __attribute__((vector_size(64)));
typedef std::int64_t ExactV8i __attribute__((vector_size(64)));
typedef std::uint64_t ExactV8u __attribute__((vector_size(64)));

// The AVX2 path is taken only where the processor has FMA (dispatch.cpp).
__attribute__((target("avx2,fma"))) inline void tile_pass_avx2(const double *t, int n,
                                                               double sigma, TilePass &s) {
    tile_pass_lanes<ExactV4d, ExactV4i, ExactV4u, ExactV4d, true>(t, n, sigma, s);
}

__attribute__((target("avx512f"))) inline void tile_pass_avx512(const double *t, int n,
                                                                double sigma, TilePass &s) {
    tile_pass_lanes<ExactV8d, ExactV8i, ExactV8u, ExactV8i>(t, n, sigma, s);
}
#endif

inline void tile_pass(const double *t, int n, double sigma, TilePass &s) {
#ifdef QUORVEL_X86_PATHS
    // A short tile keeps to the two-lane form, whose lanes are the fewest
    // to add up at the end.
    if (n >= kWideTileMin) switch (kernels_for_this_cpu().path) {
        case kPathAvx512: tile_pass_avx512(t, n, sigma, s); return;
        case kPathAvx2: tile_pass_avx2(t, n, sigma, s); return;
        default: break;
    }
#endif
    tile_pass_lanes<ExactV2d, ExactV2i, ExactV2u, ExactV2d>(t, n, sigma, s);
}

// The state of a sum's special terms, combined by OR; the sum's value is
// then, in R's sum()'s precedence: NA if any term was NA, else NaN if any
// was another NaN or both infinities occurred, else the infinity that
// occurred, else the rounded sum of the finite terms (which may overflow to
// an infinity, as R's sum() gives).
enum ExactSumFlag : unsigned {
    kSumHasNa = 1,
    kSumHasNan = 2,
    kSumHasPosInf = 4,
    kSumHasNegInf = 8
};

// R's NA is a NaN whose low word is 1954.
inline bool is_r_na_bits(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return std::isnan(x) && (bits & 0xFFFFFFFFu) == 1954;
}

class ExactSum {
public:
    static const int kDigits = 67;
    static const int kDigitBits = 32;
    // Digit k weighs 2^(32 k + kDigitOffset).
    static const int kDigitOffset = -1074;

    ExactSum() { clear(); }

    // Empties the sum. The digits are zeroed as they are first reached
    // (reach()), all of them only where all are read (ready()), so that a
    // short sum does not pay for the whole accumulator.
    void clear() {
        low_ = kDigits;
        high_ = -1;
        pending_ = 0;
        flags_ = 0;
        hint_ = kNoHint;
        two_bands_ = false;
        zeroed_ = false;
        held_ = false;
        held_q_ = held_r_ = 0;
    }

    unsigned flags() const { return flags_; }
    void add_flags(unsigned f) { flags_ |= f; }
    // The digits, as carry() leaves them: read them after carry().
    const std::int64_t *digits() const { return digit_; }

    // Adds any double: a finite one exactly, a special one as a flag.
    void add(double t) {
        if (!std::isfinite(t)) {
            add_special(t);
            return;
        }
        add_finite(t);
    }

    // Adds a finite double exactly.
    void add_finite(double t) {
        if (__builtin_expect(held_, 0)) spill();
        std::uint64_t bits;
        std::memcpy(&bits, &t, sizeof bits);
        const int biased = (int) ((bits >> 52) & 0x7FF);
        std::int64_t m = (std::int64_t) (bits & ((UINT64_C(1) << 52) - 1));
        if (biased == 0) {
            if (m == 0) return;
        } else {
            m |= (std::int64_t) 1 << 52;
        }
        // t = m 2^(p - 1074), p = max(biased, 1) - 1.
        const int p = biased == 0 ? 0 : biased - 1;
        const int k = p >> 5, s = p & 31;
        std::int64_t low = (std::int64_t) (((std::uint64_t) m << s) & 0xFFFFFFFFu);
        std::int64_t high = (std::int64_t) ((std::uint64_t) m >> (kDigitBits - s));
        if (bits >> 63) {
            low = -low;
            high = -high;
        }
        if (!zeroed_) reach(k, k + 1);
        digit_[k] += low;
        digit_[k + 1] += high;
        low_ = k < low_ ? k : low_;
        high_ = k + 1 > high_ ? k + 1 : high_;
        if (++pending_ >= kCarryEvery) carry();
    }

    // Adds n <= kTileMax terms exactly in one pass where the last tile's
    // range allows it (one band, as add_tile_at_once()): pass(sigma, s) is
    // tile_pass() of the terms, which the caller works out on the way (a
    // term source of tile_pass_lanes()). Returns false, with nothing added,
    // where the terms must go the general way instead (the first tile, a
    // tile after one that needed two bands, or one that fails the pass's
    // tests): the caller then stores the terms and calls add_tile(). The
    // first tile takes its bound from guess, the caller's estimate of its
    // largest term's magnitude, with add_tile()'s room to spare.
    template <class Pass>
    bool add_in_one_pass(int n, Pass pass, double guess) {
        if (two_bands_ || n < kWideTileMin) return false;
        const bool first = hint_ == kNoHint;
        if (first) {
            if (!(guess > 0 && guess <= DBL_MAX)) return false;
            hint_ = exponent_above(guess) + kGuessRoom;
        }
        const int h = hint_;
        if (h + kLaneBits + 1 > DBL_MAX_EXP - 1 || h + kLaneBits + 1 - 53 < DBL_MIN_EXP - 1 ||
            h - kSpan < DBL_MIN_EXP - 1) {
            if (first) hint_ = kNoHint;
            return false;
        }
        TilePass s;
        pass(1.5 * power_of_two(h + kLaneBits + 1), s);
        if (add_passed(s, n, nullptr)) return true;
        if (first) hint_ = kNoHint;
        return false;
    }

    // Adds t[0, n), n <= kTileMax, exactly. t is used as scratch.
    void add_tile(double *t, int n) {
        if (hint_ == kNoHint && n > 0) {
            // The first tile: the hint guessed from the largest of four of
            // its terms (the first, the last and two between), with room to
            // spare, so that a tile of a likelihood's terms goes in one
            // pass, as the tiles after it do; a tile that does not fit the
            // guess goes on below, untouched. (A NaN among them fails the
            // guess, as it would fail the pass.)
            const double a0 = std::fabs(t[0]), a1 = std::fabs(t[n / 3]);
            const double a2 = std::fabs(t[2 * n / 3]), a3 = std::fabs(t[n - 1]);
            const double m01 = a0 > a1 ? a0 : a1, m23 = a2 > a3 ? a2 : a3;
            const double first = std::isnan(a0 + a1 + a2 + a3) ? a0 + a1 + a2 + a3
                                                                : (m01 > m23 ? m01 : m23);
            if (first > 0 && first <= DBL_MAX) {
                hint_ = exponent_above(first) + kGuessRoom;
                if (add_tile_one_pass(t, n)) return;
                hint_ = kNoHint;
            }
        }
        if (hint_ != kNoHint) {
            // One band while the tiles allow it, two after a tile that
            // needed them (terms that reach far below the largest, such as
            // the log probabilities of a probit model's well-fitted points).
            if (two_bands_ ? add_tile_two_bands(t, n) : add_tile_one_pass(t, n)) {
                return;
            }
        }
        two_bands_ = false;
        double most = largest(t, n);
        if (most < 0) {
            for (int i = 0; i < n; i++) add(t[i]);
            return;
        }
        if (hint_ == kNoHint && most > 0) {
            // The first tile: its own largest term sets the hint, and the
            // one-pass split is tried before the levels, so that a short sum
            // reads its terms twice rather than once per level.
            note_largest(most);
            if (add_tile_at_once(t, n) || add_tile_two_bands(t, n)) return;
            two_bands_ = false;
        }
        note_largest(most);
        for (int level = 0; level < kMaxLevels && most != 0; level++) {
            const int e = exponent_above(most);  // most < 2^e
            // sigma = 2^(e + kTileBits + 1) must be a double, and its half
            // ulp a normal one, for the split to be exact.
            if (e + kTileBits + 1 > DBL_MAX_EXP - 1 || e + kTileBits + 1 - 53 < DBL_MIN_EXP - 1) {
                break;
            }
            most = extract_level(t, n, power_of_two(e + kTileBits + 1));
        }
        if (most != 0) {
            for (int i = 0; i < n; i++) {
                if (t[i] != 0) add_finite(t[i]);
            }
        }
    }

    // Propagates carries so that digits 0 to kDigits - 2 lie in [0, 2^32)
    // and the top one holds the sign; the value is unchanged.
    void carry() {
        ready();
        for (int k = 0; k < kDigits - 1; k++) {
            const std::int64_t c = digit_[k] >> kDigitBits;  // floor division
            digit_[k] -= c * ((std::int64_t) 1 << kDigitBits);
            digit_[k + 1] += c;
        }
        pending_ = 0;
        // A negative value's carries reach the top digit.
        if (high_ >= 0) high_ = kDigits - 1;
    }

    // Adds digits as carry() leaves them (another sum's, or a partial's),
    // with their flags.
    void add_digits(const std::int64_t *d, unsigned f) {
        ready();
        for (int k = 0; k < kDigits; k++) {
            digit_[k] += d[k];
            if (d[k] != 0) {
                low_ = k < low_ ? k : low_;
                high_ = k > high_ ? k : high_;
            }
        }
        flags_ |= f;
        // Each digit took less than 2^32 (the top one far less).
        pending_ += 1;
        if (pending_ >= kCarryEvery) carry();
    }

    // The value, correctly rounded to the nearest double (ties to even), in
    // R's sum()'s precedence of the special terms. NA and NaN are given by
    // the caller, so that the bits are R's.
    double round(double na, double nan) {
        if (flags_ & kSumHasNa) return na;
        if (flags_ & kSumHasNan) return nan;
        if ((flags_ & kSumHasPosInf) && (flags_ & kSumHasNegInf)) return nan;
        if (flags_ & kSumHasPosInf) return HUGE_VAL;
        if (flags_ & kSumHasNegInf) return -HUGE_VAL;
        // A short sum held as two exact doubles (add_tile_at_once) and
        // nothing else: their double sum is the correctly rounded one.
        if (held_) return held_q_ + held_r_;
        return round_finite();
    }

    // round() of the finite digits as the full carry and magnitude() would
    // give it, kept for the checks of round_finite() (tools/kernel-driver.cpp).
    double round_by_magnitude() {
        std::int64_t mag[kDigits];
        const bool negative = magnitude(mag);
        int top = kDigits - 1;
        while (top >= 0 && mag[top] == 0) top--;
        if (top < 0) return 0.0;
        // The top digit may exceed 32 bits only in the last place, and only
        // for sums far beyond the doubles.
        if (top == kDigits - 1) return negative ? -HUGE_VAL : HUGE_VAL;
        int lead = 0;  // the position of the leading bit, counted from 2^-1074
        for (int b = kDigitBits - 1; b >= 0; b--) {
            if ((mag[top] >> b) & 1) {
                lead = kDigitBits * top + b;
                break;
            }
        }
        const int ulp = lead - 52 > 0 ? lead - 52 : 0;
        std::uint64_t mant = 0;
        for (int b = lead; b >= ulp; b--) mant = (mant << 1) | bit(mag, b);
        if (ulp > 0 && bit(mag, ulp - 1)) {
            // Round up above the half-way point, and at it to even.
            if (any_below(mag, ulp - 1) || (mant & 1)) mant++;
        }
        const double v = std::ldexp((double) mant, ulp + kDigitOffset);
        return negative ? -v : v;
    }

    // The digits of the value's magnitude, each in [0, 2^32) (the top one
    // may be larger only far beyond the doubles), and whether the value is
    // negative. Carries first.
    bool magnitude(std::int64_t *mag) {
        carry();
        const bool negative = digit_[kDigits - 1] < 0;
        for (int k = 0; k < kDigits; k++) mag[k] = negative ? -digit_[k] : digit_[k];
        for (int k = 0; k < kDigits - 1; k++) {
            const std::int64_t c = mag[k] >> kDigitBits;
            mag[k] -= c * ((std::int64_t) 1 << kDigitBits);
            mag[k + 1] += c;
        }
        return negative;
    }

    // Most terms per tile for add_tile's fast split: the sum of a tile's
    // parts at one level must stay below sigma.
    static const int kTileBits = 9;
    static const int kTileMax = 1 << kTileBits;

private:
    static const int kCarryEvery = 1000;
    static const int kMaxLevels = 4;

    // A tile's terms split at a grid fixed in advance: 2^kHintBound above
    // the hint's bound, with lanes of kLaneTerms terms at most. See
    // add_tile_at_once().
    static const int kNoHint = -100000;
    // The first tile's guessed hint: 2^4 above its first term.
    static const int kGuessRoom = 4;
    static const int kLaneTerms = kTileMax / 4;
    static const int kLaneBits = kTileBits - 2;
    static const int kSpan = 52 - kLaneBits - 7;

    std::int64_t digit_[kDigits];
    // Every digit outside [low_, high_] is 0 (low_ > high_ when all are).
    int low_, high_;
    int pending_;
    unsigned flags_;
    int hint_;  // the last tile's largest term was below 2^(hint_ - 1)
    bool two_bands_;  // the last tile needed add_tile_two_bands()
    // Whether every digit holds its value; until then only those in
    // [low_, high_] do, the others being taken as 0.
    bool zeroed_;
    // A short first tile's exact parts, held out of the digits until
    // anything else reaches them (spill()).
    bool held_;
    double held_q_, held_r_;

    // The held parts added to the digits.
    void spill() {
        held_ = false;
        if (held_q_ != 0) add_finite(held_q_);
        if (held_r_ != 0) add_finite(held_r_);
    }

    // Zeroes the digits from a to b and those between them and [low_,
    // high_] that lie outside it, before digits a to b are added to
    // (!zeroed_ only); the caller then widens [low_, high_] to them.
    void reach(int a, int b) {
        if (high_ < low_) {
            for (int k = a; k <= b; k++) digit_[k] = 0;
            return;
        }
        for (int k = a; k < low_; k++) digit_[k] = 0;
        for (int k = high_ + 1; k <= b; k++) digit_[k] = 0;
    }

    // Makes every digit hold its value, with any held parts added in.
    void ready() {
        if (held_) spill();
        if (!zeroed_) {
            for (int k = 0; k < kDigits; k++) {
                if (k < low_ || k > high_) digit_[k] = 0;
            }
            zeroed_ = true;
        }
    }

    // Adds v 2^(b - 1074), |v| < 2^55, 0 <= b, b + 87 <= 32 kDigits, in
    // three digits, each taking less than 2^32.
    void add_scaled(std::int64_t v, int b) {
        if (v == 0) return;
        const int k = b >> 5, s = b & 31;
        // w = v 2^s as its low 64 bits and the rest, floor(w / 2^64), in
        // two shifts below 64 (an arithmetic shift of the negative).
        const std::uint64_t low = (std::uint64_t) v << s;
        const std::int64_t high = (v >> 32) >> (32 - s);
        if (!zeroed_) reach(k, k + 2);
        digit_[k] += (std::int64_t) (low & 0xFFFFFFFFu);
        digit_[k + 1] += (std::int64_t) (low >> 32);
        digit_[k + 2] += high;
        low_ = k < low_ ? k : low_;
        high_ = k + 2 > high_ ? k + 2 : high_;
    }

    // The hint from a tile's largest term; 0 leaves it as it is.
    void note_largest(double most) {
        if (most == 0) return;
        hint_ = exponent_above(most) + 1;
    }

    // The exact parts that a one-pass tile was split into, the zero ones
    // left out, then the hint from the tile's largest term.
    template <int N>
    void add_split(const double (&parts)[N], double most) {
        for (double part : parts) {
            if (part != 0) add_finite(part);
        }
        note_largest(most);
    }
    static const int kSpanTwo = 52 - 2 * (kTileBits - 1);

    // add_tile_at_once(), again with the hint from the tile's own largest
    // term where a term beyond the hint alone failed it (the first tile's
    // guess, or a tile of larger terms: one more pass is cheaper than the
    // two bands' or the levels'), else add_tile_two_bands().
    bool add_tile_one_pass(const double *t, int n) {
        double seen = -1;
        if (add_tile_at_once(t, n, &seen)) return true;
        if (seen > power_of_two(hint_)) {
            note_largest(seen);
            if (add_tile_at_once(t, n)) return true;
        }
        return add_tile_two_bands(t, n);
    }

    // The common case in one pass. With h the hint, sigma = 1.5 2^(h +
    // kLaneBits + 1) and every term t within 2^h, sigma + t lies in sigma's
    // binade, whose last place is 2^(h + kLaneBits + 1 - 52): q = (sigma + t) -
    // sigma and r = t - q are exact, q is a whole number of those units
    // (tile_pass() counts them as integers) and |r| is at most half of one.
    // A lane adds kLaneTerms r's at most, below 2^(h + 2 kLaneBits - 52),
    // and they are multiples of the smallest term's last place: if no
    // nonzero term is below 2^(h - kSpan), their lane sums are exact.
    // Likelihood terms span a few binary orders, and the hint is the last
    // tile's largest term with a factor of two to spare, so nearly every
    // tile passes; one that does not (a term beyond the hint, a tiny one,
    // one not finite) is left untouched and goes the general way. Returns
    // whether the tile was added; when the tile failed for its largest term
    // alone (all finite), *most, if given, is set to it.
    bool add_tile_at_once(const double *t, int n, double *most = nullptr) {
        const int h = hint_;
        if (h + kLaneBits + 1 > DBL_MAX_EXP - 1 || h + kLaneBits + 1 - 53 < DBL_MIN_EXP - 1 ||
            h - kSpan < DBL_MIN_EXP - 1) {
            return false;
        }
        TilePass s;
        tile_pass(t, n, 1.5 * power_of_two(h + kLaneBits + 1), s);
        return add_passed(s, n, most);
    }

    // add_tile_at_once() after its pass: the tile's checks, then its parts
    // into the digits.
    bool add_passed(const TilePass &s, int n, double *most) {
        const int h = hint_;
        const double bound = power_of_two(h), small = power_of_two(h - kSpan);
        const double mt = s.most, lt = s.least;
        // A term that is not finite makes its group's r NaN (Inf - Inf or
        // NaN); one beyond the bound shows in mt, a tiny one (or 0, which
        // is rare enough to go the general way) in lt.
        const double rs = (s.r[0] + s.r[1]) + (s.r[2] + s.r[3]) + s.r[4];
        if (!(mt <= bound) || !(lt >= small) || std::isnan(rs)) {
            if (most != nullptr && !std::isnan(rs) && mt <= DBL_MAX) *most = mt;
            return false;
        }
        // The units of the q's: 2^eq. There are at most 2^53 of them in a
        // tile, so their total is also exact as a double.
        const int eq = h + kLaneBits + 1 - 52;
        const double qs = (double) s.q_units * power_of_two(eq - h) * power_of_two(h);
        if (n <= kLaneTerms) {
            // No more terms than a lane of two-lane vectors takes: every
            // sum of some of the r's is within a lane's bound, so the tile
            // is one exact q and one exact r. The first such tile of a sum
            // is held as these two doubles until something else comes, so
            // that a short sum is rounded by one addition.
            if (high_ < 0 && !held_) {
                held_ = true;
                held_q_ = qs;
                held_r_ = rs;
                note_largest(mt);
                return true;
            }
            add_split({qs, rs}, mt);
        } else if (h - kSpan - 52 >= 1 - DBL_MAX_EXP) {
            // The r's are multiples of 2^(h - kSpan - 52) (the smallest
            // term's last place), so each group is a whole number of those
            // units, below 2^53 of them: the groups add exactly as
            // integers, and the q's and the r's each go into the digits at
            // once (a few independent additions instead of chains through
            // the same digits).
            const int er = h - kSpan - 52;
            const double ur = power_of_two(-er);
            std::int64_t vr = 0;
            for (int g = 0; g < 5; g++) vr += (std::int64_t) (s.r[g] * ur);
            if (held_) spill();
            add_scaled(s.q_units, eq - kDigitOffset);
            add_scaled(vr, er - kDigitOffset);
            note_largest(mt);
            if (++pending_ >= kCarryEvery) carry();
        } else {
            add_split({qs, s.r[0], s.r[1], s.r[2], s.r[3], s.r[4]}, mt);
        }
        return true;
    }

    // As add_tile_at_once(), for tiles whose terms reach further down: the
    // terms below 2^(h - kSpanTwo) are split off exactly (t & mask, and t
    // minus that) and split at a grid of their own, 2^kSpanTwo below the
    // first, in the same pass. One two-lane vector per sum, so lanes of
    // kTileMax / 2 terms, and the span of each band is kSpanTwo binary
    // orders (a nonzero term below 2^(h - 2 kSpanTwo) fails the tile).
    bool add_tile_two_bands(const double *t, int n) {
        const int h = hint_, g = h - kSpanTwo, lane_bits = kTileBits - 1;
        if (h + lane_bits + 1 > DBL_MAX_EXP - 1 || g + lane_bits + 1 - 53 < DBL_MIN_EXP - 1 ||
            g - kSpanTwo < DBL_MIN_EXP - 1) {
            return false;
        }
        const double sigma0 = power_of_two(h + lane_bits + 1);
        const double sigma1 = power_of_two(g + lane_bits + 1);
        const double bound = power_of_two(h), small = power_of_two(g);
        const double tiny = power_of_two(g - kSpanTwo);
        const v2d s0 = {sigma0, sigma0}, s1 = {sigma1, sigma1}, low = {small, small};
        const v2d zero = {0, 0}, huge = {HUGE_VAL, HUGE_VAL};
        v2d q0 = zero, r0 = zero, q1 = zero, r1 = zero, most = zero, least = huge;
        int i = 0;
        for (; i + 2 <= n; i += 2) {
            const v2d x = load2(t + i);
            const v2d a = abs2(x);
            most = max2(a, most);
            least = min2(a, least);
            const auto below = a < low;
            v2i mask, xb;
            std::memcpy(&mask, &below, sizeof mask);
            std::memcpy(&xb, &x, sizeof xb);
            xb &= mask;
            v2d x1;
            std::memcpy(&x1, &xb, sizeof x1);
            const v2d x0 = x - x1;  // x, or 0 where x went to x1: exact
            const v2d p0 = (s0 + x0) - s0, p1 = (s1 + x1) - s1;
            q0 += p0;
            r0 += x0 - p0;
            q1 += p1;
            r1 += x1 - p1;
        }
        double qt0 = 0, rt0 = 0, qt1 = 0, rt1 = 0, mt = hmax(most), lt = hmin(least);
        for (; i < n; i++) {
            const double a = std::fabs(t[i]);
            mt = a > mt ? a : mt;
            lt = a < lt ? a : lt;
            const double x1 = a < small ? t[i] : 0.0, x0 = t[i] - x1;
            const double p0 = (sigma0 + x0) - sigma0, p1 = (sigma1 + x1) - sigma1;
            qt0 += p0;
            rt0 += x0 - p0;
            qt1 += p1;
            rt1 += x1 - p1;
        }
        // Not finite: its lane's r in the first band is NaN.
        const double rs = r0[0] + r0[1] + rt0;
        if (!(mt <= bound) || !(lt >= tiny) || std::isnan(rs)) return false;
        if (n <= kTileMax / 4) {
            // As in add_tile_at_once(): few enough terms that each band's
            // lanes add into one exact q and one exact r.
            add_split({q0[0] + q0[1] + qt0, rs, q1[0] + q1[1] + qt1, r1[0] + r1[1] + rt1}, mt);
        } else {
            add_split({q0[0], q0[1], qt0, r0[0], r0[1], rt0, q1[0], q1[1], qt1, r1[0], r1[1], rt1},
                      mt);
        }
        two_bands_ = !(lt >= small);
        return true;
    }

    void add_special(double t) {
        if (std::isnan(t)) {
            flags_ |= is_r_na_bits(t) ? kSumHasNa : kSumHasNan;
        } else {
            flags_ |= t > 0 ? kSumHasPosInf : kSumHasNegInf;
        }
    }

    // Two doubles at a time, in the compiler's portable vector type (an SSE2
    // register on x86-64, a NEON one on ARM), four vectors per step so that
    // the additions overlap: the arithmetic is the same double arithmetic,
    // lane by lane.
    typedef double v2d __attribute__((vector_size(16)));
    typedef std::int64_t v2i __attribute__((vector_size(16)));

    static inline v2d load2(const double *p) {
        v2d v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static inline void store2(double *p, v2d v) { std::memcpy(p, &v, sizeof v); }
    static inline v2d abs2(v2d v) {
        v2i bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits &= INT64_MAX;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    static inline v2d max2(v2d a, v2d b) { return a > b ? a : b; }
    static inline double hmax(v2d v) { return v[0] > v[1] ? v[0] : v[1]; }
    static inline v2d min2(v2d a, v2d b) { return a < b ? a : b; }
    static inline double hmin(v2d v) { return v[0] < v[1] ? v[0] : v[1]; }

    // The largest magnitude of t[0, n), or -1 when some element is not
    // finite.
    static double largest(const double *t, int n) {
        const v2d zero = {0, 0}, huge = {DBL_MAX, DBL_MAX};
        v2d m0 = zero, m1 = zero, bad = zero;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const v2d a0 = abs2(load2(t + i)), a1 = abs2(load2(t + i + 2));
            m0 = max2(a0, m0);
            m1 = max2(a1, m1);
            // Lanes that are a NaN or an infinity fail a <= DBL_MAX.
            const v2d fine0 = a0 <= huge ? zero : huge, fine1 = a1 <= huge ? zero : huge;
            bad = bad + fine0 + fine1;
        }
        double m = hmax(max2(m0, m1));
        bool ok = bad[0] == 0 && bad[1] == 0;
        for (; i < n; i++) {
            const double a = std::fabs(t[i]);
            ok &= a <= DBL_MAX;
            m = a > m ? a : m;
        }
        return ok ? m : -1;
    }

    // One level of the split: adds the parts at sigma's grid, leaves the
    // remainders in t and returns the largest of them. Every running sum is
    // a multiple of ulp(sigma) / 2 below sigma, so exact, and so is their
    // total.
    double extract_level(double *t, int n, double sigma) {
        const v2d sig = {sigma, sigma}, zero = {0, 0};
        v2d s0 = zero, s1 = zero, s2 = zero, s3 = zero, m0 = zero, m1 = zero;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const v2d t0 = load2(t + i), t1 = load2(t + i + 2);
            const v2d t2 = load2(t + i + 4), t3 = load2(t + i + 6);
            const v2d q0 = (sig + t0) - sig, q1 = (sig + t1) - sig;
            const v2d q2 = (sig + t2) - sig, q3 = (sig + t3) - sig;
            const v2d r0 = t0 - q0, r1 = t1 - q1, r2 = t2 - q2, r3 = t3 - q3;
            store2(t + i, r0);
            store2(t + i + 2, r1);
            store2(t + i + 4, r2);
            store2(t + i + 6, r3);
            s0 += q0;
            s1 += q1;
            s2 += q2;
            s3 += q3;
            m0 = max2(max2(abs2(r0), abs2(r1)), m0);
            m1 = max2(max2(abs2(r2), abs2(r3)), m1);
        }
        s0 += s1;
        s2 += s3;
        s0 += s2;
        double s = 0, m = hmax(max2(m0, m1));
        for (; i < n; i++) {
            const double q = (sigma + t[i]) - sigma;
            t[i] -= q;
            s += q;
            m = std::fabs(t[i]) > m ? std::fabs(t[i]) : m;
        }
        s += s0[0] + s0[1];
        if (s != 0) add_finite(s);
        return m;
    }

    // The finite digits' value, correctly rounded: the digits that were
    // touched (low_ to high_: all others are 0) carried in a copy, from the
    // lowest, the rest above them held signed in one more digit, and the
    // magnitude's leading 54 bits and whether any bit is set below them read
    // from the top three digits: the same double as round_by_magnitude()
    // for a fraction of its work when few digits are touched, as in a
    // short sum.
    double round_finite() const {
        if (high_ < 0) return 0.0;
        const int lo = low_, count = high_ - low_ + 1;
        // The copy with room for the carries out of the top digit: one more
        // digit takes them (each digit is below 2^63 in magnitude, so the
        // carry out of the top one is below 2^31).
        std::int64_t m[kDigits + 1];
        std::int64_t c = 0;
        for (int k = 0; k < count; k++) {
            const std::int64_t v = digit_[lo + k] + c;
            c = v >> kDigitBits;
            m[k] = v - c * ((std::int64_t) 1 << kDigitBits);
        }
        m[count] = c;
        int top = count;
        const bool negative = c < 0;
        if (negative) {
            // The magnitude: every digit negated, then carried again.
            std::int64_t b = 0;
            for (int k = 0; k <= count; k++) {
                const std::int64_t v = -m[k] + b;
                b = v >> kDigitBits;
                m[k] = v - b * ((std::int64_t) 1 << kDigitBits);
            }
        }
        while (top >= 0 && m[top] == 0) top--;
        if (top < 0) return 0.0;
        // Any digit at kDigits - 1 or above weighs more than the largest
        // double.
        if (lo + top >= kDigits - 1) return negative ? -HUGE_VAL : HUGE_VAL;
        // The leading bit, counted from 2^-1074.
        const int lead = kDigitBits * (lo + top) + 63 - __builtin_clzll((unsigned long long) m[top]);
        const int ulp = lead - 52 > 0 ? lead - 52 : 0;
        // The top three digits as one 96-bit number w, its lowest bit
        // at base (a digit below the copy counts as 0).
        const int base = kDigitBits * (lo + top - 2);
        __extension__ typedef unsigned __int128 Wide;
        Wide w = (Wide) (std::uint64_t) m[top] << 64;
        if (top >= 1) w |= (Wide) (std::uint64_t) m[top - 1] << 32;
        if (top >= 2) w |= (Wide) (std::uint64_t) m[top - 2];
        const int shift = ulp - base;  // at least 12 where ulp > 0
        std::uint64_t mant = (std::uint64_t) (w >> shift);
        if (ulp > 0 && ((w >> (shift - 1)) & 1)) {
            bool below = (w & (((Wide) 1 << (shift - 1)) - 1)) != 0;
            for (int k = 0; !below && k < top - 2; k++) below = m[k] != 0;
            // Round up above the half-way point, and at it to even.
            if (below || (mant & 1)) mant++;
        }
        // mant 2^e is exact (mant has at most 54 bits, and in the
        // subnormals e is the last place): a multiplication by 2^e where
        // that is a normal double, ldexp's call elsewhere; past the largest
        // double both give the infinity.
        const int e = ulp + kDigitOffset;
        const double v = e >= DBL_MIN_EXP - 1 && e <= DBL_MAX_EXP - 1
                             ? (double) mant * power_of_two(e)
                             : std::ldexp((double) mant, e);
        return negative ? -v : v;
    }

    // 2^e for e in the normal exponents, from its bits.
    static double power_of_two(int e) {
        const std::uint64_t bits = (std::uint64_t) (e + 1023) << 52;
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }

    // The e with 2^(e - 1) <= x < 2^e for positive finite x (frexp's).
    static int exponent_above(double x) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const int biased = (int) (bits >> 52) & 0x7FF;
        if (biased == 0) {
            int e;
            (void) std::frexp(x, &e);
            return e;
        }
        return biased - 1022;
    }

    static int bit(const std::int64_t *mag, int b) {
        return (int) ((mag[b / kDigitBits] >> (b % kDigitBits)) & 1);
    }
    static bool any_below(const std::int64_t *mag, int b) {
        const int k = b / kDigitBits, s = b % kDigitBits;
        if (mag[k] & (((std::int64_t) 1 << s) - 1)) return true;
        for (int j = 0; j < k; j++) {
            if (mag[j] != 0) return true;
        }
        return false;
    }
};

// Sums that threads add their own sums into, each once, without a lock:
// integer additions in any order give the same digits. A thread's sum is
// carried first, so each of its digits is below 2^32 and many of them fit.
class SharedExactSum {
public:
    SharedExactSum() {
        for (int k = 0; k < ExactSum::kDigits; k++) digit_[k].store(0, std::memory_order_relaxed);
        flags_.store(0, std::memory_order_relaxed);
    }

    void add(ExactSum &s) {
        s.carry();
        const std::int64_t *d = s.digits();
        for (int k = 0; k < ExactSum::kDigits; k++) {
            if (d[k] != 0) digit_[k].fetch_add(d[k], std::memory_order_relaxed);
        }
        if (s.flags()) flags_.fetch_or(s.flags(), std::memory_order_relaxed);
    }

    // The total, read after the threads have finished.
    void collect(ExactSum &into) const {
        std::int64_t d[ExactSum::kDigits];
        for (int k = 0; k < ExactSum::kDigits; k++) d[k] = digit_[k].load(std::memory_order_relaxed);
        into.add_digits(d, flags_.load(std::memory_order_relaxed));
    }

private:
    std::atomic<std::int64_t> digit_[ExactSum::kDigits];
    std::atomic<unsigned> flags_;
};

}  // namespace quorvel

#endif
