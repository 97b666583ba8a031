// The entries of normal_sums.h. Each thread takes the chunks of
// for_each_block() (threads.h) as the elementwise entries do; per tile of
// kNormalChunk elements it runs the same block routine into a small array
// on its stack, replaces the special elements as the elementwise routine
// does (normal_fill.h's fix_special, special_values.h), and adds the tile
// into the chunk's own exact sum. The tile stays in the first-level cache
// between being written and being added: no vector of terms is stored. The
// standard log density's tiles, with AVX-512 or AVX2, are split without
// the tile where they can be (below), and take it only where they fail. Each
// chunk's sum is added to the call's total with atomic integer additions,
// in whatever order the chunks end: the digits are the same. Nothing here
// knows R.
#include "normal_sums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dispatch.h"
#include "normal_fill.h"
#include "special_values.h"
#include "threads.h"

using namespace quorvel;

namespace {

static_assert(kNormalChunk <= ExactSum::kTileMax, "a tile must fit the exact split");

// The standard log density's tiles split in the registers that hold their
// terms (ExactSum::add_in_one_pass): with AVX-512 or AVX2, where the pass
// and the terms together are bound by the vector units' operations, this
// saves the tile's store and reload and the kernel's tests of the special
// values, which the pass makes anyway (a term that is not finite fails it,
// and the tile then goes the kernel's way, special values replaced). Each
// term is the kernel's (dnorm_kernel.h's log_density_group() with
// pnorm_kernel.h's half_square()): -log(sqrt(2 pi)) - l - h, h + l = z^2 / 2
// split exactly with a fused multiply-subtract, here in inline assembly, as
// the AVX2 pass's fused additions are; so the build with GCC only (Clang
// takes the kernel's way).
#if defined(QUORVEL_X86_PATHS) && !defined(__clang__)
#define QUORVEL_FUSED_LOG_DENSITY 1

// log(sqrt(2 pi)), correctly rounded: dnorm_kernel.h's kLogSqrt2Pi.
const double kSumLogSqrt2Pi = 0x1.d67f1c864beb5p-1;

// Every finite term is -log(sqrt(2 pi)) - z^2 / 2 rounded, at most
// -0.9189 (|l| is below h's last place).
template <class VD>
struct LogDensityTerms {
    static const bool kNegative = true;
    static constexpr double kLeast = 0.918;
    __attribute__((always_inline)) void operator()(const double *p, VD &y) const {
        const int lanes = (int) (sizeof(VD) / sizeof(double));
        VD z, half_unit, c;
        std::memcpy(&z, p, sizeof z);
        for (int k = 0; k < lanes; k++) {
            half_unit[k] = 0.5;
            c[k] = -kSumLogSqrt2Pi;
        }
        const VD half = z * half_unit;
        const VD h = half * z;
        VD l = h;
        // l = half z - h, rounded once.
        __asm__("vfmsub231pd %[z], %[half], %[l]" : [l] "+v"(l) : [half] "v"(half), [z] "v"(z));
        y = (c - l) - h;
    }
};

__attribute__((target("avx512f"))) void log_density_pass_avx512(const double *x, int n,
                                                                double sigma, TilePass &s) {
    tile_pass_lanes<ExactV8d, ExactV8i, ExactV8u, ExactV8i, false, LogDensityTerms<ExactV8d>>(
        x, n, sigma, s);
}

__attribute__((target("avx2,fma"))) void log_density_pass_avx2(const double *x, int n,
                                                               double sigma, TilePass &s) {
    tile_pass_lanes<ExactV4d, ExactV4i, ExactV4u, ExactV4d, false, LogDensityTerms<ExactV4d>>(
        x, n, sigma, s);
}

typedef void (*fused_pass_fn)(const double *, int, double, TilePass &);

// The fused pass of this processor's kernels, or none.
fused_pass_fn fused_log_density_pass() {
    switch (kernels_for_this_cpu().path) {
        case kPathAvx512: return log_density_pass_avx512;
        case kPathAvx2: return log_density_pass_avx2;
        default: return nullptr;
    }
}
#endif

// The terms of [start, end), a tile at a time, added to sum; whether some
// NaN was produced. plain, when not null, is the standard lower tail's
// block routine, which reads q directly (x as long as the call).
template <class Special>
bool sum_block(const NormalInput &a, pnorm_block_fn kernel, phi_block_fn plain, double sign,
               const Special &special, ExactSum &sum, quorvel_len start, quorvel_len end,
               bool fused_density) {
    const double na = r_na_value(), nan = std::numeric_limits<double>::quiet_NaN();
    const bool copied = recycled(a);
    ZSource z = z_source(a, copied, sign);
    double tile[kNormalChunk];
    double xs[kNormalChunk], ms[kNormalChunk], ss[kNormalChunk];
    bool produced = false;
#ifdef QUORVEL_FUSED_LOG_DENSITY
    const fused_pass_fn fused = fused_density ? fused_log_density_pass() : nullptr;
#else
    (void) fused_density;
#endif
    for (quorvel_len b = start; b < end; b += kNormalChunk) {
        const quorvel_len len = std::min(kNormalChunk, end - b);
#ifdef QUORVEL_FUSED_LOG_DENSITY
        if (fused != nullptr) {
            const double *x = a.x + b;
            const int count = (int) len;
            // The first tile's bound from four of its terms, as add_tile()
            // guesses it (the first, the last and two between): |log phi(x)|
            // is about 0.92 + x^2 / 2 (NaN fails the guess).
            const double x0 = x[0], x1 = x[count / 3], x2 = x[2 * count / 3], x3 = x[count - 1];
            const double s0 = x0 * x0 > x1 * x1 ? x0 * x0 : x1 * x1;
            const double s1 = x2 * x2 > x3 * x3 ? x2 * x2 : x3 * x3;
            const double guess = 0.92 + 0.5 * (s0 > s1 ? s0 : s1);
            if (sum.add_in_one_pass(
                    count, [=](double sigma, TilePass &s) { fused(x, count, sigma, s); }, guess)) {
                continue;
            }
        }
#endif
        if (plain != nullptr) {
            plain(a.x + b, tile, len);
            sum.add_tile(tile, (int) len);
            continue;
        }
        if (copied) {
            lay_out_chunk(a, b, len, xs, ms, ss, z);
        } else {
            point_at_chunk(a, b, z);
        }
        if (kernel(z, tile, len)) produced |= fix_special(special, na, nan, z, tile, len);
        sum.add_tile(tile, (int) len);
    }
    return produced;
}

// The whole sum on the threads asked for, slice by slice with the hook
// between; status bits.
template <class Special>
int sum_normal(const NormalInput &a, pnorm_block_fn kernel, phi_block_fn plain, double sign,
               const Special &special, int requested, const NormalCoreHook *hook,
               ExactSum &total, bool fused_density = false) {
    // One piece on the calling thread: straight into the total, without
    // the shared digits (their setting up, carrying and collecting cost a
    // short sum most of its time).
    if (one_piece(a.n, requested)) {
        return sum_block(a, kernel, plain, sign, special, total, 0, a.n, fused_density)
                   ? kNormalCoreNanProduced
                   : 0;
    }
    SharedExactSum shared;
    const int status = for_each_slice(a.n, requested, hook, [&](quorvel_len start, quorvel_len end) {
        ExactSum sum;
        const bool produced =
            sum_block(a, kernel, plain, sign, special, sum, start, end, fused_density);
        shared.add(sum);
        return produced;
    });
    shared.collect(total);
    return status;
}

}  // namespace

int normal_core_sum_log_dnorm(const double *x, quorvel_len nx, const double *mean,
                              quorvel_len nm, const double *sd, quorvel_len ns, quorvel_len n,
                              int n_threads, const NormalCoreHook *hook, ExactSum *sum) {
    if (empty_input(nx, nm, ns, n)) return 0;
    const NormalInput a = normal_input(x, nx, mean, nm, sd, ns, n, nullptr);
    const DnormSpecial special = {-HUGE_VAL, std::numeric_limits<double>::quiet_NaN()};
    // The standard form with x as long as the call: its terms can be
    // worked out in the pass's registers.
    return sum_normal(a, kernels_for_this_cpu().log_dnorm, nullptr, 1.0, special,
                      requested_threads(n_threads, n), hook, *sum, a.standard && nx == n);
}

// The standard lower tail reads q directly, as normal_core_pnorm() does, so
// that the terms are its terms.
int normal_core_sum_log_pnorm(const double *x, quorvel_len nx, const double *mean,
                              quorvel_len nm, const double *sd, quorvel_len ns, quorvel_len n,
                              bool lower_tail, int n_threads, const NormalCoreHook *hook,
                              ExactSum *sum) {
    if (empty_input(nx, nm, ns, n)) return 0;
    const NormalInput a = normal_input(x, nx, mean, nm, sd, ns, n, nullptr);
    const KernelTable &k = kernels_for_this_cpu();
    const PnormSpecial special(lower_tail, true, std::numeric_limits<double>::quiet_NaN());
    const phi_block_fn plain = (a.standard && lower_tail && nx == n) ? k.log_phi : nullptr;
    return sum_normal(a, k.log_pnorm, plain, lower_tail ? 1.0 : -1.0, special,
                      requested_threads(n_threads, n), hook, *sum);
}
