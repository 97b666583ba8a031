// The C API for other packages (inst/include/quorvel.h): its table of
// functions, built once when the library is loaded.
#ifndef QUORVEL_CAPI_H
#define QUORVEL_CAPI_H

#include "quorvel.h"

// Fills the table (the copy of the kernels for this processor resolved
// once) and returns it. Called on R's thread from R_init_quorvel.
const quorvel_api *capi_build_table();

// Registers the getter that clients reach through quorvel_api_init().
void capi_register();

#endif
