// The C API's log-likelihood sums and exact accumulators
// (inst/include/quorvel.h): the core's sums (normal_sums.h) into an
// ExactSum, which is either rounded once at once or kept in the caller's
// quorvel_sum_acc, and partial sums in the R functions' form
// (partial_sum.h). Nothing here calls R or allocates: R's NA and NaN are
// read once, on R's thread, when the table is built.
#include <cstring>
#include <new>
#include <type_traits>

#include "capi.h"
#include "exact_sum.h"
#include "normal_core.h"
#include "normal_sums.h"
#include "partial_sum.h"

using quorvel::ExactSum;

// The caller's accumulator holds an ExactSum. Its size and alignment are
// the ABI's, fixed for good; an ExactSum that outgrew them would have to
// keep part of itself elsewhere, never change them.
static_assert(sizeof(ExactSum) <= sizeof(quorvel_sum_acc), "an ExactSum fits quorvel_sum_acc");
static_assert(alignof(ExactSum) <= alignof(quorvel_sum_acc),
              "quorvel_sum_acc is aligned for an ExactSum");
// The header promises that an accumulator may be copied as bytes.
static_assert(std::is_trivially_copyable<ExactSum>::value, "an ExactSum is copied as bytes");
static_assert(quorvel::kPartialMax == QUORVEL_PARTIAL_MAX, "the header's partial length");

namespace {

double r_nan = 0.0, r_na = 0.0;

const double kZero = 0.0, kOne = 1.0;

int status(int core) {
    return (core & kNormalCoreNanProduced) ? QUORVEL_NAN_PRODUCED : QUORVEL_OK;
}

ExactSum *sum_of(quorvel_sum_acc *acc) {
    return std::launder(reinterpret_cast<ExactSum *>(acc->opaque.bytes));
}

// A copy of acc's sum, for the readers: rounding and reading the digits
// carry first, which must not write to an accumulator that other threads
// may be reading.
void copy_of(const quorvel_sum_acc *acc, ExactSum *into) {
    std::memcpy(static_cast<void *>(into), acc->opaque.bytes, sizeof(ExactSum));
}

bool bad_arguments(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                   const double *sd, ptrdiff_t n_sd) {
    if (n < 0 || n_mean < 1 || n_sd < 1) return true;
    return n > 0 && (x == nullptr || mean == nullptr || sd == nullptr);
}

// The terms' sum added into *sum; the status, or QUORVEL_BAD_ARGUMENT with
// *sum unchanged. The core adds into what *sum holds.
int add_log_dnorm(ExactSum *sum, const double *x, ptrdiff_t n, const double *mean,
                  ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd, int nthreads) {
    if (bad_arguments(x, n, mean, n_mean, sd, n_sd)) return QUORVEL_BAD_ARGUMENT;
    return status(
        normal_core_sum_log_dnorm(x, n, mean, n_mean, sd, n_sd, n, nthreads, nullptr, sum));
}

int add_log_pnorm(ExactSum *sum, const double *x, ptrdiff_t n, const double *mean,
                  ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd, int lower_tail,
                  int nthreads) {
    if (bad_arguments(x, n, mean, n_mean, sd, n_sd)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_sum_log_pnorm(x, n, mean, n_mean, sd, n_sd, n, lower_tail != 0,
                                            nthreads, nullptr, sum));
}

// The sums rounded at once, from an accumulator on the calling thread's
// stack, as the R door rounds it.
extern "C" int capi_sum_log_dnorm(const double *x, ptrdiff_t n, const double *mean,
                                  ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                                  double *sum, int nthreads) {
    if (sum == nullptr) return QUORVEL_BAD_ARGUMENT;
    ExactSum acc;
    const int st = add_log_dnorm(&acc, x, n, mean, n_mean, sd, n_sd, nthreads);
    if (st != QUORVEL_BAD_ARGUMENT) *sum = acc.round(r_na, r_nan);
    return st;
}

extern "C" int capi_sum_log_pnorm(const double *x, ptrdiff_t n, const double *mean,
                                  ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                                  int lower_tail, double *sum, int nthreads) {
    if (sum == nullptr) return QUORVEL_BAD_ARGUMENT;
    ExactSum acc;
    const int st = add_log_pnorm(&acc, x, n, mean, n_mean, sd, n_sd, lower_tail, nthreads);
    if (st != QUORVEL_BAD_ARGUMENT) *sum = acc.round(r_na, r_nan);
    return st;
}

extern "C" int capi_sum_log_dnorm_std(const double *x, ptrdiff_t n, double *sum, int nthreads) {
    return capi_sum_log_dnorm(x, n, &kZero, 1, &kOne, 1, sum, nthreads);
}

extern "C" int capi_sum_log_pnorm_std(const double *x, ptrdiff_t n, int lower_tail, double *sum,
                                      int nthreads) {
    return capi_sum_log_pnorm(x, n, &kZero, 1, &kOne, 1, lower_tail, sum, nthreads);
}

// The accumulators.
extern "C" int capi_sum_init(quorvel_sum_acc *acc) {
    if (acc == nullptr) return QUORVEL_BAD_ARGUMENT;
    new (acc->opaque.bytes) ExactSum();
    return QUORVEL_OK;
}

extern "C" int capi_sum_add_log_dnorm_ms(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                         const double *mean, ptrdiff_t n_mean,
                                         const double *sd, ptrdiff_t n_sd, int nthreads) {
    if (acc == nullptr) return QUORVEL_BAD_ARGUMENT;
    return add_log_dnorm(sum_of(acc), x, n, mean, n_mean, sd, n_sd, nthreads);
}

extern "C" int capi_sum_add_log_dnorm_std(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                          int nthreads) {
    return capi_sum_add_log_dnorm_ms(acc, x, n, &kZero, 1, &kOne, 1, nthreads);
}

extern "C" int capi_sum_add_log_pnorm_ms(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                         const double *mean, ptrdiff_t n_mean,
                                         const double *sd, ptrdiff_t n_sd, int lower_tail,
                                         int nthreads) {
    if (acc == nullptr) return QUORVEL_BAD_ARGUMENT;
    return add_log_pnorm(sum_of(acc), x, n, mean, n_mean, sd, n_sd, lower_tail, nthreads);
}

extern "C" int capi_sum_add_log_pnorm_std(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                          int lower_tail, int nthreads) {
    return capi_sum_add_log_pnorm_ms(acc, x, n, &kZero, 1, &kOne, 1, lower_tail, nthreads);
}

extern "C" int capi_sum_merge(quorvel_sum_acc *into, const quorvel_sum_acc *from) {
    if (into == nullptr || from == nullptr) return QUORVEL_BAD_ARGUMENT;
    ExactSum other;
    copy_of(from, &other);
    other.carry();
    sum_of(into)->add_digits(other.digits(), other.flags());
    return QUORVEL_OK;
}

extern "C" double capi_sum_round(const quorvel_sum_acc *acc) {
    if (acc == nullptr) return r_nan;
    ExactSum sum;
    copy_of(acc, &sum);
    return sum.round(r_na, r_nan);
}

extern "C" int capi_sum_to_partial(const quorvel_sum_acc *acc, double *out) {
    if (acc == nullptr || out == nullptr) return QUORVEL_BAD_ARGUMENT;
    ExactSum sum;
    copy_of(acc, &sum);
    return quorvel::partial_of(sum, out);
}

extern "C" int capi_sum_add_partial(quorvel_sum_acc *acc, const double *partial,
                                    ptrdiff_t len) {
    if (acc == nullptr) return QUORVEL_BAD_ARGUMENT;
    return quorvel::add_partial_of(*sum_of(acc), partial, len) ? QUORVEL_OK
                                                                : QUORVEL_BAD_ARGUMENT;
}

}  // namespace

void capi_fill_sums(quorvel_api *t, double nan, double na) {
    r_nan = nan;
    r_na = na;
    t->sum_log_dnorm_ms = capi_sum_log_dnorm;
    t->sum_log_pnorm_ms = capi_sum_log_pnorm;
    t->sum_log_dnorm_std = capi_sum_log_dnorm_std;
    t->sum_log_pnorm_std = capi_sum_log_pnorm_std;
    t->sum_init = capi_sum_init;
    t->sum_add_log_dnorm_std = capi_sum_add_log_dnorm_std;
    t->sum_add_log_dnorm_ms = capi_sum_add_log_dnorm_ms;
    t->sum_add_log_pnorm_std = capi_sum_add_log_pnorm_std;
    t->sum_add_log_pnorm_ms = capi_sum_add_log_pnorm_ms;
    t->sum_merge = capi_sum_merge;
    t->sum_round = capi_sum_round;
    t->sum_to_partial = capi_sum_to_partial;
    t->sum_add_partial = capi_sum_add_partial;
}
