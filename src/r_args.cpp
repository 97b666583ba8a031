// The calling thread's part of every .Call routine of the normal family:
// R's API is called here and in the routines, never in the core.
#include "r_args.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "fork_guard.h"
#include "r_routines.h"
#include "threads.h"

namespace quorvel {

namespace {

// fn(arg), or fn() without one, evaluated in the package's namespace.
SEXP call_package(const char *fn, SEXP arg) {
    static SEXP ns = nullptr;
    if (ns == nullptr) {
        SEXP name = Rf_protect(Rf_mkString("quorvel"));
        ns = R_FindNamespace(name);
        R_PreserveObject(ns);
        Rf_unprotect(1);
    }
    SEXP call = Rf_protect(arg == nullptr ? Rf_lang1(Rf_install(fn))
                                          : Rf_lang2(Rf_install(fn), arg));
    SEXP value = Rf_eval(call, ns);
    Rf_unprotect(1);
    return value;
}

// A single whole number >= 1, double or integer, as the R side's
// is_thread_count() has it; 0 for anything else. Counts past the int range
// become its largest value.
int as_count(SEXP v) {
    if ((TYPEOF(v) != INTSXP && TYPEOF(v) != REALSXP) || Rf_isFactor(v) || XLENGTH(v) != 1) {
        return 0;
    }
    if (TYPEOF(v) == INTSXP) {
        const int k = INTEGER(v)[0];
        return (k != NA_INTEGER && k >= 1) ? k : 0;
    }
    const double d = REAL(v)[0];
    if (!(d >= 1 && d < HUGE_VAL && d == std::floor(d))) return 0;
    return d >= INT_MAX ? INT_MAX : static_cast<int>(d);
}

// A given count, or the package's error. Raised here rather than in R, so
// that R names the user's call in it, as its own errors do.
int given_count(SEXP n_threads) {
    const int k = as_count(n_threads);
    if (k == 0) Rf_error("'n_threads' must be a single whole number >= 1");
    return k;
}

// The default team for a result of n elements (default_team() in
// R/threads.R), worked out only where the count matters.
int default_count(R_xlen_t n) {
    if (n <= kSerialMaxLength) return 1;
    SEXP len = Rf_protect(Rf_ScalarReal(static_cast<double>(n)));
    SEXP k = Rf_protect(call_package("default_team", len));
    const int count = as_count(k);
    Rf_unprotect(2);
    return count > 0 ? count : 1;
}

}  // namespace

int read_thread_request(SEXP n_threads, R_xlen_t n) {
    const int k = n_threads != R_MissingArg ? given_count(n_threads) : default_count(n);
    return requested_threads(k, n);
}

bool read_normal_args(SEXP x, SEXP mean, SEXP sd, SEXP n_threads, NormalArgs *a) {
    // A count given is checked before the other arguments, as R evaluates it
    // first; the default needs the result's length.
    const bool given = n_threads != R_MissingArg;
    const int k = given ? given_count(n_threads) : 0;
    if (!Rf_isNumeric(x) || !Rf_isNumeric(mean) || !Rf_isNumeric(sd)) {
        Rf_error("Non-numeric argument to mathematical function");
    }
    a->nx = XLENGTH(x);
    a->nm = XLENGTH(mean);
    a->ns = XLENGTH(sd);
    a->n = std::max(a->nx, std::max(a->nm, a->ns));
    a->requested = requested_threads(given ? k : default_count(a->n), a->n);
    a->n_protected = 0;
    a->result = R_NilValue;
    if (a->nx == 0 || a->nm == 0 || a->ns == 0) return false;

    const auto as_double = [a](SEXP v) {
        if (TYPEOF(v) == REALSXP) return REAL(v);
        a->n_protected++;
        return REAL(Rf_protect(Rf_coerceVector(v, REALSXP)));
    };
    a->x = as_double(x);
    a->mean = as_double(mean);
    a->sd = as_double(sd);
    // stats copies the attributes of the first argument as long as the
    // result.
    a->first = a->n == a->nx ? x : (a->n == a->nm ? mean : sd);
    return true;
}

double *new_normal_result(NormalArgs *a) {
    a->result = Rf_protect(Rf_allocVector(REALSXP, a->n));
    a->n_protected++;
    double *out = REAL(a->result);
    advise_huge_pages(out, a->n);
    return out;
}

SEXP finish_normal_result(NormalArgs *a, int status) {
    if (status & kNormalCoreNanProduced) Rf_warning("NaNs produced");
    SHALLOW_DUPLICATE_ATTRIB(a->result, a->first);
    Rf_unprotect(a->n_protected);
    return a->result;
}

namespace {

int check_interrupt(void *) {
    R_CheckUserInterrupt();
    return 0;
}

}  // namespace

const NormalCoreHook kInterruptHook = {check_interrupt, nullptr};

}  // namespace quorvel

// For default_threads(), so that it reports the one thread that every call
// runs on in a forked child.
extern "C" SEXP C_in_forked_child(void) { return Rf_ScalarLogical(in_forked_child()); }
