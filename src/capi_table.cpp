// The C API's door onto R: the one callable that R's registry holds
// ("quorvel_api"), which hands out the table of functions. It runs on R's
// thread, in a client's R_init_, and is the only part of the C API that may
// raise an R error: the functions in the table call nothing of R's.
#include <R_ext/Rdynload.h>
#define R_NO_REMAP
#include <Rinternals.h>

#include "capi.h"

namespace {

const quorvel_api *table = nullptr;

// A client compiled against a newer header than this package's needs
// functions this table lacks: stop its load with a message that says what
// to install, rather than hand it a table it would read past.
extern "C" const quorvel_api *capi_get_table(int abi_version, const char *version) {
    if (abi_version > QUORVEL_ABI_VERSION) {
        Rf_error("a package was built against quorvel %s (C API version %d), but the "
                 "installed quorvel %s provides C API version %d: install quorvel %s or "
                 "later",
                 version ? version : "?", abi_version, QUORVEL_VERSION_STRING,
                 QUORVEL_ABI_VERSION, version ? version : "?");
    }
    return table;
}

}  // namespace

void capi_register() {
    table = capi_build_table(R_NaN, NA_REAL);
    R_RegisterCCallable("quorvel", "quorvel_api", (DL_FUNC) &capi_get_table);
}
