// Registration, and the one lookup of quorvel's C API, on R's thread as the
// library loads.
#include <R_ext/Rdynload.h>

#include "client.h"

extern "C" {
// Declared by hand, to be kept in step with the definitions: C linkage carries no argument types,
// so the linker would not notice a mismatch.
SEXP C_api_run(SEXP described);
SEXP C_api_members();
SEXP C_api_bad_arguments();
SEXP C_api_empty();
SEXP C_api_key_draw(SEXP which);
SEXP C_api_run_omp(SEXP described, SEXP team);
SEXP C_api_run_threads(SEXP described, SEXP threads);
SEXP C_api_allocations(SEXP described);
SEXP C_bench_loop(SEXP how, SEXP fn, SEXP log_, SEXP x, SEXP out, SEXP reps);
SEXP C_bench_probit(SEXP how, SEXP eta, SEXP y, SEXP work, SEXP reps);
}

// The number is the argument count that .Call checks, so it must equal the parameters declared
// above. The NULL row ends the table.
static const R_CallMethodDef call_methods[] = {
    {"C_api_run", (DL_FUNC) &C_api_run, 1},
    {"C_api_members", (DL_FUNC) &C_api_members, 0},
    {"C_api_bad_arguments", (DL_FUNC) &C_api_bad_arguments, 0},
    {"C_api_empty", (DL_FUNC) &C_api_empty, 0},
    {"C_api_key_draw", (DL_FUNC) &C_api_key_draw, 1},
    {"C_api_run_omp", (DL_FUNC) &C_api_run_omp, 2},
    {"C_api_run_threads", (DL_FUNC) &C_api_run_threads, 2},
    {"C_api_allocations", (DL_FUNC) &C_api_allocations, 1},
    {"C_bench_loop", (DL_FUNC) &C_bench_loop, 6},
    {"C_bench_probit", (DL_FUNC) &C_bench_probit, 5},
    {NULL, NULL, 0}
};

extern "C" void R_init_quorvelclient(DllInfo *dll) {
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    // Turns off lookup by symbol name, so .Call finds a routine through its row in call_methods.
    R_useDynamicSymbols(dll, FALSE);
    // run_call and C_api_members use qv without looking it up themselves.
    qv = quorvel_api_init();
}
