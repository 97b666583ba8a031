// One call of the C API from its description, and the description from R.
#include "client.h"

#include <dirent.h>

#include <R_ext/Random.h>

#include <cstring>

// Turns R descriptions of calls into Call structs, runs them through the function table qv, and
// probes that table's edge cases. C_api_run passes its list to read_calls, which checks each
// description and stores raw pointers into R's vectors; run_call then picks the table function and
// writes into a buffer the caller has sized with result_length. The remaining entry points call
// the table directly with fixed arguments, report its slots, or draw a key. They share qv, which
// is null until R_init_quorvelclient sets it, so the library's load hook has to run first.
const quorvel_api *qv = nullptr;

// Indexed by enum Member, so the order here must match the enum: "dnorm" at index 3 is kDnorm. A
// name out of place would make member_index select a different function.
const char *const kMemberNames[kMembers] = {"pnorm_std",     "pnorm",        "dnorm_std",
                                            "dnorm",         "qnorm_std",    "qnorm",
                                            "sum_log_dnorm", "sum_log_pnorm", "rnorm_std",
                                            "rnorm_ms",      "rnorm_key_draw",
                                            "rnorm_key_draw_unbracketed"};

// Exact, case-sensitive scan whose index doubles as the Member value.
int member_index(const char *name) {
    for (int i = 0; i < kMembers; i++) {
        if (std::strcmp(name, kMemberNames[i]) == 0) return i;
    }
    return -1;
}

// Works on local copies of the three argument pointers, so an in-place run can redirect one to out
// while the Call and R's own vectors stay unchanged.
int run_call(const Call &c, double *out) {
    const double *x = c.x, *mean = c.mean, *sd = c.sd;
    // Falls through to sd for kNotInPlace as well, which does no harm because the copy below is
    // skipped then.
    const double *src = c.in_place == kInPlaceX ? x : c.in_place == kInPlaceMean ? mean : sd;
    // Copies n doubles whichever argument is chosen, which is why read_calls insists that its
    // length equals n. With n = 3 and mean {1, 2, 3} in place, out holds 1, 2, 3 and is then
    // passed both as mean and as the result.
    if (c.in_place != kNotInPlace && c.n > 0) std::memcpy(out, src, c.n * sizeof(double));
    if (c.in_place == kInPlaceX) x = out;
    if (c.in_place == kInPlaceMean) mean = out;
    if (c.in_place == kInPlaceSd) sd = out;
    // Each case passes just the fields its function takes: the standard forms drop mean and sd,
    // the densities have no tail, and the random normals replace x with key and start.
    switch (c.member) {
        case kPnormStd: return qv->pnorm_std(x, c.n, c.lower_tail, c.log_p, out, c.nthreads);
        case kPnorm:
            return qv->pnorm(x, c.n, mean, c.n_mean, sd, c.n_sd, c.lower_tail, c.log_p, out,
                             c.nthreads);
        case kDnormStd: return qv->dnorm_std(x, c.n, c.log_p, out, c.nthreads);
        case kDnorm:
            return qv->dnorm(x, c.n, mean, c.n_mean, sd, c.n_sd, c.log_p, out, c.nthreads);
        case kQnormStd: return qv->qnorm_std(x, c.n, c.lower_tail, c.log_p, out, c.nthreads);
        case kQnorm:
            return qv->qnorm(x, c.n, mean, c.n_mean, sd, c.n_sd, c.lower_tail, c.log_p, out,
                             c.nthreads);
        case kSumLogDnorm:
            return qv->sum_log_dnorm(x, c.n, mean, c.n_mean, sd, c.n_sd, out, c.nthreads);
        case kSumLogPnorm:
            return qv->sum_log_pnorm(x, c.n, mean, c.n_mean, sd, c.n_sd, c.lower_tail, out,
                                     c.nthreads);
        case kRnormStd: return qv->rnorm_std(c.key, c.start, c.n, out, c.nthreads);
        case kRnormMs:
            return qv->rnorm_ms(c.key, c.start, c.n, mean, c.n_mean, sd, c.n_sd, out,
                                c.nthreads);
    }
    // Reached by a member without a case above, such as the key draws, which read_calls turns away
    // beforehand.
    return -100;
}

namespace {

// The first element of that name wins. Rf_error does not return, so a missing field ends the whole
// .Call.
SEXP field(SEXP list, const char *name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); i++) {
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    }
    Rf_error("a described call without '%s'", name);
}

// A field that only some calls have, or R_NilValue.
SEXP optional_field(SEXP list, const char *name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); i++) {
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    }
    // A field present but NULL looks the same to the caller as an absent one.
    return R_NilValue;
}

// Refuses other types instead of coercing, so 1:3 is an error. A coerced copy would be a new R
// object that nothing protects, while the Call keeps the bare pointer.
const double *doubles(SEXP v, std::ptrdiff_t *n) {
    if (TYPEOF(v) != REALSXP) Rf_error("a described call: numeric vectors must be double");
    *n = XLENGTH(v);
    return REAL(v);
}

}  // namespace

std::vector<Call> read_calls(SEXP described) {
    std::vector<Call> calls;
    for (R_xlen_t i = 0; i < XLENGTH(described); i++) {
        SEXP s = VECTOR_ELT(described, i);
        Call c;
        const char *fn = CHAR(STRING_ELT(field(s, "fn"), 0));
        c.member = member_index(fn);
        if (c.member < 0) Rf_error("the client has no call of the API's member '%s'", fn);
        // Both names are in kMemberNames, so the check above lets them through; without this one
        // they would end as -100 from run_call.
        if (c.member == kRnormKeyDraw || c.member == kRnormKeyDrawUnbracketed) {
            Rf_error("'%s' calls R: C_api_key_draw() on R's thread, not a described call", fn);
        }
        // The length of x sets n for the random normals too, though they do not read its values.
        c.x = doubles(field(s, "x"), &c.n);
        c.mean = doubles(field(s, "mean"), &c.n_mean);
        c.sd = doubles(field(s, "sd"), &c.n_sd);
        c.lower_tail = Rf_asLogical(field(s, "lower"));
        c.log_p = Rf_asLogical(field(s, "log"));
        const char *ip = CHAR(STRING_ELT(field(s, "in_place"), 0));
        // Any string other than "x", "mean" or "sd" means not in place.
        c.in_place = std::strcmp(ip, "x") == 0      ? kInPlaceX
                     : std::strcmp(ip, "mean") == 0 ? kInPlaceMean
                     : std::strcmp(ip, "sd") == 0   ? kInPlaceSd
                                                    : kNotInPlace;
        // For x and for no in-place argument this is n itself, so the check below can fail for
        // mean and sd alone. A mean of length 1 with n = 3 is refused, since run_call would copy 3
        // doubles from it; a longer one is refused too.
        const std::ptrdiff_t len = c.in_place == kInPlaceMean ? c.n_mean
                                   : c.in_place == kInPlaceSd ? c.n_sd
                                                              : c.n;
        if (len != c.n) Rf_error("in place of an argument shorter than x");
        // A sum's out has one element, so copying n doubles into it would overrun. With n = 1 the
        // lengths agree and the call passes.
        if (c.in_place != kNotInPlace && result_length(c) != c.n) {
            Rf_error("a sum has no array of results to be in place of an argument");
        }
        c.nthreads = Rf_asInteger(field(s, "nthreads"));
        // The key as c(hi, lo), each below 2^32, and the start below 2^53:
        // exact in doubles.
        SEXP key = optional_field(s, "key"), start = optional_field(s, "start");
        c.key = 0;
        c.start = 0;
        if (key != R_NilValue) {
            // c(1, 2) becomes 1 * 2^32 + 2 = 4294967298. C_api_key_draw splits a key into the same
            // two halves.
            c.key = ((std::uint64_t) REAL(key)[0] << 32) | (std::uint64_t) REAL(key)[1];
        }
        if (start != R_NilValue) c.start = (std::uint64_t) REAL(start)[0];
        calls.push_back(c);
    }
    return calls;
}

// Linux lists each thread of the process as one entry in this directory; the dot test drops "."
// and "..".
int count_tasks() {
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n;
}

// The calls on R's thread: list(out = list of results, status = integer).
extern "C" SEXP C_api_run(SEXP described) {
    // Every description is checked before the first call runs, so a bad one leaves no partial run.
    const std::vector<Call> calls = read_calls(described);
    const R_xlen_t k = (R_xlen_t) calls.size();
    SEXP outs = Rf_protect(Rf_allocVector(VECSXP, k));
    SEXP status = Rf_protect(Rf_allocVector(INTSXP, k));
    for (R_xlen_t i = 0; i < k; i++) {
        // The new vector goes into the protected list at once, which keeps it alive through later
        // allocations.
        SET_VECTOR_ELT(outs, i, Rf_allocVector(REALSXP, result_length(calls[i])));
        INTEGER(status)[i] = run_call(calls[i], REAL(VECTOR_ELT(outs, i)));
    }
    SEXP res = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(res, 0, outs);
    SET_VECTOR_ELT(res, 1, status);
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("out"));
    SET_STRING_ELT(names, 1, Rf_mkChar("status"));
    Rf_setAttrib(res, R_NamesSymbol, names);
    Rf_unprotect(4);
    return res;
}

// The members the client knows, with whether the installed table fills
// each, and the table's version.
extern "C" SEXP C_api_members() {
    SEXP res = Rf_protect(Rf_allocVector(LGLSXP, kMembers));
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, kMembers));
    // Must follow the order of enum Member too, since the loop pairs slots[i] with
    // kMemberNames[i].
    const void *slots[kMembers] = {(const void *) qv->pnorm_std, (const void *) qv->pnorm,
                                   (const void *) qv->dnorm_std, (const void *) qv->dnorm,
                                   (const void *) qv->qnorm_std, (const void *) qv->qnorm,
                                   (const void *) qv->sum_log_dnorm,
                                   (const void *) qv->sum_log_pnorm,
                                   (const void *) qv->rnorm_std, (const void *) qv->rnorm_ms,
                                   (const void *) qv->rnorm_key_draw,
                                   (const void *) qv->rnorm_key_draw_unbracketed};
    for (int i = 0; i < kMembers; i++) {
        LOGICAL(res)[i] = slots[i] != nullptr;
        SET_STRING_ELT(names, i, Rf_mkChar(kMemberNames[i]));
    }
    Rf_setAttrib(res, R_NamesSymbol, names);
    SEXP ver = Rf_protect(Rf_ScalarInteger(qv->abi_version));
    Rf_setAttrib(res, Rf_install("abi_version"), ver);
    SEXP v = Rf_protect(Rf_mkString(qv->version));
    Rf_setAttrib(res, Rf_install("version"), v);
    SEXP h = Rf_protect(Rf_ScalarInteger(QUORVEL_ABI_VERSION));
    Rf_setAttrib(res, Rf_install("header_abi_version"), h);
    Rf_unprotect(5);
    return res;
}

// Calls with bad arguments: each must return QUORVEL_BAD_ARGUMENT and
// write nothing. TRUE per case where it does.
extern "C" SEXP C_api_bad_arguments() {
    const double x[3] = {0.5, 1.0, -1.0}, one = 1.0;
    double out[3];
    const int kCases = 20;
    // The stream's end: case 13 asks for elements up to 2^53 + 1, and case 14 starts beyond it
    // with n = 0.
    const std::uint64_t two53 = (std::uint64_t) 1 << 53;
    SEXP res = Rf_protect(Rf_allocVector(LGLSXP, kCases));
    for (int i = 0; i < kCases; i++) {
        // Refilled for each case, so a write from one cannot affect the next.
        out[0] = out[1] = out[2] = 42.0;
        int st = 0;
        switch (i) {
            case 0: st = qv->pnorm_std(x, -1, 1, 0, out, 1); break;
            case 1: st = qv->pnorm(x, 3, &one, 0, &one, 1, 1, 0, out, 1); break;
            case 2: st = qv->pnorm(x, 3, &one, 1, &one, -2, 1, 0, out, 1); break;
            case 3: st = qv->dnorm(x, 3, nullptr, 1, &one, 1, 0, out, 1); break;
            case 4: st = qv->dnorm_std(nullptr, 3, 0, out, 1); break;
            case 5: st = qv->qnorm_std(x, 3, 1, 0, nullptr, 1); break;
            case 6: st = qv->qnorm(x, 3, &one, 1, nullptr, 1, 1, 0, out, 1); break;
            case 7: st = qv->qnorm(x, -5, &one, 1, &one, 1, 1, 0, out, 1); break;
            // The sums write only out[0]; out[2] stays 42 whatever they do.
            case 8: st = qv->sum_log_dnorm(x, 3, &one, 1, &one, 1, nullptr, 1); break;
            case 9: st = qv->sum_log_dnorm(x, -1, &one, 1, &one, 1, out, 1); break;
            case 10: st = qv->sum_log_pnorm(x, 3, &one, 0, &one, 1, 1, out, 1); break;
            case 11: st = qv->sum_log_pnorm(nullptr, 3, &one, 1, &one, 1, 0, out, 1); break;
            case 12: st = qv->sum_log_pnorm(x, 3, &one, 1, nullptr, 1, 1, out, 4); break;
            // The random normals: past the stream's end, n < 0, null
            // pointers, an empty mean or sd.
            case 13: st = qv->rnorm_std(1, two53 - 2, 3, out, 1); break;
            case 14: st = qv->rnorm_std(1, two53 + 1, 0, out, 1); break;
            case 15: st = qv->rnorm_std(1, 0, -1, out, 1); break;
            case 16: st = qv->rnorm_std(1, 0, 3, nullptr, 1); break;
            case 17: st = qv->rnorm_ms(1, 0, 3, &one, 0, &one, 1, out, 1); break;
            case 18: st = qv->rnorm_ms(1, 0, 3, &one, 1, nullptr, 1, out, 1); break;
            // start is 2^64 - 1, so start + n wraps round to 2; a range test made by plain
            // addition would accept it.
            case 19: st = qv->rnorm_ms(1, ~(std::uint64_t) 0, 3, &one, 1, &one, 1, out, 1); break;
        }
        LOGICAL(res)[i] = st == QUORVEL_BAD_ARGUMENT && out[0] == 42.0 && out[2] == 42.0;
    }
    Rf_unprotect(1);
    return res;
}

// n = 0 writes nothing and returns QUORVEL_OK, even with null pointers; the
// sums of nothing are 0 (written over a 42).
extern "C" SEXP C_api_empty() {
    const double one = 1.0;
    double s1 = 42.0, s2 = 42.0;
    // The order matters below: entries 6 and 7 are the two sums. The rnorm_std call starts exactly
    // at 2^53, which an empty draw may do.
    const int st[10] = {qv->pnorm_std(nullptr, 0, 1, 0, nullptr, 4),
                       qv->pnorm(nullptr, 0, &one, 1, &one, 1, 1, 0, nullptr, 4),
                       qv->dnorm_std(nullptr, 0, 0, nullptr, 4),
                       qv->dnorm(nullptr, 0, &one, 1, &one, 1, 0, nullptr, 4),
                       qv->qnorm_std(nullptr, 0, 1, 0, nullptr, 4),
                       qv->qnorm(nullptr, 0, &one, 1, &one, 1, 1, 0, nullptr, 4),
                       qv->sum_log_dnorm(nullptr, 0, &one, 1, &one, 1, &s1, 4),
                       qv->sum_log_pnorm(nullptr, 0, &one, 1, &one, 1, 0, &s2, 4),
                       qv->rnorm_std(1, (std::uint64_t) 1 << 53, 0, nullptr, 4),
                       qv->rnorm_ms(1, 0, 0, &one, 1, &one, 1, nullptr, 4)};
    SEXP res = Rf_protect(Rf_allocVector(INTSXP, 10));
    for (int i = 0; i < 10; i++) INTEGER(res)[i] = st[i];
    // A nonzero sum of nothing shows as a status that is not 0.
    if (s1 != 0.0) INTEGER(res)[6] = 100;
    if (s2 != 0.0) INTEGER(res)[7] = 100;
    Rf_unprotect(1);
    return res;
}

// A key drawn by the member named which (rnorm_key_draw or
// rnorm_key_draw_unbracketed, the second inside the client's own
// GetRNGstate() and PutRNGstate()), as c(hi, lo).
extern "C" SEXP C_api_key_draw(SEXP which) {
    const int m = member_index(CHAR(STRING_ELT(which, 0)));
    std::uint64_t key;
    if (m == kRnormKeyDraw) {
        key = qv->rnorm_key_draw();
    } else if (m == kRnormKeyDrawUnbracketed) {
        // R's generator state must be loaded before the draw and stored after it; without the
        // store, the next draw would start from the old state.
        GetRNGstate();
        key = qv->rnorm_key_draw_unbracketed();
        PutRNGstate();
    } else {
        Rf_error("not a key draw");
    }
    // Needs no protection, as nothing allocates before the return. Each half is below 2^32 and so
    // exact in a double.
    SEXP res = Rf_allocVector(REALSXP, 2);
    REAL(res)[0] = (double) (key >> 32);
    REAL(res)[1] = (double) (key & 0xFFFFFFFFu);
    return res;
}
