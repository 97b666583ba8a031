// Partial sums between C and R: the accumulator's partials handed to R as
// the R functions' partial = TRUE vectors, and R's partials read back into
// an accumulator, as a package that splits its likelihood would do it.
#include <cstring>

#include "client.h"

// The described call's terms (an adding member: sum_add_log_...) in the
// parts [cuts[k], cuts[k + 1]) of x, each into an accumulator of its own,
// returned as R partial sums: a double vector of class
// QUORVEL_PARTIAL_CLASS per part. Arguments as long as x are cut with it.
extern "C" SEXP C_acc_partials(SEXP described, SEXP cuts) {
    const std::vector<Call> calls = read_calls(described);
    if (calls.size() != 1) Rf_error("one call");
    const Call &c = calls[0];
    const int *cut = INTEGER(cuts);
    const R_xlen_t parts = XLENGTH(cuts) - 1;
    SEXP res = Rf_protect(Rf_allocVector(VECSXP, parts));
    for (R_xlen_t k = 0; k < parts; k++) {
        const std::ptrdiff_t from = cut[k], to = cut[k + 1], n = to - from;
        const double *mean = c.n_mean == c.n ? c.mean + from : c.mean;
        const double *sd = c.n_sd == c.n ? c.sd + from : c.sd;
        const std::ptrdiff_t nm = c.n_mean == c.n ? n : c.n_mean, ns = c.n_sd == c.n ? n : c.n_sd;
        quorvel_sum_acc acc;
        qv->sum_init(&acc);
        int st = QUORVEL_BAD_ARGUMENT;
        switch (c.member) {
            case kSumAddLogDnorm:
                st = qv->sum_add_log_dnorm_ms(&acc, c.x + from, n, mean, nm, sd, ns, c.nthreads);
                break;
            case kSumAddLogPnorm:
                st = qv->sum_add_log_pnorm_ms(&acc, c.x + from, n, mean, nm, sd, ns, c.lower_tail,
                                              c.nthreads);
                break;
            default: Rf_error("an adding member of the location-scale forms");
        }
        if (st == QUORVEL_BAD_ARGUMENT) Rf_error("refused");
        double v[QUORVEL_PARTIAL_MAX];
        const int len = qv->sum_to_partial(&acc, v);
        SEXP p = Rf_allocVector(REALSXP, len);
        SET_VECTOR_ELT(res, k, p);
        std::memcpy(REAL(p), v, len * sizeof(double));
        Rf_classgets(p, Rf_mkString(QUORVEL_PARTIAL_CLASS));
    }
    Rf_unprotect(1);
    return res;
}

// A list of R partial sums read into one accumulator, in their order, and
// rounded; NULL where sum_add_partial refuses one.
extern "C" SEXP C_acc_combine(SEXP partials) {
    quorvel_sum_acc acc;
    qv->sum_init(&acc);
    for (R_xlen_t k = 0; k < XLENGTH(partials); k++) {
        SEXP p = VECTOR_ELT(partials, k);
        if (TYPEOF(p) != REALSXP) Rf_error("double partials");
        if (qv->sum_add_partial(&acc, REAL(p), XLENGTH(p)) != QUORVEL_OK) return R_NilValue;
    }
    return Rf_ScalarReal(qv->sum_round(&acc));
}
