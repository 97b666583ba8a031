// The .Call routines of the log-likelihood sums, the R door onto
// normal_sums.h: sum(dnorm(x, mean, sd, log = TRUE)) and sum(pnorm(q, mean,
// sd, lower.tail, log.p = TRUE)) in one pass, partial sums, and their
// combination. The arguments, thread count, interrupt check and warning are
// the normal family's (r_args.h); everything of R's happens here, on the
// calling thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "exact_sum.h"
#include "normal_sums.h"
#include "partial_sum.h"
#include "r_args.h"
#include "r_routines.h"

using namespace quorvel;

namespace {

const char *const kPartialClass = "quorvel_partial_sum";

// A partial sum as R sees it: partial_sum.h's doubles, of class
// "quorvel_partial_sum".
SEXP partial_result(ExactSum &sum) {
    double v[kPartialMax];
    const int len = partial_of(sum, v);
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, len));
    std::memcpy(REAL(result), v, len * sizeof(double));
    Rf_classgets(result, Rf_mkString(kPartialClass));
    Rf_unprotect(1);
    return result;
}

// The answer of a sum routine: the rounded sum, or the partial.
SEXP sum_result(NormalArgs *a, ExactSum &sum, int status, bool partial) {
    if (status & kNormalCoreNanProduced) Rf_warning("NaNs produced");
    if (a->n_protected) Rf_unprotect(a->n_protected);
    a->n_protected = 0;
    if (partial) return partial_result(sum);
    return Rf_ScalarReal(sum.round(NA_REAL, R_NaN));
}

// Adds one partial, checking its form (partial_sum.h).
void add_partial(ExactSum &sum, SEXP p) {
    if (TYPEOF(p) != REALSXP || !Rf_inherits(p, kPartialClass) || XLENGTH(p) < 2) {
        Rf_error("every partial sum must come from a sum with 'partial = TRUE'");
    }
    if (!add_partial_of(sum, REAL(p), XLENGTH(p))) Rf_error("malformed partial sum");
}

}  // namespace

extern "C" SEXP C_sum_log_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP partial, SEXP n_threads) {
    NormalArgs a;
    ExactSum sum;
    const bool nonempty = read_normal_args(x, mean, sd, n_threads, &a);
    const bool as_partial = read_flag(partial);
    int status = 0;
    if (nonempty) {
        status = normal_core_sum_log_dnorm(a.x, a.nx, a.mean, a.nm, a.sd, a.ns, a.n, a.requested,
                                           &kInterruptHook, &sum);
    }
    return sum_result(&a, sum, status, as_partial);
}

extern "C" SEXP C_sum_log_pnorm(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP partial,
                                SEXP n_threads) {
    NormalArgs a;
    ExactSum sum;
    const bool nonempty = read_normal_args(q, mean, sd, n_threads, &a);
    const bool lower = read_flag(lower_tail);
    const bool as_partial = read_flag(partial);
    int status = 0;
    if (nonempty) {
        status = normal_core_sum_log_pnorm(a.x, a.nx, a.mean, a.nm, a.sd, a.ns, a.n, lower,
                                           a.requested, &kInterruptHook, &sum);
    }
    return sum_result(&a, sum, status, as_partial);
}

// partials: a list of partial sums, added exactly and rounded once.
extern "C" SEXP C_combine_sums(SEXP partials) {
    if (TYPEOF(partials) != VECSXP) Rf_error("'partials' must be a list");
    ExactSum sum;
    const R_xlen_t n = XLENGTH(partials);
    for (R_xlen_t i = 0; i < n; i++) add_partial(sum, VECTOR_ELT(partials, i));
    return Rf_ScalarReal(sum.round(NA_REAL, R_NaN));
}

// The exact sum of a double vector on the calling thread, through the same
// tiles: for the tests of the accumulator on any terms.
extern "C" SEXP C_exact_sum(SEXP x) {
    if (TYPEOF(x) != REALSXP) Rf_error("'x' must be a double vector");
    const double *v = REAL(x);
    const R_xlen_t n = XLENGTH(x);
    ExactSum sum;
    double tile[ExactSum::kTileMax];
    for (R_xlen_t b = 0; b < n; b += ExactSum::kTileMax) {
        const int len = (int) std::min((R_xlen_t) ExactSum::kTileMax, n - b);
        std::memcpy(tile, v + b, len * sizeof(double));
        sum.add_tile(tile, len);
    }
    return Rf_ScalarReal(sum.round(NA_REAL, R_NaN));
}
