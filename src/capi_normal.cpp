// The functions of the C API for other packages (inst/include/quorvel.h):
// each checks its arguments and calls the core's entry (normal_core.h),
// which holds this processor's copy of the kernels, chosen when the library
// was loaded. Nothing here calls R or allocates: R's NaN is read once, on
// R's thread, when the table is built.
#include "capi.h"

#include "normal_core.h"
#include "normal_sums.h"

namespace {

// R's NaN, for the elements where the R functions give it, and R's NA,
// which the sums give as R's sum() does.
double r_nan = 0.0, r_na = 0.0;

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

extern "C" int capi_pnorm(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                          const double *sd, ptrdiff_t n_sd, int lower_tail, int log_p,
                          double *out, int nthreads) {
    if (bad_arguments(x, n, mean, n_mean, sd, n_sd, out)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_pnorm(x, n, mean, n_mean, sd, n_sd, out, n, lower_tail != 0,
                                    log_p != 0, r_nan, nthreads, nullptr));
}

extern "C" int capi_pnorm_std(const double *x, ptrdiff_t n, int lower_tail, int log_p,
                              double *out, int nthreads) {
    if (bad_std_arguments(x, n, out)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_pnorm(x, n, &kZero, 1, &kOne, 1, out, n, lower_tail != 0,
                                    log_p != 0, r_nan, nthreads, nullptr));
}

extern "C" int capi_dnorm(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                          const double *sd, ptrdiff_t n_sd, int give_log, double *out,
                          int nthreads) {
    if (bad_arguments(x, n, mean, n_mean, sd, n_sd, out)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_dnorm(x, n, mean, n_mean, sd, n_sd, out, n, give_log != 0, r_nan,
                                    nthreads, nullptr));
}

extern "C" int capi_dnorm_std(const double *x, ptrdiff_t n, int give_log, double *out,
                              int nthreads) {
    if (bad_std_arguments(x, n, out)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_dnorm(x, n, &kZero, 1, &kOne, 1, out, n, give_log != 0, r_nan,
                                    nthreads, nullptr));
}

extern "C" int capi_qnorm(const double *p, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                          const double *sd, ptrdiff_t n_sd, int lower_tail, int log_p,
                          double *out, int nthreads) {
    if (bad_arguments(p, n, mean, n_mean, sd, n_sd, out)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_qnorm(p, n, mean, n_mean, sd, n_sd, out, n, lower_tail != 0,
                                    log_p != 0, r_nan, nthreads, nullptr));
}

extern "C" int capi_qnorm_std(const double *p, ptrdiff_t n, int lower_tail, int log_p,
                              double *out, int nthreads) {
    if (bad_std_arguments(p, n, out)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_qnorm(p, n, &kZero, 1, &kOne, 1, out, n, lower_tail != 0,
                                    log_p != 0, r_nan, nthreads, nullptr));
}

// The sums: nothing written on a bad argument; the exact accumulator lives
// on the calling thread's stack and is rounded once, as the R door rounds it.
bool bad_sum_arguments(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                       const double *sd, ptrdiff_t n_sd, const double *sum) {
    if (sum == nullptr || n < 0 || n_mean < 1 || n_sd < 1) return true;
    return n > 0 && (x == nullptr || mean == nullptr || sd == nullptr);
}

extern "C" int capi_sum_log_dnorm(const double *x, ptrdiff_t n, const double *mean,
                                  ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                                  double *sum, int nthreads) {
    if (bad_sum_arguments(x, n, mean, n_mean, sd, n_sd, sum)) return QUORVEL_BAD_ARGUMENT;
    quorvel::ExactSum acc;
    const int st =
        normal_core_sum_log_dnorm(x, n, mean, n_mean, sd, n_sd, n, nthreads, nullptr, &acc);
    *sum = acc.round(r_na, r_nan);
    return status(st);
}

extern "C" int capi_sum_log_pnorm(const double *x, ptrdiff_t n, const double *mean,
                                  ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                                  int lower_tail, double *sum, int nthreads) {
    if (bad_sum_arguments(x, n, mean, n_mean, sd, n_sd, sum)) return QUORVEL_BAD_ARGUMENT;
    quorvel::ExactSum acc;
    const int st = normal_core_sum_log_pnorm(x, n, mean, n_mean, sd, n_sd, n, lower_tail != 0,
                                             nthreads, nullptr, &acc);
    *sum = acc.round(r_na, r_nan);
    return status(st);
}

// Members are only ever appended (quorvel.h), so the order below is the
// ABI: a client reads its members at their offsets in this struct.
quorvel_api table;

}  // namespace

const quorvel_api *capi_build_table(double nan, double na) {
    r_nan = nan;
    r_na = na;
    table.abi_version = QUORVEL_ABI_VERSION;
    table.version = QUORVEL_VERSION_STRING;
    table.pnorm_std = capi_pnorm_std;
    table.pnorm = capi_pnorm;
    table.dnorm_std = capi_dnorm_std;
    table.dnorm = capi_dnorm;
    table.qnorm_std = capi_qnorm_std;
    table.qnorm = capi_qnorm;
    table.sum_log_dnorm = capi_sum_log_dnorm;
    table.sum_log_pnorm = capi_sum_log_pnorm;
    capi_add_rnorm(&table, nan);
    return &table;
}
