// The random normals of the C API (inst/include/quorvel.h): the stream of a
// key into the caller's memory, which calls nothing of R's, and the key
// drawn from R's generator, which does and so runs on R's thread alone.
#include <cmath>
#include <cstdint>

#include <R_ext/Random.h>

#include "capi.h"
#include "rnorm_core.h"

namespace {

// R's NaN, read on R's thread when the table is built.
double r_nan = 0.0;

const double kZero = 0.0, kOne = 1.0;

// start + n within the stream, without overflow.
bool bad_range(std::uint64_t start, ptrdiff_t n) {
    return n < 0 || start > kRnormStreamLength ||
           static_cast<std::uint64_t>(n) > kRnormStreamLength - start;
}

int status(int core) {
    return (core & kNormalCoreNanProduced) ? QUORVEL_NAN_PRODUCED : QUORVEL_OK;
}

extern "C" int capi_rnorm_std(std::uint64_t key, std::uint64_t start, ptrdiff_t n, double *out,
                              int nthreads) {
    if (bad_range(start, n) || (n > 0 && out == nullptr)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_rnorm(key, start, &kZero, 1, &kOne, 1, out, n, r_nan, nthreads,
                                    nullptr));
}

extern "C" int capi_rnorm_ms(std::uint64_t key, std::uint64_t start, ptrdiff_t n,
                             const double *mean, ptrdiff_t n_mean, const double *sd,
                             ptrdiff_t n_sd, double *out, int nthreads) {
    if (bad_range(start, n) || n_mean < 1 || n_sd < 1) return QUORVEL_BAD_ARGUMENT;
    if (n > 0 && (mean == nullptr || sd == nullptr || out == nullptr)) return QUORVEL_BAD_ARGUMENT;
    return status(normal_core_rnorm(key, start, mean, n_mean, sd, n_sd, out, n, r_nan, nthreads,
                                    nullptr));
}

// Four 16-bit draws, floor(65536 * unif_rand()) each, the first the key's
// highest: exact for every generator of R's (each gives at least 25 bits)
// and the same whatever sample.kind says, as the R side draws its keys.
extern "C" std::uint64_t capi_rnorm_key_draw_unbracketed(void) {
    std::uint64_t key = 0;
    for (int j = 0; j < 4; j++) {
        key = (key << 16) | static_cast<std::uint64_t>(std::floor(65536.0 * unif_rand()));
    }
    return key;
}

extern "C" std::uint64_t capi_rnorm_key_draw(void) {
    GetRNGstate();
    const std::uint64_t key = capi_rnorm_key_draw_unbracketed();
    PutRNGstate();
    return key;
}

}  // namespace

void capi_add_rnorm(quorvel_api *table, double nan) {
    r_nan = nan;
    table->rnorm_std = capi_rnorm_std;
    table->rnorm_ms = capi_rnorm_ms;
    table->rnorm_key_draw = capi_rnorm_key_draw;
    table->rnorm_key_draw_unbracketed = capi_rnorm_key_draw_unbracketed;
}
