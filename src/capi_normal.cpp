// The array functions of the C API for other packages
// (inst/include/quorvel.h): each checks its arguments and calls the core's
// entry (normal_core.h), which holds this processor's copy of the kernels,
// chosen when the library was loaded; the scalar entries are the core's own
// (normal_one.h), and the sums are capi_sums.cpp's. Nothing here calls R or
// allocates: R's NaN is read once, on R's thread, when the table is built.
#include "capi.h"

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
    const OneTable one = one_entries_for_this_cpu();
    table.pnorm1 = one.pnorm;
    table.dnorm1 = one.dnorm;
    table.qnorm1 = one.qnorm;
    capi_fill_sums(&table, nan, na);
    capi_add_rnorm(&table, nan);
    return &table;
}
