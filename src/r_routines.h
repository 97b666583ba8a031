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

// The log-likelihood sums (r_sums.cpp); C_exact_sum sums any double
// vector exactly, for the tests.
SEXP C_sum_log_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP partial, SEXP n_threads);
SEXP C_sum_log_pnorm(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP partial,
                     SEXP n_threads);
SEXP C_combine_sums(SEXP partials);
SEXP C_exact_sum(SEXP x);

// The random normals (r_rnorm.cpp): the stream of a key as stats::rnorm
// scales it; and for the tests, Philox's words of one counter, the stream
// with fewer rounds, and the normal of a 64-bit word.
SEXP C_fast_rnorm(SEXP n, SEXP mean, SEXP sd, SEXP key, SEXP start, SEXP n_threads);
SEXP C_philox_words(SEXP key, SEXP counter, SEXP rounds);
SEXP C_rnorm_reduced(SEXP n, SEXP key, SEXP start, SEXP rounds);
SEXP C_rnorm_from_word(SEXP hi, SEXP lo);

// Whether this process is a forked child (fork_guard.h), as a logical.
SEXP C_in_forked_child(void);

#ifdef __cplusplus
}
#endif

#endif
