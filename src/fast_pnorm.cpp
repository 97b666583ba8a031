// Phi(x) = 0.5 * erfc(-x / sqrt(2)) over a double vector, on OpenMP threads.
//
// All thread policy lives here: how many threads a call asks for, and how the
// indices are divided. Every call into R happens on the calling thread, before
// the parallel region opens or after it closes.
#include <cmath>

#include "fast_pnorm.h"
#include "fork_guard.h"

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

// The double nearest 1/sqrt(2) (bits 0x3FE6A09E667F3BCD). Written out because
// 1 / sqrt(2.0) rounds to the next lower double, which changes the last bit
// of many results.
const double kInvSqrt2 = 0.7071067811865476;
const double kHalf = 0.5;

struct PnormWork {
    R_xlen_t n;
    const double *in;
    double *out;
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

    const double *in = work.in;
    double *out = work.out;
    for (R_xlen_t i = start; i < end; i++) {
        const double v = in[i];
        // NA and NaN are copied as they are, payload included: arithmetic
        // would quieten R's NA and lose its payload.
        out[i] = R_isnancpp(v) ? v : std::erfc(-v * kInvSqrt2) * kHalf;
    }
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

    const PnormWork work = {n, in, out};
#ifdef _OPENMP
#pragma omp parallel num_threads(requested)
#endif
    fast_pnorm_fill(work);

    Rf_unprotect(1);
    return result;
}
