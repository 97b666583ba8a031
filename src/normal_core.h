// The normal family over double arrays, for both doors onto the core: the
// .Call routines (r_*.cpp) and the C API for other packages. Nothing here
// knows R: the doors read their arguments, allocate, warn and report.
//
// Each entry fills out[0, n) from x (nx elements), mean (nm) and sd (ns),
// each recycled to n as stats recycles them, with the values the R
// functions give, special cases included: an element where an argument is
// R's NA gives R's NA, one where an argument is another NaN gives nan
// (the caller's NaN, R_NaN for the R door), except that Phi and log Phi of
// a single mean +0 and sd 1 in the lower tail copy a NaN's bits, as the R
// functions do. Where an element produces a NaN from numbers (a negative
// sd, p outside [0, 1], ...) it is nan too, and the return value says so.
//
// n is the longest of nx, nm and ns, or 0 when one of them is 0 (then
// nothing is written). out may be x, mean or sd itself (in place) where that
// argument is as long as out; no other overlap is allowed.
//
// n_threads: the threads to use, 1 or less meaning the calling thread
// alone. Short arrays, calls from inside an OpenMP parallel region (the
// caller's own threads) and calls in a forked child always run on the
// calling thread alone; no nested team is ever opened.
//
// hook: null, or a function that the entry calls on the calling thread,
// never inside a parallel region, between slices of a long call (some tens
// of milliseconds of work each; arrays shorter than one slice never call
// it). Returning nonzero stops the call there, leaving the rest of out
// unwritten. The hook may also not return at all (the R door's checks for a
// user interrupt longjmp): between slices the entry holds nothing that
// would need undoing.
//
// The copy of the kernels for this processor is chosen once, when the
// library is loaded; a call costs a function pointer and a few branches.
#ifndef QUORVEL_NORMAL_CORE_H
#define QUORVEL_NORMAL_CORE_H

#include <cstddef>

typedef std::ptrdiff_t quorvel_len;

struct NormalCoreHook {
    int (*between_slices)(void *data);
    void *data;
};

// Bits of the entries' return value.
enum {
    kNormalCoreNanProduced = 1,  // some element produced a NaN ("NaNs produced")
    kNormalCoreStopped = 2       // the hook stopped the call; out is incomplete
};

// The distribution function: Phi((x - mean) / sd), or its upper tail, or the
// log of either.
int normal_core_pnorm(const double *x, quorvel_len nx, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n,
                      bool lower_tail, bool log_p, double nan, int n_threads,
                      const NormalCoreHook *hook);

// The density of (x - mean) / sd divided by sd, or its log.
int normal_core_dnorm(const double *x, quorvel_len nx, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n,
                      bool give_log, double nan, int n_threads, const NormalCoreHook *hook);

// The quantile mean + sd * Phi^-1(p) of p in x (or of log p when log_p), of
// either tail.
int normal_core_qnorm(const double *x, quorvel_len nx, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n,
                      bool lower_tail, bool log_p, double nan, int n_threads,
                      const NormalCoreHook *hook);

// The name of the copy of the kernels chosen for this processor ("avx2",
// "scalar", ...).
const char *normal_core_path_name(void);

#endif
