// The entries of normal_sums.h. Each thread takes the chunks of
// for_each_block() (threads.h) as the elementwise entries do; per tile of
// kNormalChunk elements it runs the same block routine into a small array
// on its stack, replaces the special elements as the elementwise routine
// does (normal_fill.h's fix_special, special_values.h), and adds the tile
// into the chunk's own exact sum. The tile stays in the first-level cache
// between being written and being added: no vector of terms is stored. Each
// chunk's sum is added to the call's total with atomic integer additions,
// in whatever order the chunks end: the digits are the same. Nothing here
// knows R.
#include "normal_sums.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dispatch.h"
#include "normal_fill.h"
#include "special_values.h"
#include "threads.h"

using namespace quorvel;

namespace {

static_assert(kNormalChunk <= ExactSum::kTileMax, "a tile must fit the exact split");

// The terms of [start, end), a tile at a time, added to sum; whether some
// NaN was produced. plain, when not null, is the standard lower tail's
// block routine, which reads q directly (x as long as the call).
template <class Special>
bool sum_block(const NormalInput &a, pnorm_block_fn kernel, phi_block_fn plain, double sign,
               const Special &special, ExactSum &sum, quorvel_len start, quorvel_len end) {
    const double na = r_na_value(), nan = std::numeric_limits<double>::quiet_NaN();
    const bool copied = recycled(a);
    ZSource z = z_source(a, copied, sign);
    double tile[kNormalChunk];
    double xs[kNormalChunk], ms[kNormalChunk], ss[kNormalChunk];
    bool produced = false;
    for (quorvel_len b = start; b < end; b += kNormalChunk) {
        const quorvel_len len = std::min(kNormalChunk, end - b);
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
               ExactSum &total) {
    // One piece on the calling thread: straight into the total, without
    // the shared digits (their setting up, carrying and collecting cost a
    // short sum most of its time).
    if (one_piece(a.n, requested)) {
        return sum_block(a, kernel, plain, sign, special, total, 0, a.n) ? kNormalCoreNanProduced
                                                                         : 0;
    }
    SharedExactSum shared;
    const int status = for_each_slice(a.n, requested, hook, [&](quorvel_len start, quorvel_len end) {
        ExactSum sum;
        const bool produced = sum_block(a, kernel, plain, sign, special, sum, start, end);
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
    return sum_normal(a, kernels_for_this_cpu().log_dnorm, nullptr, 1.0, special,
                      requested_threads(n_threads, n), hook, *sum);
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
