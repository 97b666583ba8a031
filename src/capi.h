// The C API for other packages (inst/include/quorvel.h): its table of
// functions, built once when the library is loaded.
#ifndef QUORVEL_CAPI_H
#define QUORVEL_CAPI_H

// The public header, from the source tree: the package builds against the
// same declarations that clients see.
#include "../inst/include/quorvel.h"

#include <cstdint>

// Fills the table and returns it; nan and na are R's NaN and NA, which the
// functions write where the R functions do. The core chose this processor's copy of
// the kernels when the library was loaded. Called once, on R's thread.
const quorvel_api *capi_build_table(double nan, double na);

// Fills the table's sums and exact accumulators (capi_sums.cpp).
void capi_fill_sums(quorvel_api *table, double nan, double na);
// Fills the random normals' members of the table (capi_rnorm.cpp).
void capi_add_rnorm(quorvel_api *table, double nan);
// A key drawn from R's generator between GetRNGstate() and PutRNGstate(),
// as rnorm_key() draws one; R's thread only (capi_rnorm.cpp).
extern "C" std::uint64_t capi_rnorm_key_draw(void);

// Registers the getter that clients reach through quorvel_api_init().
void capi_register();

#endif
