// What the .Call routines of the normal family (the density, the
// distribution function and the quantile) share on the calling thread:
// their three numeric arguments read as stats reads them, the thread count,
// the check for a user's interrupt between slices of a long call, and the
// result's warning and attributes. Each routine is then
//
//   NormalArgs a;
//   if (!read_normal_args(x, mean, sd, n_threads, &a)) return empty_result();
//   const bool flag = read_flag(flag_sexp);          // as many as it has
//   double *out = new_normal_result(&a);
//   const int status = normal_core_...(a.x, a.nx, ..., out, a.n, flag, R_NaN,
//                                      a.requested, &kInterruptHook);
//   return finish_normal_result(&a, status);
//
// with nothing of its own but the core's entry that it calls.
#ifndef QUORVEL_R_ARGS_H
#define QUORVEL_R_ARGS_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "normal_core.h"

namespace quorvel {

// The arguments of one call. x stands for the first argument of each
// function (x, q or p).
struct NormalArgs {
    const double *x, *mean, *sd;  // as doubles (a coerced copy where needed)
    R_xlen_t n;                   // the length of the result
    R_xlen_t nx, nm, ns;          // each at least 1
    int requested;                // the threads asked for (threads.h)
    SEXP first;                   // whose attributes the result takes
    SEXP result;
    int n_protected;
};

// x, mean and sd as stats' normal functions read them: each a numeric vector
// (double, integer or logical, not a factor; "Non-numeric argument to
// mathematical function" otherwise), recycled to the longest. Returns false,
// with nothing protected, when one has length 0: the result is then a double
// vector of length 0 (empty_result()), before any flag is read. Otherwise
// the integer and logical ones are coerced to a copy and a holds everything
// a block needs; the thread count is worked out either way.
//
// The thread count: the wrappers pass n_threads as given, or R's missing
// argument (quote(expr = )) when it was left out. Then results of at most
// kSerialMaxLength elements run on one thread without looking at the
// default at all, and longer ones call the package's default_team(n). A
// given count that is not a single whole number >= 1 is refused with the
// package's error, which R reports in the user's call; counts past the int
// range ask for the most threads.
bool read_normal_args(SEXP x, SEXP mean, SEXP sd, SEXP n_threads, NormalArgs *a);

// The threads that a call of n elements asks for (threads.h), from n_threads
// as read_normal_args() reads it, for routines with arguments of their own.
int read_thread_request(SEXP n_threads, R_xlen_t n);

inline SEXP empty_result() { return Rf_allocVector(REALSXP, 0); }

// A logical flag as R's asInteger reads it; NA counts as TRUE.
inline bool read_flag(SEXP flag) { return Rf_asInteger(flag) != 0; }

// Allocates the result (protected until finish_normal_result) and returns
// its data.
double *new_normal_result(NormalArgs *a);

// Warns "NaNs produced" (once, naming the R call) when the core's status
// says so, gives the result the attributes of the first argument as long as
// it, as stats does, and unprotects everything. Returns the result.
SEXP finish_normal_result(NormalArgs *a, int status);

// The core's hook between slices of a long call: R_CheckUserInterrupt(),
// on the calling thread. On an interrupt it does not return: R unwinds to
// the handler, and the protected result and coerced arguments are released
// with the rest of the call's protection; the core holds nothing else.
extern const NormalCoreHook kInterruptHook;

}  // namespace quorvel

#endif
