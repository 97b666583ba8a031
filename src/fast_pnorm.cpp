// Phi(x) = 0.5 * erfc(-x / sqrt(2)) over a double vector, on OpenMP threads.
//
// All thread policy lives here: how many threads a call asks for, and how the
// indices are divided. Every call into R happens on the calling thread, before
// the parallel region opens or after it closes.
#include "fast_pnorm.h"
#include "fork_guard.h"
#include "phi_block.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#ifdef _OPENMP
#include <omp.h>
#else
static inline int omp_get_num_threads(void) { return 1; }
static inline int omp_get_thread_num(void) { return 0; }
#endif

namespace {

// Below this length the cost of waking other threads outweighs the work.
const R_xlen_t kSerialMaxLength = 10000;

// The most threads one call asks for. Larger requests are cut down to this:
// the OpenMP runtime ends the whole process when it cannot create a thread,
// and a default Linux stops at a few tens of thousands per process. 1024 is
// far beyond any useful count yet far below that limit.
const int kMaxThreads = 1024;

// Writing a fresh result costs more in page faults than in arithmetic when it
// comes in 4 KiB pages: R takes large vectors from malloc, and after a garbage
// collection that memory is mostly handed back to the system and faulted in
// anew. Advising transparent huge pages cut the time of a call on two threads
// by a third at a million elements and by half at three million, measured on
// one machine. Below two huge pages' worth a result may not hold a whole
// aligned huge page, so it is not advised.
const R_xlen_t kHugePageMinBytes = (R_xlen_t) 4 << 20;
const std::uintptr_t kHugePageBytes = (std::uintptr_t) 2 << 20;

// Only whole huge pages inside the result are advised: the memory around it
// belongs to R's allocator. Advice is a hint, so failure is ignored.
void advise_huge_pages(double *out, R_xlen_t n) {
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

struct PnormWork {
    R_xlen_t n;
    const double *in;
    double *out;
    phi_block_fn phi_block;  // chosen on the calling thread
};

// Run by every thread of the region. The division is the one of OpenMP's
// static schedule without a chunk size, written out so that it is the same
// whatever the runtime does: the first n % T threads take one element more.
void fast_pnorm_fill(const PnormWork &work) {
    const R_xlen_t team = omp_get_num_threads();
    const R_xlen_t t = omp_get_thread_num();
    R_xlen_t q = work.n / team;
    R_xlen_t r = work.n % team;
    if (t < r) {
        q++;
        r = 0;
    }
    const R_xlen_t start = q * t + r;
    const R_xlen_t end = start + q;

    if (start < end) work.phi_block(work.in + start, work.out + start, end - start);
}

}  // namespace

extern "C" SEXP C_fast_pnorm(SEXP x, SEXP n_threads) {
    const R_xlen_t n = XLENGTH(x);
    const double *in = REAL(x);
    const int k = Rf_asInteger(n_threads);
    int requested = (k != R_NaInt && k > 0) ? k : 1;
    if (requested > kMaxThreads) requested = kMaxThreads;

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    double *out = REAL(result);
    if (n <= kSerialMaxLength || in_forked_child()) requested = 1;
    advise_huge_pages(out, n);

    const PnormWork work = {n, in, out, phi_block_for_this_cpu()};
#ifdef _OPENMP
#pragma omp parallel num_threads(requested)
#endif
    fast_pnorm_fill(work);

    Rf_unprotect(1);
    return result;
}
