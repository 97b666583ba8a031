/*
 * Gives the normal density routine C linkage, so its symbol stays unmangled for .Call.
 */
#ifndef QUORVEL_FAST_DNORM_H
#define QUORVEL_FAST_DNORM_H

#define R_NO_REMAP
#include <Rinternals.h>

#ifdef __cplusplus
extern "C" {
#endif

SEXP C_fast_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP give_log, SEXP n_threads);

#ifdef __cplusplus
}
#endif

#endif
