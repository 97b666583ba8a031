/*
 * Declares with C linkage the exact-sum routines, whose partial results can be merged later.
 */
#ifndef QUORVEL_R_SUMS_H
#define QUORVEL_R_SUMS_H

#define R_NO_REMAP
#include <Rinternals.h>

#ifdef __cplusplus
extern "C" {
#endif

SEXP C_sum_log_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP partial, SEXP n_threads);
SEXP C_sum_log_pnorm(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP partial,
                     SEXP n_threads);
/* A list element without the partial-sum class raises an R error. */
SEXP C_combine_sums(SEXP partials);
SEXP C_exact_sum(SEXP x);

#ifdef __cplusplus
}
#endif

#endif
