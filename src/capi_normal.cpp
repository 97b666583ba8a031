// The array functions of the C API for other packages
// (inst/include/quorvel.h): each checks its arguments and calls the core's
// entry (normal_core.h), which holds this processor's copy of the kernels,
// chosen when the library was loaded; the scalar entries are the core's own
// (normal_one.h), and the sums are capi_sums.cpp's. Nothing here calls R or
// allocates: R's NaN is read once, on R's thread, when the table is built.
#include "capi.h"

#include "dispatch.h"
#include "normal_core.h"
#include "normal_one.h"

namespace {

// R's NaN, for the elements where the R functions give it.
double r_nan = 0.0;

// The two standard forms' mean and sd.
const double kZero = 0.0, kOne = 1.0;

bool bad_arguments(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                   const double *sd, ptrdiff_t n_sd, const double *out) {
    if (n < 0 || n_mean < 1 || n_sd < 1) return true;
    return n > 0 && (x == nullptr || mean == nullptr || sd == nullptr || out == nullptr);
}

// The standard forms' check: bad_arguments() with their own mean and sd.
bool bad_std_arguments(const double *x, ptrdiff_t n, const double *out) {
    return n < 0 || (n > 0 && (x == nullptr || out == nullptr));
}

int status(int core) {
    return (core & kNormalCoreNanProduced) ? QUORVEL_NAN_PRODUCED : QUORVEL_OK;
}

// This processor's scalar entries (normal_one.h), which give the array
// entries' bits element by element.
OneTable one;

// Arrays this short go through the scalar entries, longer ones through
// the block routines (the standard forms' short ones straight from the
// entry, below). One element: its scalar entry costs less than the block
// path's fixed part. From two on the block path costs less than a loop of
// scalar calls since its short calls left the core (bench/capi-short.R,
// AVX-512, builds side by side: the density of two elements 30 to 31 ns by
// elements against 13 to 24 through the block, the quantile of p of four
// 44 to 65 against 27 to 43), and
// a loop would step by a whole scalar call per element, more than the
// step that the block path allows. An element's mean and sd are at index i
// where there are that many, so only a recycled vector of several values
// pays a division.
const ptrdiff_t kByElementsPnorm = 1, kByElementsDnorm = 1, kByElementsQnorm = 1;

inline ptrdiff_t short_index(ptrdiff_t i, ptrdiff_t len) { return i < len ? i : i % len; }

// Each element through fn(x, mean, sd, &produced); out may be x, mean or sd
// (in place), since an element's arguments are read before its result is
// written.
template <class Fn>
QUORVEL_NO_CANARY __attribute__((noinline)) int loop_of_elements(
    const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean, const double *sd,
    ptrdiff_t n_sd, double *out, Fn fn) {
    int produced = 0;
    for (ptrdiff_t i = 0; i < n; i++) {
        out[i] = fn(x[i], mean[short_index(i, n_mean)], sd[short_index(i, n_sd)], &produced);
    }
    return produced ? QUORVEL_NAN_PRODUCED : QUORVEL_OK;
}

// The same, with an array of one element inlined into the entries (which
// carry no stack canary: the flag is on their stack), so that it costs its
// scalar entry and little more; the loop, which keeps more registers, is
// apart.
#define QUORVEL_SHORT_PATH inline __attribute__((always_inline))

template <class Fn>
QUORVEL_SHORT_PATH int by_elements(const double *x, ptrdiff_t n, const double *mean,
                                   ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                                   double *out, Fn fn) {
    if (n != 1) return loop_of_elements(x, n, mean, n_mean, sd, n_sd, out, fn);
    int produced = 0;
    out[0] = fn(x[0], mean[0], sd[0], &produced);
    return produced ? QUORVEL_NAN_PRODUCED : QUORVEL_OK;
}

// Phi and the quantile, whose scalar entries (fn) take a tail and a scale.
QUORVEL_SHORT_PATH int tails_by_elements(pnorm_one_fn fn, const double *x, ptrdiff_t n,
                                         const double *mean, ptrdiff_t n_mean, const double *sd,
                                         ptrdiff_t n_sd, int lower_tail, int log_p, double *out) {
    return by_elements(x, n, mean, n_mean, sd, n_sd, out,
                       [=](double v, double m, double s, int *produced) {
                           return fn(v, m, s, lower_tail, log_p, produced);
                       });
}

QUORVEL_SHORT_PATH int dnorm_by_elements(const double *x, ptrdiff_t n, const double *mean,
                                         ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                                         int give_log, double *out) {
    return by_elements(x, n, mean, n_mean, sd, n_sd, out,
                       [=](double v, double m, double s, int *produced) {
                           return one.dnorm(v, m, s, give_log, produced);
                       });
}

// This processor's block routines, for the short path below.
KernelTable kernels;

// Standard forms of at most this many elements go from the entry straight
// to the block routine: the core's entry (the arguments' shape, the thread
// decision, the closure over slices and chunks) cost Phi about 4 ns of a
// call of 2 elements (perf, AVX-512), more than a register's work, so that
// the time per call stepped from the scalar entry to the block path. The
// core calls the same routine on the same source for a call of one chunk
// (kNormalChunk, 512), so the bits are the same; where the routine flags
// elements (NaN, infinities, p outside its scale) the call is made again
// through the core, which gives them R's values. Not in place: the core's
// second pass reads the arguments again.
const ptrdiff_t kDirectMax = 512;

template <class Core>
QUORVEL_SHORT_PATH int direct_or_core(pnorm_block_fn block, const double *x, ptrdiff_t n,
                                      double sign, double *out, Core core) {
    if (n <= kDirectMax && out != x) {
        const ZSource z = {x, &kZero, &kOne, true, false, false, true, sign};
        if (!block(z, out, n)) return QUORVEL_OK;
    }
    return core();
}

#define QUORVEL_ENTRY extern "C" QUORVEL_NO_CANARY

QUORVEL_ENTRY int capi_pnorm(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                             const double *sd, ptrdiff_t n_sd, int lower_tail, int log_p,
                             double *out, int nthreads) {
    if (bad_arguments(x, n, mean, n_mean, sd, n_sd, out)) return QUORVEL_BAD_ARGUMENT;
    if (n <= kByElementsPnorm) {
        return tails_by_elements(one.pnorm, x, n, mean, n_mean, sd, n_sd, lower_tail, log_p, out);
    }
    return status(normal_core_pnorm(x, n, mean, n_mean, sd, n_sd, out, n, lower_tail != 0,
                                    log_p != 0, r_nan, nthreads, nullptr));
}

// The standard forms' calls of two elements or more, apart from their
// entries: inlined there, their saved registers and frame were paid by the
// array of one element too (the log density's array of one went from 1.2-1.3
// times its scalar entry to about 1.45, bench/capi-short.R).
#define QUORVEL_ARRAY_PATH QUORVEL_NO_CANARY __attribute__((noinline))

QUORVEL_ARRAY_PATH int pnorm_std_array(const double *x, ptrdiff_t n, int lower_tail, int log_p,
                                       double *out, int nthreads) {
    // The lower tail is the routine on x itself, NaN bits included, and
    // flags nothing (normal_core_pnorm's standard path).
    if (lower_tail && n <= kDirectMax) {
        (log_p ? kernels.log_phi : kernels.phi)(x, out, n);
        return QUORVEL_OK;
    }
    return direct_or_core(log_p ? kernels.log_pnorm : kernels.pnorm, x, n, -1.0, out, [=] {
        return status(normal_core_pnorm(x, n, &kZero, 1, &kOne, 1, out, n, lower_tail != 0,
                                        log_p != 0, r_nan, nthreads, nullptr));
    });
}

QUORVEL_ENTRY int capi_pnorm_std(const double *x, ptrdiff_t n, int lower_tail, int log_p,
                                 double *out, int nthreads) {
    if (bad_std_arguments(x, n, out)) return QUORVEL_BAD_ARGUMENT;
    if (n <= kByElementsPnorm) {
        return tails_by_elements(one.pnorm, x, n, &kZero, 1, &kOne, 1, lower_tail, log_p, out);
    }
    return pnorm_std_array(x, n, lower_tail, log_p, out, nthreads);
}

QUORVEL_ENTRY int capi_dnorm(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                             const double *sd, ptrdiff_t n_sd, int give_log, double *out,
                             int nthreads) {
    if (bad_arguments(x, n, mean, n_mean, sd, n_sd, out)) return QUORVEL_BAD_ARGUMENT;
    if (n <= kByElementsDnorm) {
        return dnorm_by_elements(x, n, mean, n_mean, sd, n_sd, give_log, out);
    }
    return status(normal_core_dnorm(x, n, mean, n_mean, sd, n_sd, out, n, give_log != 0, r_nan,
                                    nthreads, nullptr));
}

QUORVEL_ARRAY_PATH int dnorm_std_array(const double *x, ptrdiff_t n, int give_log, double *out,
                                       int nthreads) {
    return direct_or_core(give_log ? kernels.log_dnorm : kernels.dnorm, x, n, 1.0, out, [=] {
        return status(normal_core_dnorm(x, n, &kZero, 1, &kOne, 1, out, n, give_log != 0, r_nan,
                                        nthreads, nullptr));
    });
}

QUORVEL_ENTRY int capi_dnorm_std(const double *x, ptrdiff_t n, int give_log, double *out,
                                 int nthreads) {
    if (bad_std_arguments(x, n, out)) return QUORVEL_BAD_ARGUMENT;
    if (n <= kByElementsDnorm) return dnorm_by_elements(x, n, &kZero, 1, &kOne, 1, give_log, out);
    return dnorm_std_array(x, n, give_log, out, nthreads);
}

QUORVEL_ENTRY int capi_qnorm(const double *p, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                             const double *sd, ptrdiff_t n_sd, int lower_tail, int log_p,
                             double *out, int nthreads) {
    if (bad_arguments(p, n, mean, n_mean, sd, n_sd, out)) return QUORVEL_BAD_ARGUMENT;
    if (n <= kByElementsQnorm) {
        return tails_by_elements(one.qnorm, p, n, mean, n_mean, sd, n_sd, lower_tail, log_p, out);
    }
    return status(normal_core_qnorm(p, n, mean, n_mean, sd, n_sd, out, n, lower_tail != 0,
                                    log_p != 0, r_nan, nthreads, nullptr));
}

QUORVEL_ARRAY_PATH int qnorm_std_array(const double *p, ptrdiff_t n, int lower_tail, int log_p,
                                       double *out, int nthreads) {
    return direct_or_core(log_p ? kernels.log_qnorm : kernels.qnorm, p, n,
                          lower_tail ? 1.0 : -1.0, out, [=] {
        return status(normal_core_qnorm(p, n, &kZero, 1, &kOne, 1, out, n, lower_tail != 0,
                                        log_p != 0, r_nan, nthreads, nullptr));
    });
}

QUORVEL_ENTRY int capi_qnorm_std(const double *p, ptrdiff_t n, int lower_tail, int log_p,
                                 double *out, int nthreads) {
    if (bad_std_arguments(p, n, out)) return QUORVEL_BAD_ARGUMENT;
    if (n <= kByElementsQnorm) {
        return tails_by_elements(one.qnorm, p, n, &kZero, 1, &kOne, 1, lower_tail, log_p, out);
    }
    return qnorm_std_array(p, n, lower_tail, log_p, out, nthreads);
}

// Members are only ever appended (quorvel.h), so the order below is the
// ABI: a client reads its members at their offsets in this struct.
quorvel_api table;

}  // namespace

const quorvel_api *capi_build_table(double nan, double na) {
    r_nan = nan;
    table.abi_version = QUORVEL_ABI_VERSION;
    table.version = QUORVEL_VERSION_STRING;
    table.pnorm_std = capi_pnorm_std;
    table.pnorm_ms = capi_pnorm;
    table.dnorm_std = capi_dnorm_std;
    table.dnorm_ms = capi_dnorm;
    table.qnorm_std = capi_qnorm_std;
    table.qnorm_ms = capi_qnorm;
    // The scalar entries go to this processor's copy directly: a call is
    // the client's indirect call and the kernel, nothing between.
    normal_one_set_nan(nan);
    one = one_entries_for_this_cpu();
    kernels = kernels_for_this_cpu();
    table.pnorm1 = one.pnorm;
    table.dnorm1 = one.dnorm;
    table.qnorm1 = one.qnorm;
    capi_fill_sums(&table, nan, na);
    capi_add_rnorm(&table, nan);
    return &table;
}
