/*
 * Declares two C-linkage entries, plain Phi and the general normal distribution function.
 */
#ifndef QUORVEL_FAST_PNORM_H
#define QUORVEL_FAST_PNORM_H

#define R_NO_REMAP
#include <Rinternals.h>

#ifdef __cplusplus
extern "C" {
#endif

SEXP C_fast_pnorm(SEXP x, SEXP n_threads);
/* Standard arguments with the lower tail share C_fast_pnorm's loop. */
SEXP C_fast_pnorm_full(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                       SEXP n_threads);

#ifdef __cplusplus
}
#endif

#endif
