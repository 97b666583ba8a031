// The package's .Call routines: Phi(x) = 0.5 * erfc(-x / sqrt(2)) over a
// double vector, and the normal distribution function with any mean and sd,
// in either tail, on either scale. Both run on OpenMP threads.
//
// All thread policy lives here: how many threads a call asks for, whether a
// parallel region is opened, and how the indices are divided. Every call into
// R happens on the calling thread, before the parallel region opens or after
// it closes.
#include "fast_pnorm.h"
#include "fork_guard.h"
#include "phi_block.h"
#include "pnorm_full.h"

#include <algorithm>
#include <cmath>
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

// The block of indices that thread t of a team of `team` takes: OpenMP's
// static schedule without a chunk size, written out so that it is the same
// whatever the runtime does. The first n % team threads take one element
// more.
struct Block {
    R_xlen_t start, end;
};

Block block_of(R_xlen_t n, R_xlen_t team, R_xlen_t t) {
    R_xlen_t q = n / team;
    R_xlen_t r = n % team;
    if (t < r) {
        q++;
        r = 0;
    }
    const R_xlen_t start = q * t + r;
    return {start, start + q};
}

// The number of threads that a call on n elements asks for. n_threads is
// coerced on every call, so that what R reports while coercing it does not
// depend on n.
int requested_threads(SEXP n_threads, R_xlen_t n) {
    const int k = Rf_asInteger(n_threads);
    int requested = (k != R_NaInt && k > 0) ? k : 1;
    if (requested > kMaxThreads) requested = kMaxThreads;
    if (n <= kSerialMaxLength || in_forked_child()) requested = 1;
    return requested;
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
#endif
    {
        const Block mine = block_of(n, omp_get_num_threads(), omp_get_thread_num());
        if (mine.start < mine.end) any = fill(mine.start, mine.end);
    }
    return any;
}

// Phi (or log(Phi)) of each element of in, NA and NaN copied bit for bit.
void fill_phi(phi_block_fn phi_block, const double *in, double *out, R_xlen_t n,
              int requested) {
    for_each_block(n, requested, [=](R_xlen_t start, R_xlen_t end) {
        phi_block(in + start, out + start, end - start);
        return false;
    });
}

}  // namespace

extern "C" SEXP C_fast_pnorm(SEXP x, SEXP n_threads) {
    const R_xlen_t n = XLENGTH(x);
    const double *in = REAL(x);
    const int requested = requested_threads(n_threads, n);

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    double *out = REAL(result);
    advise_huge_pages(out, n);

    fill_phi(phi_block_for_this_cpu(), in, out, n, requested);

    Rf_unprotect(1);
    return result;
}

// The arguments as stats::pnorm reads them: q, mean and sd are numeric
// vectors (double, integer or logical, not factors; the others coerced to
// double, a copy each), recycled to the longest; any of length 0 gives a
// double vector of length 0 before the flags are read; lower_tail and log_p
// are read by R's asInteger, NA counting as TRUE. R names the caller's call
// in the errors and the warning. The result takes the attributes of the
// first argument that is as long as it; an empty result takes none. Where
// stats::pnorm gives NaN this gives R's NaN, except that the standard
// arguments keep a NaN's bits, as the plain routine does.
extern "C" SEXP C_fast_pnorm_full(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                                  SEXP n_threads) {
    if (!Rf_isNumeric(q) || !Rf_isNumeric(mean) || !Rf_isNumeric(sd)) {
        Rf_error("Non-numeric argument to mathematical function");
    }
    const R_xlen_t nq = XLENGTH(q), nm = XLENGTH(mean), ns = XLENGTH(sd);
    const R_xlen_t n = std::max(nq, std::max(nm, ns));
    const int requested = requested_threads(n_threads, n);
    if (nq == 0 || nm == 0 || ns == 0) return Rf_allocVector(REALSXP, 0);

    int n_protected = 0;
    const auto as_double = [&n_protected](SEXP x) {
        if (TYPEOF(x) == REALSXP) return x;
        n_protected++;
        return Rf_protect(Rf_coerceVector(x, REALSXP));
    };
    PnormArgs args;
    args.q = REAL(as_double(q));
    args.mean = REAL(as_double(mean));
    args.sd = REAL(as_double(sd));
    args.n = n;
    args.nq = nq;
    args.nm = nm;
    args.ns = ns;
    args.lower_tail = Rf_asInteger(lower_tail) != 0;
    args.log_p = Rf_asInteger(log_p) != 0;
    args.standard = nm == 1 && ns == 1 && args.mean[0] == 0.0 && !std::signbit(args.mean[0]) &&
                    args.sd[0] == 1.0;
    args.na = NA_REAL;
    args.nan = R_NaN;
    args.phi_block = args.log_p ? log_phi_block_for_this_cpu() : phi_block_for_this_cpu();
    args.pnorm_block = pnorm_block_for_this_cpu(args.log_p);

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    n_protected++;
    double *out = REAL(result);
    advise_huge_pages(out, n);

    // With mean +0 and sd 1, (q - mean) / sd is q itself; the lower tail is
    // then the kernel's on q, NaN bits included, as in the plain routine.
    if (args.standard && args.lower_tail) {
        fill_phi(args.phi_block, args.q, out, n, requested);
    } else {
        const bool produced = for_each_block(n, requested, [&](R_xlen_t start, R_xlen_t end) {
            return pnorm_full_block(args, out, start, end);
        });
        // stats::pnorm's warning, once per call.
        if (produced) Rf_warning("NaNs produced");
    }
    // The attributes of the first argument as long as the result, copied as
    // stats::pnorm copies them.
    if (n == nq) {
        SHALLOW_DUPLICATE_ATTRIB(result, q);
    } else if (n == nm) {
        SHALLOW_DUPLICATE_ATTRIB(result, mean);
    } else {
        SHALLOW_DUPLICATE_ATTRIB(result, sd);
    }

    Rf_unprotect(n_protected);
    return result;
}
