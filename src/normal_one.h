// The normal family of one value: fast_pnorm(), fast_dnorm() and
// fast_qnorm() of arguments of length 1, for the C API's scalar entries,
// without the array plumbing. Nothing here knows R.
//
// Each copy of the kernel has its entries (one_kernel.h), which run the
// element through the copy's kernel on one lane of its scalar backend: the
// lanes are independent, so an element's bits are those it gets in any
// lane of any copy. The common case (finite arguments, sd above 0) is the
// kernel alone; anything the block routines flag goes to the special
// values below, out of line, as normal_fill.h's fix_special() sends it.
#ifndef QUORVEL_NORMAL_ONE_H
#define QUORVEL_NORMAL_ONE_H

#include "blocks.h"  // QUORVEL_NO_CANARY

// The entries, with the C API's own signatures (quorvel.h's pnorm1,
// dnorm1, qnorm1): one result; *produced (when not null) set to 1 where
// the R function warns "NaNs produced", left as it is otherwise.
typedef double (*pnorm_one_fn)(double x, double mean, double sd, int lower_tail, int log_p,
                               int *produced);
typedef double (*dnorm_one_fn)(double x, double mean, double sd, int give_log, int *produced);

struct OneTable {
    pnorm_one_fn pnorm;
    dnorm_one_fn dnorm;
    pnorm_one_fn qnorm;
};

// The entries for this processor: the scalar backend with the fused
// multiply-add instruction where there is one (x86-64 with FMA; on 64-bit
// ARM the portable copy is that), the portable copy elsewhere.
OneTable one_entries_for_this_cpu(void);

// The NaN that the entries give where the R functions give R_NaN; set once
// by the door, before any entry runs.
void normal_one_set_nan(double nan);

// The special elements, as the block routines' callers replace them: NA
// where an argument is R's NA, else the NaN above where one is a NaN, else
// the family's special value (special_values.h). Each returns false where
// the element is not special after all (the kernel's value stands), true
// with *value set otherwise.
bool pnorm_one_special(double x, double mean, double sd, bool lower_tail, bool log_p,
                       double *value, int *produced);
bool dnorm_one_special(double x, double mean, double sd, bool give_log, double *value,
                       int *produced);
bool qnorm_one_special(double p, double mean, double sd, bool lower_tail, bool log_p,
                       double *value, int *produced);

// Declared for each copy that has them.
#define QUORVEL_DECLARE_ONE_COPY(copy)                                                   \
    double pnorm_one_##copy(double x, double mean, double sd, int lower_tail, int log_p, \
                            int *produced);                                              \
    double dnorm_one_##copy(double x, double mean, double sd, int give_log, int *produced); \
    double qnorm_one_##copy(double p, double mean, double sd, int lower_tail, int log_p, \
                            int *produced);

QUORVEL_DECLARE_ONE_COPY(scalar)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
QUORVEL_DECLARE_ONE_COPY(scalar_fma)
#endif

#endif
