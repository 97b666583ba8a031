// Registration of the package's .Call routines, the R door (r_*.cpp). R
// resolves names in this library through this table alone.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "capi.h"
#include "fork_guard.h"
#include "r_routines.h"

static const R_CallMethodDef call_methods[] = {
    {"C_fast_pnorm", (DL_FUNC) &C_fast_pnorm, 2},
    {"C_fast_pnorm_full", (DL_FUNC) &C_fast_pnorm_full, 6},
    {"C_fast_dnorm", (DL_FUNC) &C_fast_dnorm, 5},
    {"C_fast_qnorm", (DL_FUNC) &C_fast_qnorm, 6},
    {"C_in_forked_child", (DL_FUNC) &C_in_forked_child, 0},
    {"C_sum_log_dnorm", (DL_FUNC) &C_sum_log_dnorm, 5},
    {"C_sum_log_pnorm", (DL_FUNC) &C_sum_log_pnorm, 6},
    {"C_combine_sums", (DL_FUNC) &C_combine_sums, 1},
    {"C_exact_sum", (DL_FUNC) &C_exact_sum, 1},
    {"C_fast_rnorm", (DL_FUNC) &C_fast_rnorm, 6},
    {"C_philox_words", (DL_FUNC) &C_philox_words, 3},
    {"C_rnorm_reduced", (DL_FUNC) &C_rnorm_reduced, 4},
    {"C_rnorm_from_word", (DL_FUNC) &C_rnorm_from_word, 2},
    {NULL, NULL, 0}
};

// The library's one visible symbol: everything else is built hidden
// ($(CXX_VISIBILITY) in Makevars), so that calls between its files go
// straight to their targets, not through the procedure linkage table.
extern "C" attribute_visible void R_init_quorvel(DllInfo *dll) {
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    fork_guard_install();
    capi_register();
}
