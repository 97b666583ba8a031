// The log-likelihood sums over double arrays, for both doors onto the core:
// the exact sum of the log densities that normal_core_dnorm(give_log) would
// write, or of the log probabilities of normal_core_pnorm(log_p), without
// writing them. Nothing here knows R.
//
// The arguments are normal_core.h's (x, mean and sd recycled to n; the
// thread count; the hook between slices of a long call), except that there
// is no result array: each entry adds its terms exactly into *sum (exact_sum.h),
// which the caller rounds once (ExactSum::round) or keeps as a partial sum.
// The result is the same bits for every thread count, processor path and
// split of the data over calls. Returns normal_core.h's status bits:
// kNormalCoreNanProduced where the elementwise entry would say so, and
// kNormalCoreStopped when the hook stopped the call (*sum then holds part of
// the terms).
#ifndef QUORVEL_NORMAL_SUMS_H
#define QUORVEL_NORMAL_SUMS_H

#include "exact_sum.h"
#include "normal_core.h"

int normal_core_sum_log_dnorm(const double *x, quorvel_len nx, const double *mean,
                              quorvel_len nm, const double *sd, quorvel_len ns, quorvel_len n,
                              int n_threads, const NormalCoreHook *hook, quorvel::ExactSum *sum);

int normal_core_sum_log_pnorm(const double *x, quorvel_len nx, const double *mean,
                              quorvel_len nm, const double *sd, quorvel_len ns, quorvel_len n,
                              bool lower_tail, int n_threads, const NormalCoreHook *hook,
                              quorvel::ExactSum *sum);

#endif
