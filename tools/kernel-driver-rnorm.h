// The random normals' modes of tools/kernel-driver.cpp (included there,
// after its helpers):
//
//   kernel-driver rnorm-digest [T]  per path: digests of the stream of three
//                                 fixed keys over pieces that start at odd
//                                 elements, cross the carry of the counter's
//                                 low word into its high one (counters 2^32
//                                 and 2^33) and end at element 2^53; of the
//                                 same with means and sds recycled through
//                                 the special values; and of 4 rounds
//                                 instead of 10 (the tests' negative
//                                 control). With T, each call asks for T
//                                 threads (built with OpenMP); the lines
//                                 must not change. Exits 1 when a piece
//                                 split at other places differs
//   kernel-driver rnorm-check     each path's block routine against the
//                                 scalar reference (philox.h, one word at a
//                                 time), at every start parity and many
//                                 lengths; exits 1 on a difference
//   kernel-driver rnorm-time [N] [REPS]  ns per element on one thread of N
//                                 (1000) standard normals into a reused
//                                 buffer, as the C API's rnorm_std runs,
//                                 beside the quantile of N uniform p as
//                                 qnorm_std runs it, every path; the
//                                 thread's processor time, not wall time
#ifndef QUORVEL_KERNEL_DRIVER_RNORM_H
#define QUORVEL_KERNEL_DRIVER_RNORM_H

#include "philox.h"
#include "rnorm_core.h"

#include <time.h>

namespace {

// Nanoseconds of this thread's processor time where the system counts it,
// so that a timing on a shared machine leaves out the time that others
// ran; wall time elsewhere.
double thread_ns(void) {
#if defined(CLOCK_THREAD_CPUTIME_ID) && !defined(_WIN32)
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
#else
    return std::chrono::duration<double, std::nano>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

const std::uint64_t kRnormKeys[] = {0, ~UINT64_C(0), UINT64_C(0x9E3779B97F4A7C15)};

struct RnormPiece {
    std::uint64_t start;
    quorvel_len n;
};

// Longer than a thread's chunk once, so that the threads share the work.
const RnormPiece kRnormPieces[] = {
    {0, 70001},
    {1, 3001},
    {12345, 517},
    {(UINT64_C(1) << 33) - 1001, 2002},  // counter 2^32: the low word carries
    {(UINT64_C(1) << 34) - 999, 2000},   // counter 2^33
    {(UINT64_C(1) << 53) - 3001, 3001},  // the stream's last elements
};

// Means and sds through stats::rnorm's special values, recycled at lengths
// that share no factor with each other or the lanes.
const double kRnormMeans[] = {0.0, 1.5, -1e300, HUGE_VAL, -HUGE_VAL, 2.0, -0.0};
const double kRnormSds[] = {1.0, 0.0, 2.5, 1e300, -1.0};

const double kRnormNan = __builtin_nan("");

// The stream pieces of every key, one after another, from the block routine
// of one path; location-scale with the means and sds above when ms; rounds
// of Philox; each call asking for `threads` threads.
std::vector<double> rnorm_pieces(rnorm_block_fn block, bool ms, int rounds, int nthreads,
                                 bool *nan_produced) {
    std::vector<double> all;
    const double zero = 0.0, one = 1.0;
    for (std::uint64_t key : kRnormKeys) {
        for (const RnormPiece &p : kRnormPieces) {
            std::vector<double> y(p.n);
            const int st =
                ms ? normal_core_rnorm_with(block, rounds, key, p.start, kRnormMeans, 7, kRnormSds,
                                            5, y.data(), p.n, kRnormNan, nthreads, nullptr)
                   : normal_core_rnorm_with(block, rounds, key, p.start, &zero, 1, &one, 1,
                                            y.data(), p.n, kRnormNan, nthreads, nullptr);
            if (st & kNormalCoreNanProduced) *nan_produced = true;
            all.insert(all.end(), y.begin(), y.end());
        }
    }
    return all;
}

// The first piece computed again in pieces of uneven lengths at odd starts
// (mean and sd recycled from each piece's own first element): the bits must
// be the whole call's.
long rnorm_split_differences(rnorm_block_fn block, int nthreads) {
    const RnormPiece whole = kRnormPieces[0];
    const double zero = 0.0, one = 1.0;
    long bad = 0;
    for (std::uint64_t key : kRnormKeys) {
        std::vector<double> y(whole.n), z(whole.n);
        normal_core_rnorm_with(block, quorvel::kPhiloxRounds, key, whole.start, &zero, 1, &one, 1, y.data(),
                               whole.n, kRnormNan, nthreads, nullptr);
        quorvel_len at = 0, len = 1;
        while (at < whole.n) {
            const quorvel_len m = std::min(len, whole.n - at);
            normal_core_rnorm_with(block, quorvel::kPhiloxRounds, key, whole.start + at, &zero, 1, &one, 1,
                                   z.data() + at, m, kRnormNan, nthreads, nullptr);
            at += m;
            len = len * 3 + 2;  // 1, 5, 17, 53, ...: odd starts from the second on
        }
        for (quorvel_len i = 0; i < whole.n; i++) bad += bits_of(y[i]) != bits_of(z[i]);
    }
    return bad;
}

int rnorm_main(const std::string &mode, int argc, char **argv) {
    const phi_path paths[] = {kPathAvx512, kPathAvx2, kPathNeon, kPathScalarFma, kPathScalar};
    if (mode == "rnorm-digest") {
        const int nthreads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
        long bad = 0;
        for (phi_path path : paths) {
            const rnorm_block_fn block = rnorm_block_for_path(path);
            if (block == nullptr) continue;
            bool produced_std = false, produced_ms = false, produced_4 = false;
            const std::vector<double> std_ = rnorm_pieces(block, false, 10, nthreads, &produced_std),
                                      ms = rnorm_pieces(block, true, 10, nthreads, &produced_ms),
                                      four = rnorm_pieces(block, false, 4, nthreads, &produced_4);
            // NaN only where the means and sds make it, and then reported.
            if (produced_std || !produced_ms || produced_4) bad++;
            bad += rnorm_split_differences(block, nthreads);
            std::printf("%-10s n %zu rnorm %016" PRIx64 " rnorm_ms %016" PRIx64
                        " rnorm_4_rounds %016" PRIx64 "\n",
                        phi_path_name(path), std_.size(), fnv1a(std_), fnv1a(ms), fnv1a(four));
        }
        if (bad != 0) std::printf("rnorm-digest: %ld failures\n", bad);
        return bad == 0 ? 0 : 1;
    }
    if (mode == "rnorm-check") {
        long bad = 0;
        const quorvel_len lengths[] = {1, 2, 3, 7, 8, 15, 16, 17, 31, 63, 64, 65, 511, 512, 513, 1100};
        const std::uint64_t firsts[] = {0, 1, 2, 3, 6, 7, (UINT64_C(1) << 33) - 9,
                                        (UINT64_C(1) << 53) - 1100};
        for (phi_path path : paths) {
            const rnorm_block_fn block = rnorm_block_for_path(path);
            if (block == nullptr) continue;
            long path_bad = 0;
            for (std::uint64_t key : kRnormKeys) {
                for (std::uint64_t first : firsts) {
                    for (quorvel_len n : lengths) {
                        for (int rounds : {10, 4}) {
                            std::vector<double> y(n), want(n);
                            block(key, first, rounds, y.data(), n);
                            normal_core_rnorm_reference(key, first, rounds, want.data(), n);
                            for (quorvel_len i = 0; i < n; i++) {
                                path_bad += bits_of(y[i]) != bits_of(want[i]);
                            }
                        }
                    }
                }
            }
            std::printf("%-10s rnorm block against the reference: %ld differences\n",
                        phi_path_name(path), path_bad);
            bad += path_bad;
        }
        return bad == 0 ? 0 : 1;
    }
    if (mode == "rnorm-time") {
        const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
        const int reps = argc > 3 ? std::atoi(argv[3]) : 31;
        // Enough calls per timing for some milliseconds.
        const int calls = static_cast<int>(std::max<std::size_t>(1, 4000000 / n));
        Deviates g{UINT64_C(20261218)};
        std::vector<double> p(n), y(n);
        for (double &v : p) v = g.uniform();
        const double zero = 0.0, one = 1.0;
        std::printf("ns of processor time per element, one thread, n = %zu into a reused buffer, median of %d: the "
                    "quantile of uniform p (qnorm_std) and the random normals (rnorm_std; in "
                    "brackets: the median of its time over the quantile's, timed in turn):\n",
                    n, reps);
        for (phi_path path : paths) {
            const rnorm_block_fn block = rnorm_block_for_path(path);
            if (block == nullptr) continue;
            const pnorm_block_fn q = qnorm_block_for_path(path, false);
            ZSource z = {p.data(), &zero, &one, true, false, false, true, 1.0};
            std::vector<double> tq, tr, ratio;
            std::uint64_t start = 0;
            for (int r = -2; r < reps; r++) {
                const double t0 = thread_ns();
                for (int c = 0; c < calls; c++) q(z, y.data(), static_cast<quorvel_len>(n));
                const double t1 = thread_ns();
                for (int c = 0; c < calls; c++, start += n) {
                    normal_core_rnorm_with(block, quorvel::kPhiloxRounds, 42, start, &zero, 1, &one, 1,
                                           y.data(), static_cast<quorvel_len>(n), kRnormNan, 1,
                                           nullptr);
                }
                const double t2 = thread_ns();
                if (r < 0) continue;
                tq.push_back((t1 - t0) / n / calls);
                tr.push_back((t2 - t1) / n / calls);
                ratio.push_back(tr.back() / tq.back());
            }
            std::sort(tq.begin(), tq.end());
            std::sort(tr.begin(), tr.end());
            std::sort(ratio.begin(), ratio.end());
            std::printf("%-10s qnorm_std %6.2f  rnorm_std %6.2f (%.2fx, range %.2f-%.2f)\n",
                        phi_path_name(path), tq[reps / 2], tr[reps / 2], ratio[reps / 2],
                        ratio.front(), ratio.back());
        }
        return 0;
    }
    return -1;
}

}  // namespace

#endif
