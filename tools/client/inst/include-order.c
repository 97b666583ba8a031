/* Compiled by tests/testthat/test-include.R in C and in C++, once per
 * order: R's header RHEADER (1 R.h, 2 Rinternals.h, 3 Rmath.h, 4 Rcpp.h,
 * 5 the first three, 6 Rcpp.h and then those, as Rcpp requires) before quorvel.h with QV_AFTER undefined,
 * after it with QV_AFTER defined; R_NO_REMAP and R_NO_REMAP_RMATH from the
 * command line or not. Every member is named, so that a member that one of
 * R's macros renames fails to compile. */
#if RHEADER == 1
#define QV_R_HEADERS <R.h>
#elif RHEADER == 2
#define QV_R_HEADERS <Rinternals.h>
#elif RHEADER == 3
#define QV_R_HEADERS <Rmath.h>
#elif RHEADER == 4
#define QV_R_HEADERS <Rcpp.h>
#endif

#ifndef QV_AFTER
#if RHEADER >= 5
#if RHEADER == 6
#include <Rcpp.h>
#endif
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>
#else
#include QV_R_HEADERS
#endif
#endif

#include <quorvel.h>

#ifdef QV_AFTER
#if RHEADER >= 5
#if RHEADER == 6
#include <Rcpp.h>
#endif
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>
#else
#include QV_R_HEADERS
#endif
#endif

extern const quorvel_api *qv;
const quorvel_api *qv;

double qv_every_member(const double *x, double *out, ptrdiff_t n) {
    const double m = 0.5, s = 2.0;
    double sum = 0, partial[QUORVEL_PARTIAL_MAX];
    int nan = 0;
    quorvel_sum_acc acc, other;
    qv->pnorm_std(x, n, 1, 0, out, 1);
    qv->pnorm_ms(x, n, &m, 1, &s, 1, 1, 0, out, 1);
    qv->dnorm_std(x, n, 0, out, 1);
    qv->dnorm_ms(x, n, &m, 1, &s, 1, 0, out, 1);
    qv->qnorm_std(x, n, 1, 0, out, 1);
    qv->qnorm_ms(x, n, &m, 1, &s, 1, 1, 0, out, 1);
    qv->sum_log_dnorm_ms(x, n, &m, 1, &s, 1, &sum, 1);
    qv->sum_log_pnorm_ms(x, n, &m, 1, &s, 1, 1, &sum, 1);
    qv->sum_log_dnorm_std(x, n, &sum, 1);
    qv->sum_log_pnorm_std(x, n, 1, &sum, 1);
    sum += qv->pnorm1(x[0], m, s, 1, 0, &nan) + qv->dnorm1(x[0], m, s, 0, &nan) +
           qv->qnorm1(x[0], m, s, 1, 0, NULL);
    qv->sum_init(&acc);
    qv->sum_init(&other);
    qv->sum_add_log_dnorm_std(&acc, x, n, 1);
    qv->sum_add_log_dnorm_ms(&acc, x, n, &m, 1, &s, 1, 1);
    qv->sum_add_log_pnorm_std(&acc, x, n, 1, 1);
    qv->sum_add_log_pnorm_ms(&other, x, n, &m, 1, &s, 1, 0, 1);
    qv->sum_merge(&acc, &other);
    qv->sum_add_partial(&acc, partial, qv->sum_to_partial(&other, partial));
    qv->rnorm_std((uint64_t) 1 << 40, 0, n, out, 1);
    qv->rnorm_ms(1, 2, n, &m, 1, &s, 1, out, 1);
    /* The key draws advance R's generator: named, not called. */
    nan += (qv->rnorm_key_draw != NULL) + (qv->rnorm_key_draw_unbracketed != NULL);
    return sum + qv->sum_round(&acc) + nan + qv->abi_version + (qv->version != NULL);
}
