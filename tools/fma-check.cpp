// Compares the package's fused multiply-add (src/exact_fma.h) with the
// processor's instruction (vfmadd) on millions of triples of each kind:
// random bit patterns (every binade, subnormals, infinities, NaNs), ordinary
// magnitudes, near-total cancellation, exact ties between two doubles
// (normal, subnormal and at the overflow threshold), subnormal results and
// overflow. Every result must have the instruction's bits (any NaN for a
// NaN). Built and run by tools/windows-check.sh, natively and for Windows
// under wine:
//
//   fma-check [MILLIONS]   triples per kind, in millions (default 4)
//
// Exits 1 on any difference, 0 when all agree; on a processor without the
// instruction it says so and exits 0 having compared nothing.
#include <immintrin.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "exact_fma.h"

namespace {

using quorvel_exact_fma::bits_of;
using quorvel_exact_fma::double_of;

__attribute__((target("fma"))) double instruction_fma(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

struct Random {
    std::uint64_t s;
    std::uint64_t next() {  // xorshift64*
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * UINT64_C(0x2545F4914F6CDD1D);
    }
    int between(int lo, int hi) { return lo + static_cast<int>(next() % (hi - lo + 1)); }
    // A random 53-bit significand times 2^e, with a random sign.
    double normal_with_exponent(int e) {
        const double m = static_cast<double>((next() >> 11) | (UINT64_C(1) << 52));
        return std::ldexp((next() & 1) ? -m : m, e - 52);
    }
};

struct Triple {
    double a, b, c;
};

// One kind of triple.
typedef Triple (*Maker)(Random &);

Triple random_bits(Random &g) {
    return {double_of(g.next()), double_of(g.next()), double_of(g.next())};
}

Triple ordinary(Random &g) {
    return {g.normal_with_exponent(g.between(-40, 40)), g.normal_with_exponent(g.between(-40, 40)),
            g.normal_with_exponent(g.between(-90, 90))};
}

// c is minus the rounded product, a few ulps either way: the sum is the
// product's rounding error, or nearly so, with long runs of cancelled bits.
Triple cancellation(Random &g) {
    const double a = g.normal_with_exponent(g.between(-500, 500));
    const double b = g.normal_with_exponent(g.between(-500, 500));
    const double p = -(a * b);
    return {a, b, double_of(bits_of(p) + static_cast<std::uint64_t>(g.between(-4, 4)))};
}

// a b + c exactly halfway between two doubles: a = A 2^ea with A a 53-bit
// whole number, b = B 2^eb with B odd and short, and c a whole multiple of
// 2^(ea + eb) that brings the product's bits below its last kept one to
// exactly one half (plus whole ulps). The scale runs from the subnormals to
// the overflow threshold.
Triple tie(Random &g) {
    const std::uint64_t A = (g.next() >> 11) | (UINT64_C(1) << 52);
    const std::uint64_t B = (g.next() >> g.between(44, 63)) | 1;
    const unsigned __int128 P = static_cast<unsigned __int128>(A) * B;
    int top = 127;
    while (!((P >> top) & 1)) top--;
    const int drop = top - 52;  // bits of P below the last kept one
    std::int64_t C = 0;
    if (drop > 0) {
        const std::int64_t unit = INT64_C(1) << drop;
        const std::int64_t r =
            static_cast<std::int64_t>(P & static_cast<unsigned __int128>(unit - 1));
        C = unit / 2 - r + unit * g.between(-3, 3);
    }
    const int scale = g.between(-1180, 960);  // ea + eb
    const int ea = g.between(-1000, 1000);
    const int eb = scale - ea;
    const double sign = (g.next() & 1) ? -1.0 : 1.0;
    const double a = std::ldexp(sign * static_cast<double>(A), ea);
    const double b = std::ldexp(static_cast<double>(B), eb);
    const double c = std::ldexp(sign * static_cast<double>(C), scale);
    return {a, b, c};
}

// Ties that only the product's last bit breaks: a b = (2^26 + 1)(2^52 -
// 2^26 + 1) 2^(s - 26) = 2^(s + 52) + 2^(s - 26), half an ulp of c and a bit
// far below it, so that a sum that drops that bit, or rounds twice, lands
// on the tie.
Triple broken_tie(Random &g) {
    const int s = g.between(-900, 800);
    double a = std::ldexp((g.next() & 1) ? -67108865.0 : 67108865.0, g.between(-200, 200));
    double b = std::ldexp(4503599560261633.0, s) / std::ldexp(1.0, std::ilogb(a));
    if (g.next() & 1) std::swap(a, b);
    const double c = g.normal_with_exponent(s + 105);  // half its ulp: 2^(s + 52)
    return {a, b, c};
}

// Products around the smallest normal and below, with subnormal or small c.
Triple subnormal_result(Random &g) {
    const int scale = g.between(-1130, -1000);
    const int ea = g.between(-540, -460);
    const double a = g.normal_with_exponent(ea), b = g.normal_with_exponent(scale - ea);
    const std::uint64_t cb = (g.next() & 1)
                                 ? (g.next() >> g.between(11, 63))  // subnormal
                                 : bits_of(g.normal_with_exponent(g.between(-1022, -1000)));
    return {a, b, double_of(cb | (g.next() & (UINT64_C(1) << 63)))};
}

// Products around the largest doubles, c near them or small.
Triple overflow(Random &g) {
    const int scale = g.between(1015, 1030);
    const int ea = g.between(500, 530);
    const double a = g.normal_with_exponent(ea), b = g.normal_with_exponent(scale - ea);
    const double c =
        g.normal_with_exponent((g.next() & 1) ? g.between(1015, 1023) : g.between(-50, 50));
    return {a, b, c};
}

bool same(double x, double y) {
    return bits_of(x) == bits_of(y) || (std::isnan(x) && std::isnan(y));
}

long compare(const char *kind, Maker make, long n, std::uint64_t seed) {
    Random g{seed};
    long bad = 0;
    for (long i = 0; i < n; i++) {
        const Triple t = make(g);
        const double want = instruction_fma(t.a, t.b, t.c);
        const double got = quorvel_exact_fma::fma_rounded_once(t.a, t.b, t.c);
        if (!same(want, got)) {
            if (bad < 5) {
                std::printf("  %s: fma(%a, %a, %a) = %a, instruction %a\n", kind, t.a, t.b, t.c,
                            got, want);
            }
            bad++;
        }
    }
    std::printf("%-17s %ld triples, %ld differences\n", kind, n, bad);
    return bad;
}

}  // namespace

int main(int argc, char **argv) {
    if (!__builtin_cpu_supports("fma")) {
        std::printf("fma-check: this processor has no FMA instruction to compare with\n");
        return 0;
    }
    const long n = static_cast<long>((argc > 1 ? std::atof(argv[1]) : 4.0) * 1e6);
    struct Kind {
        const char *name;
        Maker make;
    } const kinds[] = {{"random bits", random_bits},   {"ordinary", ordinary},
                       {"cancellation", cancellation}, {"exact ties", tie},
                       {"ties, last bit", broken_tie}, {"subnormal results", subnormal_result},
                       {"overflow", overflow}};
    long bad = 0;
    std::uint64_t seed = UINT64_C(0x9E3779B97F4A7C15);
    for (const Kind &k : kinds) bad += compare(k.name, k.make, n, seed++);
    std::printf("fma-check: %s\n",
                bad == 0 ? "every result has the instruction's bits" : "DIFFERENCES");
    return bad == 0 ? 0 : 1;
}
