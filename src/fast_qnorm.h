/*
 * Declares the normal quantile routine with C linkage.
 */
#ifndef QUORVEL_FAST_QNORM_H
#define QUORVEL_FAST_QNORM_H

#define R_NO_REMAP
#include <Rinternals.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A p outside its scale gives NaN even when sd is 0. */
SEXP C_fast_qnorm(SEXP p, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p, SEXP n_threads);

#ifdef __cplusplus
}
#endif

#endif
