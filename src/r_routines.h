// The package's .Call routines (registered in r_init.cpp): the R door onto
// the core of normal_core.h.
#ifndef QUORVEL_R_ROUTINES_H
#define QUORVEL_R_ROUTINES_H

#define R_NO_REMAP
#include <Rinternals.h>

#ifdef __cplusplus
extern "C" {
#endif

SEXP C_fast_pnorm(SEXP x, SEXP n_threads);
SEXP C_fast_pnorm_full(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                       SEXP n_threads);
SEXP C_fast_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP give_log, SEXP n_threads);
SEXP C_fast_qnorm(SEXP p, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p, SEXP n_threads);

// Whether this process is a forked child (fork_guard.h), as a logical.
SEXP C_in_forked_child(void);

#ifdef __cplusplus
}
#endif

#endif
