// Loops for bench/capi.R: each function of the C API against a loop over
// Rmath's scalar function, the way a package calls it today, into a buffer
// that the caller owns (nothing allocated while timing), and a probit
// log-likelihood both ways. Each routine repeats its work reps times, so
// that the .Call around it weighs nothing even at 16 elements.
#include "client.h"

#include <Rmath.h>

#include <cstring>
#include <ctime>

namespace {

// The Rmath loop of member m, as a package writes it.
void rmath_loop(int m, const double *x, double *out, R_xlen_t n) {
    switch (m) {
        case kPnormStd:
            for (R_xlen_t i = 0; i < n; i++) out[i] = Rf_pnorm5(x[i], 0.0, 1.0, 1, 0);
            break;
        case kDnormStd:
            for (R_xlen_t i = 0; i < n; i++) out[i] = Rf_dnorm4(x[i], 0.0, 1.0, 0);
            break;
        case kQnormStd:
            for (R_xlen_t i = 0; i < n; i++) out[i] = Rf_qnorm5(x[i], 0.0, 1.0, 1, 0);
            break;
    }
}

void rmath_loop_log(int m, const double *x, double *out, R_xlen_t n) {
    switch (m) {
        case kPnormStd:
            for (R_xlen_t i = 0; i < n; i++) out[i] = Rf_pnorm5(x[i], 0.0, 1.0, 1, 1);
            break;
        case kDnormStd:
            for (R_xlen_t i = 0; i < n; i++) out[i] = Rf_dnorm4(x[i], 0.0, 1.0, 1);
            break;
        case kQnormStd:
            for (R_xlen_t i = 0; i < n; i++) out[i] = Rf_qnorm5(x[i], 0.0, 1.0, 1, 1);
            break;
    }
}

// The calling thread's processor time in seconds: on a loaded machine the
// time that the thread ran, without the time it waited for a core.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

// fn(x) into out, reps times, on one thread: through the API ("api") or
// the Rmath loop ("rmath"). fn is a standard form's member name; log
// selects log Phi, log phi or the quantile of log p. Returns the thread's
// processor time for the reps.
extern "C" SEXP C_bench_loop(SEXP how, SEXP fn, SEXP log_, SEXP x, SEXP out, SEXP reps_) {
    const int m = member_index(CHAR(STRING_ELT(fn, 0)));
    if (m != kPnormStd && m != kDnormStd && m != kQnormStd) Rf_error("a standard form");
    const bool api = std::strcmp(CHAR(STRING_ELT(how, 0)), "api") == 0;
    const int lg = Rf_asLogical(log_);
    const int reps = Rf_asInteger(reps_);
    const double *in = REAL(x);
    double *o = REAL(out);
    const R_xlen_t n = XLENGTH(x);
    if (XLENGTH(out) != n) Rf_error("out must be as long as x");
    const double t0 = thread_seconds();
    for (int r = 0; r < reps; r++) {
        if (api) {
            switch (m) {
                case kPnormStd: qv->pnorm_std(in, n, 1, lg, o, 1); break;
                case kDnormStd: qv->dnorm_std(in, n, lg, o, 1); break;
                case kQnormStd: qv->qnorm_std(in, n, 1, lg, o, 1); break;
            }
        } else if (lg) {
            rmath_loop_log(m, in, o, n);
        } else {
            rmath_loop(m, in, o, n);
        }
    }
    return Rf_ScalarReal(thread_seconds() - t0);
}

// One call per element, as a loop that does other work per element calls
// them: the scalar entry (pnorm1, dnorm1, qnorm1, with mean 0 and sd 1) or
// Rmath's pnorm5, dnorm4 and qnorm5, fn(x[i]) stored in out[i], reps
// times, in the same loop shape. fn as C_bench_loop's. Returns the
// thread's processor time for the reps.
extern "C" SEXP C_bench_scalar(SEXP how, SEXP fn, SEXP log_, SEXP x, SEXP out, SEXP reps_) {
    const int m = member_index(CHAR(STRING_ELT(fn, 0)));
    if (m != kPnormStd && m != kDnormStd && m != kQnormStd) Rf_error("a standard form");
    const bool api = std::strcmp(CHAR(STRING_ELT(how, 0)), "api") == 0;
    const int lg = Rf_asLogical(log_);
    const int reps = Rf_asInteger(reps_);
    const double *in = REAL(x);
    double *o = REAL(out);
    const R_xlen_t n = XLENGTH(x);
    if (XLENGTH(out) != n) Rf_error("out must be as long as x");
    int produced = 0;
    const double t0 = thread_seconds();
    for (int r = 0; r < reps; r++) {
        if (api) {
            switch (m) {
                case kPnormStd:
                    for (R_xlen_t i = 0; i < n; i++) o[i] = qv->pnorm1(in[i], 0.0, 1.0, 1, lg, &produced);
                    break;
                case kDnormStd:
                    for (R_xlen_t i = 0; i < n; i++) o[i] = qv->dnorm1(in[i], 0.0, 1.0, lg, &produced);
                    break;
                case kQnormStd:
                    for (R_xlen_t i = 0; i < n; i++) o[i] = qv->qnorm1(in[i], 0.0, 1.0, 1, lg, &produced);
                    break;
            }
        } else {
            switch (m) {
                case kPnormStd:
                    for (R_xlen_t i = 0; i < n; i++) o[i] = Rf_pnorm5(in[i], 0.0, 1.0, 1, lg);
                    break;
                case kDnormStd:
                    for (R_xlen_t i = 0; i < n; i++) o[i] = Rf_dnorm4(in[i], 0.0, 1.0, lg);
                    break;
                case kQnormStd:
                    for (R_xlen_t i = 0; i < n; i++) o[i] = Rf_qnorm5(in[i], 0.0, 1.0, 1, lg);
                    break;
            }
        }
    }
    const double seconds = thread_seconds() - t0;
    if (produced) Rf_error("a NaN produced from the benchmark's inputs");
    return Rf_ScalarReal(seconds);
}

// The probit log-likelihood sum_i log Phi(s_i eta_i), s_i = +1 where y_i
// is 1 and -1 where it is 0, reps times; the last sum. "api": the signed
// eta laid out in work (the caller's buffer) and turned into log Phi in
// place by one call; "sum": the signed eta laid out the same way and summed
// by sum_log_pnorm, without the array of terms; "rmath": pnorm5 per
// element, its upper tail for y 0.
// Returns the sum, with the thread's processor time for the reps as
// attribute "seconds".
extern "C" SEXP C_bench_probit(SEXP how, SEXP eta_, SEXP y_, SEXP work_, SEXP reps_) {
    const bool api = std::strcmp(CHAR(STRING_ELT(how, 0)), "api") == 0;
    const bool api_sum = std::strcmp(CHAR(STRING_ELT(how, 0)), "sum") == 0;
    const int reps = Rf_asInteger(reps_);
    const double *eta = REAL(eta_);
    const int *y = INTEGER(y_);
    double *work = REAL(work_);
    const R_xlen_t n = XLENGTH(eta_);
    if (XLENGTH(y_) != n || XLENGTH(work_) != n) Rf_error("eta, y and work of one length");
    double sum = 0;
    const double t0 = thread_seconds();
    for (int r = 0; r < reps; r++) {
        sum = 0;
        if (api) {
            for (R_xlen_t i = 0; i < n; i++) work[i] = y[i] ? eta[i] : -eta[i];
            qv->pnorm_std(work, n, 1, 1, work, 1);
            for (R_xlen_t i = 0; i < n; i++) sum += work[i];
        } else if (api_sum) {
            for (R_xlen_t i = 0; i < n; i++) work[i] = y[i] ? eta[i] : -eta[i];
            qv->sum_log_pnorm_std(work, n, 1, &sum, 1);
        } else {
            for (R_xlen_t i = 0; i < n; i++) sum += Rf_pnorm5(eta[i], 0.0, 1.0, y[i], 1);
        }
    }
    const double seconds = thread_seconds() - t0;
    SEXP res = Rf_protect(Rf_ScalarReal(sum));
    SEXP sec = Rf_protect(Rf_ScalarReal(seconds));
    Rf_setAttrib(res, Rf_install("seconds"), sec);
    Rf_unprotect(2);
    return res;
}
