// One call of the C API from its description, and the description from R.
#include "client.h"

#include <dirent.h>

#include <R_ext/Random.h>

#include <cstring>

const quorvel_api *qv = nullptr;

const char *const kMemberNames[kMembers] = {
    "pnorm_std",            "pnorm_ms",             "dnorm_std",
    "dnorm_ms",             "qnorm_std",            "qnorm_ms",
    "sum_log_dnorm_ms",     "sum_log_pnorm_ms",     "sum_log_dnorm_std",
    "sum_log_pnorm_std",    "pnorm1",               "dnorm1",
    "qnorm1",               "sum_init",             "sum_add_log_dnorm_std",
    "sum_add_log_dnorm_ms", "sum_add_log_pnorm_std", "sum_add_log_pnorm_ms",
    "sum_merge",            "sum_round",            "sum_to_partial",
    "sum_add_partial",      "rnorm_std",            "rnorm_ms",
    "rnorm_key_draw",       "rnorm_key_draw_unbracketed"};

int member_index(const char *name) {
    for (int i = 0; i < kMembers; i++) {
        if (std::strcmp(name, kMemberNames[i]) == 0) return i;
    }
    return -1;
}

namespace {

double scalar_call(int member, double x, double m, double s, int lower, int lg, int *produced) {
    switch (member) {
        case kPnorm1: return qv->pnorm1(x, m, s, lower, lg, produced);
        case kDnorm1: return qv->dnorm1(x, m, s, lg, produced);
        default: return qv->qnorm1(x, m, s, lower, lg, produced);
    }
}

// The scalar entries over every element, as a package's loop calls them:
// element i with mean[i % n_mean] and sd[i % n_sd]; the status is whether
// any call said "NaNs produced". Each call is made again with a null
// nan_produced, which must give the same bits, and with a flag already set,
// which no call may clear.
int run_scalar(const Call &c, const double *x, const double *mean, const double *sd,
               double *out) {
    int produced = 0, set = 1;
    for (std::ptrdiff_t i = 0; i < c.n; i++) {
        const double m = mean[i % c.n_mean], s = sd[i % c.n_sd], xi = x[i];
        out[i] = scalar_call(c.member, xi, m, s, c.lower_tail, c.log_p, &produced);
        const double again = scalar_call(c.member, xi, m, s, c.lower_tail, c.log_p, nullptr);
        if (std::memcmp(&again, out + i, sizeof again) != 0) return -200;
        scalar_call(c.member, xi, m, s, c.lower_tail, c.log_p, &set);
        if (set != 1) return -201;
    }
    return produced ? QUORVEL_NAN_PRODUCED : QUORVEL_OK;
}

// The terms of x[from, to) into acc by an adding member: each argument as
// long as x sliced with it, a single value as it is.
int add_part(const Call &c, int member, quorvel_sum_acc *acc, std::ptrdiff_t from,
             std::ptrdiff_t to) {
    const double *mean = c.n_mean == c.n ? c.mean + from : c.mean;
    const double *sd = c.n_sd == c.n ? c.sd + from : c.sd;
    const std::ptrdiff_t nm = c.n_mean == c.n ? to - from : c.n_mean;
    const std::ptrdiff_t ns = c.n_sd == c.n ? to - from : c.n_sd;
    const double *x = c.x + from;
    const std::ptrdiff_t n = to - from;
    switch (member) {
        case kSumAddLogDnormStd: return qv->sum_add_log_dnorm_std(acc, x, n, c.nthreads);
        case kSumAddLogDnorm:
            return qv->sum_add_log_dnorm_ms(acc, x, n, mean, nm, sd, ns, c.nthreads);
        case kSumAddLogPnormStd: return qv->sum_add_log_pnorm_std(acc, x, n, c.lower_tail, c.nthreads);
        case kSumAddLogPnorm:
            return qv->sum_add_log_pnorm_ms(acc, x, n, mean, nm, sd, ns, c.lower_tail, c.nthreads);
    }
    return -100;
}

// An accumulator's member: the call's terms added in three uneven parts
// into three accumulators (the adding member under test, or the location-
// scale density's for the others), then brought together through the
// member under test: merged (the last part into the first, that into the
// middle one) for the adding members and sum_merge, or for the others
// written out as partials and read back into a fresh accumulator that was
// merged with itself while empty. Rounded once; the parts' statuses
// combined as one call's would be.
int run_accumulator(const Call &c, double *out) {
    // Arguments recycled from lengths other than 1 and n: one part alone
    // keeps their phase.
    const bool whole = (c.n_mean != 1 && c.n_mean != c.n) || (c.n_sd != 1 && c.n_sd != c.n);
    const std::ptrdiff_t cut1 = whole ? c.n : c.n / 3, cut2 = whole ? c.n : c.n - c.n / 5;
    const bool adding = c.member >= kSumAddLogDnormStd && c.member <= kSumAddLogPnorm;
    const int adder = adding ? c.member : kSumAddLogDnorm;
    quorvel_sum_acc acc[3];
    for (auto &a : acc) {
        if (qv->sum_init(&a) != QUORVEL_OK) return -300;
    }
    const int st[3] = {add_part(c, adder, &acc[0], 0, cut1),
                       add_part(c, adder, &acc[1], cut1, cut2),
                       add_part(c, adder, &acc[2], cut2, c.n)};
    int status = QUORVEL_OK;
    for (int s : st) {
        if (s == QUORVEL_BAD_ARGUMENT || s < -1) return s;
        if (s == QUORVEL_NAN_PRODUCED) status = s;
    }
    if (adding || c.member == kSumMerge) {
        if (qv->sum_merge(&acc[0], &acc[2]) != QUORVEL_OK) return -303;
        if (qv->sum_merge(&acc[1], &acc[0]) != QUORVEL_OK) return -303;
        *out = qv->sum_round(&acc[1]);
        return status;
    }
    quorvel_sum_acc total;
    qv->sum_init(&total);
    qv->sum_merge(&total, &total);
    for (const auto &a : acc) {
        double partial[QUORVEL_PARTIAL_MAX];
        const int len = qv->sum_to_partial(&a, partial);
        if (len < 2 || len > QUORVEL_PARTIAL_MAX) return -301;
        if (qv->sum_add_partial(&total, partial, len) != QUORVEL_OK) return -302;
    }
    *out = qv->sum_round(&total);
    return status;
}

}  // namespace

int run_call(const Call &c, double *out) {
    const double *x = c.x, *mean = c.mean, *sd = c.sd;
    const double *src = c.in_place == kInPlaceX ? x : c.in_place == kInPlaceMean ? mean : sd;
    if (c.in_place != kNotInPlace && c.n > 0) std::memcpy(out, src, c.n * sizeof(double));
    if (c.in_place == kInPlaceX) x = out;
    if (c.in_place == kInPlaceMean) mean = out;
    if (c.in_place == kInPlaceSd) sd = out;
    switch (c.member) {
        case kPnormStd: return qv->pnorm_std(x, c.n, c.lower_tail, c.log_p, out, c.nthreads);
        case kPnorm:
            return qv->pnorm_ms(x, c.n, mean, c.n_mean, sd, c.n_sd, c.lower_tail, c.log_p, out,
                                c.nthreads);
        case kDnormStd: return qv->dnorm_std(x, c.n, c.log_p, out, c.nthreads);
        case kDnorm:
            return qv->dnorm_ms(x, c.n, mean, c.n_mean, sd, c.n_sd, c.log_p, out, c.nthreads);
        case kQnormStd: return qv->qnorm_std(x, c.n, c.lower_tail, c.log_p, out, c.nthreads);
        case kQnorm:
            return qv->qnorm_ms(x, c.n, mean, c.n_mean, sd, c.n_sd, c.lower_tail, c.log_p, out,
                                c.nthreads);
        case kSumLogDnorm:
            return qv->sum_log_dnorm_ms(x, c.n, mean, c.n_mean, sd, c.n_sd, out, c.nthreads);
        case kSumLogPnorm:
            return qv->sum_log_pnorm_ms(x, c.n, mean, c.n_mean, sd, c.n_sd, c.lower_tail, out,
                                        c.nthreads);
        case kSumLogDnormStd: return qv->sum_log_dnorm_std(x, c.n, out, c.nthreads);
        case kSumLogPnormStd: return qv->sum_log_pnorm_std(x, c.n, c.lower_tail, out, c.nthreads);
        case kPnorm1:
        case kDnorm1:
        case kQnorm1: return run_scalar(c, x, mean, sd, out);
        case kRnormStd: return qv->rnorm_std(c.key, c.start, c.n, out, c.nthreads);
        case kRnormMs:
            return qv->rnorm_ms(c.key, c.start, c.n, mean, c.n_mean, sd, c.n_sd, out,
                                c.nthreads);
    }
    if (c.member >= kSumInit && c.member <= kSumAddPartial) return run_accumulator(c, out);
    return -100;
}

namespace {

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
    return R_NilValue;
}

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
        if (c.member == kRnormKeyDraw || c.member == kRnormKeyDrawUnbracketed) {
            Rf_error("'%s' calls R: C_api_key_draw() on R's thread, not a described call", fn);
        }
        c.x = doubles(field(s, "x"), &c.n);
        c.mean = doubles(field(s, "mean"), &c.n_mean);
        c.sd = doubles(field(s, "sd"), &c.n_sd);
        c.lower_tail = Rf_asLogical(field(s, "lower"));
        c.log_p = Rf_asLogical(field(s, "log"));
        const char *ip = CHAR(STRING_ELT(field(s, "in_place"), 0));
        c.in_place = std::strcmp(ip, "x") == 0      ? kInPlaceX
                     : std::strcmp(ip, "mean") == 0 ? kInPlaceMean
                     : std::strcmp(ip, "sd") == 0   ? kInPlaceSd
                                                    : kNotInPlace;
        const std::ptrdiff_t len = c.in_place == kInPlaceMean ? c.n_mean
                                   : c.in_place == kInPlaceSd ? c.n_sd
                                                              : c.n;
        if (len != c.n) Rf_error("in place of an argument shorter than x");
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
            c.key = ((std::uint64_t) REAL(key)[0] << 32) | (std::uint64_t) REAL(key)[1];
        }
        if (start != R_NilValue) c.start = (std::uint64_t) REAL(start)[0];
        calls.push_back(c);
    }
    return calls;
}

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
    const std::vector<Call> calls = read_calls(described);
    const R_xlen_t k = (R_xlen_t) calls.size();
    SEXP outs = Rf_protect(Rf_allocVector(VECSXP, k));
    SEXP status = Rf_protect(Rf_allocVector(INTSXP, k));
    for (R_xlen_t i = 0; i < k; i++) {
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
#define QV_SLOT(m) reinterpret_cast<const void *>(qv->m)
    const void *slots[kMembers] = {
        QV_SLOT(pnorm_std),         QV_SLOT(pnorm_ms),          QV_SLOT(dnorm_std),
        QV_SLOT(dnorm_ms),          QV_SLOT(qnorm_std),         QV_SLOT(qnorm_ms),
        QV_SLOT(sum_log_dnorm_ms),  QV_SLOT(sum_log_pnorm_ms),  QV_SLOT(sum_log_dnorm_std),
        QV_SLOT(sum_log_pnorm_std), QV_SLOT(pnorm1),            QV_SLOT(dnorm1),
        QV_SLOT(qnorm1),            QV_SLOT(sum_init),          QV_SLOT(sum_add_log_dnorm_std),
        QV_SLOT(sum_add_log_dnorm_ms), QV_SLOT(sum_add_log_pnorm_std),
        QV_SLOT(sum_add_log_pnorm_ms), QV_SLOT(sum_merge),     QV_SLOT(sum_round),
        QV_SLOT(sum_to_partial),    QV_SLOT(sum_add_partial),   QV_SLOT(rnorm_std),
        QV_SLOT(rnorm_ms),          QV_SLOT(rnorm_key_draw),
        QV_SLOT(rnorm_key_draw_unbracketed)};
#undef QV_SLOT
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
    // Partials that no sum has: flags beyond the four, a digit index past
    // the end, a digit that is not whole, one too large, too short.
    const double bad_flags[3] = {16, 0, 1}, bad_index[3] = {0, 67, 1}, bad_digit[3] = {0, 3, 0.5},
                 big_digit[3] = {0, 3, 0x1p32}, short_one[1] = {0};
    double out[3];
    quorvel_sum_acc acc;
    const int kCases = 32;
    const std::uint64_t two53 = (std::uint64_t) 1 << 53;
    SEXP res = Rf_protect(Rf_allocVector(LGLSXP, kCases));
    for (int i = 0; i < kCases; i++) {
        out[0] = out[1] = out[2] = 42.0;
        int st = 0;
        switch (i) {
            case 0: st = qv->pnorm_std(x, -1, 1, 0, out, 1); break;
            case 1: st = qv->pnorm_ms(x, 3, &one, 0, &one, 1, 1, 0, out, 1); break;
            case 2: st = qv->pnorm_ms(x, 3, &one, 1, &one, -2, 1, 0, out, 1); break;
            case 3: st = qv->dnorm_ms(x, 3, nullptr, 1, &one, 1, 0, out, 1); break;
            case 4: st = qv->dnorm_std(nullptr, 3, 0, out, 1); break;
            case 5: st = qv->qnorm_std(x, 3, 1, 0, nullptr, 1); break;
            case 6: st = qv->qnorm_ms(x, 3, &one, 1, nullptr, 1, 1, 0, out, 1); break;
            case 7: st = qv->qnorm_ms(x, -5, &one, 1, &one, 1, 1, 0, out, 1); break;
            // The sums write only out[0]; out[2] stays 42 whatever they do.
            case 8: st = qv->sum_log_dnorm_ms(x, 3, &one, 1, &one, 1, nullptr, 1); break;
            case 9: st = qv->sum_log_dnorm_ms(x, -1, &one, 1, &one, 1, out, 1); break;
            case 10: st = qv->sum_log_pnorm_ms(x, 3, &one, 0, &one, 1, 1, out, 1); break;
            case 11: st = qv->sum_log_pnorm_ms(nullptr, 3, &one, 1, &one, 1, 0, out, 1); break;
            case 12: st = qv->sum_log_pnorm_ms(x, 3, &one, 1, nullptr, 1, 1, out, 4); break;
            case 13: st = qv->sum_log_dnorm_std(x, 3, nullptr, 1); break;
            case 14: st = qv->sum_log_pnorm_std(x, -2, 1, out, 1); break;
            // The accumulator's members: refused, and the sum in acc (log
            // phi(0.5), added after case 14) unchanged.
            case 15: st = qv->sum_init(nullptr); break;
            case 16: st = qv->sum_add_log_dnorm_std(nullptr, x, 3, 1); break;
            case 17: st = qv->sum_add_log_pnorm_ms(&acc, x, 3, &one, 1, nullptr, 1, 1, 1); break;
            case 18: st = qv->sum_add_log_dnorm_ms(&acc, x, -1, &one, 1, &one, 1, 1); break;
            case 19: st = qv->sum_merge(&acc, nullptr); break;
            case 20: st = qv->sum_add_partial(&acc, bad_flags, 3); break;
            case 21: st = qv->sum_add_partial(&acc, bad_index, 3); break;
            case 22: st = qv->sum_add_partial(&acc, bad_digit, 3); break;
            case 23: st = qv->sum_add_partial(&acc, big_digit, 3); break;
            case 24: st = qv->sum_add_partial(&acc, short_one, 1); break;
            // The random normals: past the stream's end, n < 0, null
            // pointers, an empty mean or sd.
            case 25: st = qv->rnorm_std(1, two53 - 2, 3, out, 1); break;
            case 26: st = qv->rnorm_std(1, two53 + 1, 0, out, 1); break;
            case 27: st = qv->rnorm_std(1, 0, -1, out, 1); break;
            case 28: st = qv->rnorm_std(1, 0, 3, nullptr, 1); break;
            case 29: st = qv->rnorm_ms(1, 0, 3, &one, 0, &one, 1, out, 1); break;
            case 30: st = qv->rnorm_ms(1, 0, 3, &one, 1, nullptr, 1, out, 1); break;
            case 31: st = qv->rnorm_ms(1, ~(std::uint64_t) 0, 3, &one, 1, &one, 1, out, 1); break;
        }
        if (i == 14) {
            // Set up for the accumulator's cases: acc holds log phi(0.5).
            qv->sum_init(&acc);
            qv->sum_add_log_dnorm_std(&acc, x, 1, 1);
        }
        bool same = true;
        if (i > 14) {
            double ref;
            qv->sum_log_dnorm_std(x, 1, &ref, 1);
            same = qv->sum_round(&acc) == ref && qv->sum_to_partial(&acc, nullptr) ==
                                                     QUORVEL_BAD_ARGUMENT;
        }
        LOGICAL(res)[i] = st == QUORVEL_BAD_ARGUMENT && out[0] == 42.0 && out[2] == 42.0 && same;
    }
    Rf_unprotect(1);
    return res;
}

// n = 0 writes nothing and returns QUORVEL_OK, even with null pointers; the
// sums of nothing are 0 (written over a 42).
extern "C" SEXP C_api_empty() {
    const double one = 1.0;
    double s1 = 42.0, s2 = 42.0, s3 = 42.0, s4 = 42.0;
    quorvel_sum_acc acc;
    qv->sum_init(&acc);
    const int st[15] = {qv->pnorm_std(nullptr, 0, 1, 0, nullptr, 4),
                       qv->pnorm_ms(nullptr, 0, &one, 1, &one, 1, 1, 0, nullptr, 4),
                       qv->dnorm_std(nullptr, 0, 0, nullptr, 4),
                       qv->dnorm_ms(nullptr, 0, &one, 1, &one, 1, 0, nullptr, 4),
                       qv->qnorm_std(nullptr, 0, 1, 0, nullptr, 4),
                       qv->qnorm_ms(nullptr, 0, &one, 1, &one, 1, 1, 0, nullptr, 4),
                       qv->sum_log_dnorm_ms(nullptr, 0, &one, 1, &one, 1, &s1, 4),
                       qv->sum_log_pnorm_ms(nullptr, 0, &one, 1, &one, 1, 0, &s2, 4),
                       qv->sum_log_dnorm_std(nullptr, 0, &s3, 4),
                       qv->sum_log_pnorm_std(nullptr, 0, 1, &s4, 4),
                       qv->sum_add_log_dnorm_std(&acc, nullptr, 0, 4),
                       qv->sum_add_log_pnorm_ms(&acc, nullptr, 0, &one, 1, &one, 1, 0, 4),
                       qv->sum_round(&acc) == 0.0 ? 0 : 100,
                       qv->rnorm_std(1, (std::uint64_t) 1 << 53, 0, nullptr, 4),
                       qv->rnorm_ms(1, 0, 0, &one, 1, &one, 1, nullptr, 4)};
    SEXP res = Rf_protect(Rf_allocVector(INTSXP, 15));
    for (int i = 0; i < 15; i++) INTEGER(res)[i] = st[i];
    // A nonzero sum of nothing shows as a status that is not 0.
    if (s1 != 0.0) INTEGER(res)[6] = 100;
    if (s2 != 0.0) INTEGER(res)[7] = 100;
    if (s3 != 0.0) INTEGER(res)[8] = 100;
    if (s4 != 0.0) INTEGER(res)[9] = 100;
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
        GetRNGstate();
        key = qv->rnorm_key_draw_unbracketed();
        PutRNGstate();
    } else {
        Rf_error("not a key draw");
    }
    SEXP res = Rf_allocVector(REALSXP, 2);
    REAL(res)[0] = (double) (key >> 32);
    REAL(res)[1] = (double) (key & 0xFFFFFFFFu);
    return res;
}
