// The package's thread policy, in one place: how many threads a call asks
// for, whether a parallel region is opened, how the indices are divided
// among the team, and the slices of a long call between which the caller's
// hook runs. Every routine that runs on several threads goes through
// for_each_block(). Nothing here knows R: the doors call R (or their
// caller's code) on the calling thread, before a region opens or after it
// closes.
#ifndef QUORVEL_THREADS_H
#define QUORVEL_THREADS_H

#include <cstdint>

#include "blocks.h"
#include "normal_core.h"

#include "fork_guard.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

namespace quorvel {


// Below this length the cost of waking other threads outweighs the work.
constexpr quorvel_len kSerialMaxLength = 10000;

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
constexpr quorvel_len kHugePageMinBytes = (quorvel_len) 4 << 20;
constexpr std::uintptr_t kHugePageBytes = (std::uintptr_t) 2 << 20;

// Only whole huge pages inside the result are advised: the memory around it
// belongs to R's allocator. Advice is a hint, so failure is ignored.
inline void advise_huge_pages(double *out, quorvel_len n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n < kHugePageMinBytes / (quorvel_len) sizeof(double)) return;
    const std::uintptr_t mask = kHugePageBytes - 1;
    const std::uintptr_t begin = ((std::uintptr_t) out + mask) & ~mask;
    const std::uintptr_t end = (std::uintptr_t) (out + n) & ~mask;
    if (begin < end) (void) madvise((void *) begin, end - begin, MADV_HUGEPAGE);
#else
    (void) out;
    (void) n;
#endif
}

// The indices are divided into chunks of kChunkLength, and each thread of
// the team takes the next chunk that no one has taken yet, as it gets to it
// (OpenMP's dynamic schedule). A static division, half the indices to each of
// two threads, makes the call wait for the slower half: on a machine where
// another job shares one core, the thread on that core gets half of it, and
// two threads took longer than one. Taken as they come, the chunks go to
// whichever thread is running. Each element's result depends on that element
// alone, not on which thread computes it or where its chunk ends, so the
// bits are the same for every team and every division.
//
// The length is a multiple of 512, the general routine's own chunk, so that
// its chunks are the same whatever the division. The runtime hands out a
// chunk with an atomic increment, 20 to 60 ns, against about 25 us of work
// in a chunk of 32768 (AVX-512, one thread); a longer chunk leaves more
// work with a thread that is descheduled while it holds it, and no other
// thread can take that work over. DEVELOPMENT.md has the measurements.
#ifndef QUORVEL_CHUNK_LENGTH
#define QUORVEL_CHUNK_LENGTH 32768
#endif
constexpr quorvel_len kChunkLength = QUORVEL_CHUNK_LENGTH;
static_assert(kChunkLength % 512 == 0, "chunks must be whole chunks of the general routine");

// The number of threads that a call on n elements asks for, from the count
// k given (below 1, R's NA included, meaning one). A call from inside a
// parallel region, active or not (the caller's own threads), runs on its
// calling thread: a nested team would multiply the threads.
inline int requested_threads(int k, quorvel_len n) {
    if (n <= kSerialMaxLength || in_forked_child()) return 1;
    int requested = k > 0 ? k : 1;
    if (requested > kMaxThreads) requested = kMaxThreads;
#ifdef _OPENMP
    if (requested > 1 && (omp_get_level() > 0 || omp_in_parallel())) return 1;
#endif
    return requested;
}

// Runs fill(start, end) on each chunk of [0, n) and returns whether any of
// them returned true. Every chunk is filled exactly once. One thread needs
// no parallel region: opening one costs a few microseconds (libgomp ends
// each with a system call), more than the whole work of a short vector; it
// takes the whole range at once, and the results are the same.
template <class Fill>
bool for_each_block(quorvel_len n, int requested, const Fill &fill) {
    if (n <= 0) return false;
    bool any = false;
#ifdef _OPENMP
    if (requested > 1) {
        const quorvel_len chunks = (n - 1) / kChunkLength + 1;
#pragma omp parallel for num_threads(requested) schedule(dynamic, 1) reduction(|| : any)
        for (quorvel_len c = 0; c < chunks; c++) {
            const quorvel_len start = c * kChunkLength;
            const quorvel_len end = (n - start > kChunkLength) ? start + kChunkLength : n;
            if (fill(start, end)) any = true;
        }
        return any;
    }
#else
    (void) requested;
#endif
    any = fill(0, n);
    return any;
}

// A long call is worked through in slices of this many elements, each with
// its own parallel region, and the caller's hook runs on the calling thread
// between them (a user's interrupt, for the R door). 2^22 elements are
// about 25 ms of the slowest kernel (the quantile, AVX2, one thread) and
// under half a second on the portable path with recycled arguments; the
// region's few microseconds are lost in that. A whole number of chunks, so
// that a slice divides the work as the whole call would.
#ifndef QUORVEL_SLICE_LENGTH
#define QUORVEL_SLICE_LENGTH (kChunkLength * 128)
#endif
constexpr quorvel_len kSliceLength = QUORVEL_SLICE_LENGTH;
static_assert(kSliceLength % kChunkLength == 0, "slices must be whole chunks");

// Whether for_each_slice() runs fill(0, n) alone, on the calling thread:
// a call no longer than a slice on one thread. A caller may then call its
// fill directly.
inline bool one_piece(quorvel_len n, int requested) {
    return n > 0 && n <= kSliceLength && requested <= 1;
}

// for_each_slice() of a call longer than a slice.
template <class Fill>
int for_each_slice_long(quorvel_len n, int requested, const NormalCoreHook *hook,
                        const Fill &fill) {
    int status = 0;
    for (quorvel_len start = 0; start < n; start += kSliceLength) {
        if (start > 0 && hook != nullptr && hook->between_slices != nullptr &&
            hook->between_slices(hook->data) != 0) {
            return status | kNormalCoreStopped;
        }
        const quorvel_len len = n - start < kSliceLength ? n - start : kSliceLength;
        const bool any = for_each_block(len, requested, [&](quorvel_len b, quorvel_len e) {
            return fill(start + b, start + e);
        });
        if (any) status |= kNormalCoreNanProduced;
    }
    return status;
}

// for_each_block() over [0, n) slice by slice, fill taking absolute
// indices; hook (may be null) between slices. Calls no longer than a slice
// go straight to for_each_block(). Returns kNormalCoreNanProduced and
// kNormalCoreStopped bits. Holds nothing that needs undoing when the hook
// does not return.
template <class Fill>
inline int for_each_slice(quorvel_len n, int requested, const NormalCoreHook *hook,
                          const Fill &fill) {
    if (one_piece(n, requested)) return fill(0, n) ? kNormalCoreNanProduced : 0;
    if (n <= kSliceLength) return for_each_block(n, requested, fill) ? kNormalCoreNanProduced : 0;
    return for_each_slice_long(n, requested, hook, fill);
}

}  // namespace quorvel

#endif
