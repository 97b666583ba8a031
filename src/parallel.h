// The package's thread policy, in one place: how many threads a call asks
// for, whether a parallel region is opened, and how the indices are divided
// among the team. Every routine that runs on several threads goes through
// for_each_block(); every call into R happens on the calling thread, before
// the region opens or after it closes.
#ifndef QUORVEL_PARALLEL_H
#define QUORVEL_PARALLEL_H

#define R_NO_REMAP
#include <Rinternals.h>

#include <cstdint>

#include "fork_guard.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

namespace quorvel {


// Below this length the cost of waking other threads outweighs the work.
constexpr R_xlen_t kSerialMaxLength = 10000;

// The most threads one call asks for. Larger requests are cut down to this:
// the OpenMP runtime ends the whole process when it cannot create a thread,
// and a default Linux stops at a few tens of thousands per process. 1024 is
// far beyond any useful count yet far below that limit.
constexpr int kMaxThreads = 1024;

// Writing a fresh result costs more in page faults than in arithmetic when it
// comes in 4 KiB pages: R takes large vectors from malloc, and after a garbage
// collection that memory is mostly handed back to the system and faulted in
// anew. Advising transparent huge pages cut the time of a call on two threads
// by a third at a million elements and by half at three million, measured on
// one machine. Below two huge pages' worth a result may not hold a whole
// aligned huge page, so it is not advised.
constexpr R_xlen_t kHugePageMinBytes = (R_xlen_t) 4 << 20;
constexpr std::uintptr_t kHugePageBytes = (std::uintptr_t) 2 << 20;

// Only whole huge pages inside the result are advised: the memory around it
// belongs to R's allocator. Advice is a hint, so failure is ignored.
inline void advise_huge_pages(double *out, R_xlen_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n < kHugePageMinBytes / (R_xlen_t) sizeof(double)) return;
    const std::uintptr_t mask = kHugePageBytes - 1;
    const std::uintptr_t begin = ((std::uintptr_t) out + mask) & ~mask;
    const std::uintptr_t end = (std::uintptr_t) (out + n) & ~mask;
    if (begin < end) (void) madvise((void *) begin, end - begin, MADV_HUGEPAGE);
#else
    (void) out;
    (void) n;
#endif
}

// The block of indices that thread t of a team of `team` takes: OpenMP's
// static schedule without a chunk size, written out so that it is the same
// whatever the runtime does. The first n % team threads take one element
// more.
struct Block {
    R_xlen_t start, end;
};

inline Block block_of(R_xlen_t n, R_xlen_t team, R_xlen_t t) {
    R_xlen_t q = n / team;
    R_xlen_t r = n % team;
    if (t < r) {
        q++;
        r = 0;
    }
    const R_xlen_t start = q * t + r;
    return {start, start + q};
}

// The number of threads that a call on n elements asks for, from the count
// k given (NA or below 1 meaning one).
inline int requested_threads(int k, R_xlen_t n) {
    int requested = (k != R_NaInt && k > 0) ? k : 1;
    if (requested > kMaxThreads) requested = kMaxThreads;
    if (n <= kSerialMaxLength || in_forked_child()) requested = 1;
    return requested;
}

// The same from R's value: n_threads is coerced on every call, so that what
// R reports while coercing it does not depend on n.
inline int requested_threads(SEXP n_threads, R_xlen_t n) {
    return requested_threads(Rf_asInteger(n_threads), n);
}

// Runs fill(start, end) on each thread's block and returns whether any of
// them returned true. One thread needs no parallel region: opening one costs
// a few microseconds (libgomp ends each with a system call), more than the
// whole work of a short vector. A team of one takes the whole range either
// way, so the results are the same.
template <class Fill>
bool for_each_block(R_xlen_t n, int requested, const Fill &fill) {
    if (requested == 1) {
        const Block all = block_of(n, 1, 0);
        return all.start < all.end && fill(all.start, all.end);
    }
    bool any = false;
#ifdef _OPENMP
#pragma omp parallel num_threads(requested) reduction(|| : any)
    {
        const Block mine = block_of(n, omp_get_num_threads(), omp_get_thread_num());
        if (mine.start < mine.end) any = fill(mine.start, mine.end);
    }
#else
    const Block all = block_of(n, 1, 0);
    any = all.start < all.end && fill(all.start, all.end);
#endif
    return any;
}

}  // namespace quorvel

#endif
