// The .Call routines of the random normals (rnorm_core.h): the one behind
// fast_rnorm(), and three for the tests, which expose the generator's parts:
// Philox's output words, the stream with fewer rounds, and the map of a
// 64-bit word to a normal. Keys come from R as c(hi, lo), two whole numbers
// in [0, 2^32) stored as doubles, the key being hi * 2^32 + lo.
#include <cmath>
#include <cstdint>

#include "capi.h"
#include "philox.h"
#include "r_args.h"
#include "r_routines.h"
#include "rnorm_core.h"
#include "threads.h"

using namespace quorvel;

namespace {

// Whether v is a whole number in [0, limit].
bool whole_in(double v, double limit) { return v >= 0.0 && v <= limit && v == std::floor(v); }

// A single number (double or integer) that is whole and in [0, limit], or
// -1.
double read_whole(SEXP v, double limit) {
    if (XLENGTH(v) != 1 || Rf_isFactor(v)) return -1.0;
    double d;
    if (TYPEOF(v) == REALSXP) {
        d = REAL(v)[0];
    } else if (TYPEOF(v) == INTSXP) {
        d = INTEGER(v)[0] == NA_INTEGER ? -1.0 : INTEGER(v)[0];
    } else {
        return -1.0;
    }
    return whole_in(d, limit) ? d : -1.0;
}

// A 32-bit word stored as a double.
std::uint32_t word(double v) { return static_cast<std::uint32_t>(v); }

std::uint64_t read_key(SEXP key) {
    if (TYPEOF(key) != REALSXP || XLENGTH(key) != 2 || !whole_in(REAL(key)[0], 0x1p32 - 1) ||
        !whole_in(REAL(key)[1], 0x1p32 - 1)) {
        Rf_error("invalid key");
    }
    return (static_cast<std::uint64_t>(word(REAL(key)[0])) << 32) | word(REAL(key)[1]);
}

R_xlen_t read_n(SEXP n) {
    const double d = read_whole(n, 0x1p52);
    if (d < 0.0) Rf_error("invalid arguments");
    return static_cast<R_xlen_t>(d);
}

std::uint64_t read_start(SEXP start, R_xlen_t n) {
    const double d = read_whole(start, 0x1p53);
    // In integers: start + n may round to 2^53 in doubles.
    const std::uint64_t s = static_cast<std::uint64_t>(d < 0.0 ? 0.0 : d);
    if (d < 0.0 || s + static_cast<std::uint64_t>(n) > kRnormStreamLength) {
        Rf_error("'start' must be a whole number >= 0 with start + n <= 2^53");
    }
    return s;
}

// The rounds of Philox for the tests' routines: 1 to 10.
int read_rounds(SEXP rounds) {
    const int r = Rf_asInteger(rounds);
    if (r == NA_INTEGER || r < 1 || r > kPhiloxRounds) Rf_error("'rounds' must be 1 to 10");
    return r;
}

// mean or sd as doubles, protected (one more in *n_protected) when coerced.
const double *read_numeric(SEXP v, int *n_protected) {
    if (!Rf_isNumeric(v)) Rf_error("invalid arguments");
    if (TYPEOF(v) == REALSXP) return REAL(v);
    ++*n_protected;
    return REAL(Rf_protect(Rf_coerceVector(v, REALSXP)));
}

}  // namespace

// As stats::rnorm: mean and sd recycled, NaN and the warning "NAs produced"
// for a NaN mean or an sd that is NaN, negative or infinite, the mean for sd
// 0 or an infinite mean; all NA with the warning for an empty mean or sd.
// The R side has checked n; the rest is checked here. A NULL key is drawn
// from R's generator (as rnorm_key() draws one) once every argument has
// been read, so that a call that fails draws nothing; drawing here rather
// than with runif() in R saves a vector and a few R operations, a tenth of
// a call of a thousand elements.
extern "C" SEXP C_fast_rnorm(SEXP n, SEXP mean, SEXP sd, SEXP key, SEXP start, SEXP n_threads) {
    const R_xlen_t len = read_n(n);
    const int requested = read_thread_request(n_threads, len);
    const bool draw_key = Rf_isNull(key);
    std::uint64_t k = draw_key ? 0 : read_key(key);
    const std::uint64_t first = read_start(start, len);
    int n_protected = 0;
    const double *m = read_numeric(mean, &n_protected);
    const double *s = read_numeric(sd, &n_protected);
    if (draw_key) k = capi_rnorm_key_draw();
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, len));
    n_protected++;
    double *out = REAL(result);
    advise_huge_pages(out, len);
    const int status = normal_core_rnorm(k, first, m, XLENGTH(mean), s, XLENGTH(sd), out, len,
                                         R_NaN, requested, &kInterruptHook);
    if (status & kNormalCoreNanProduced) Rf_warning("NAs produced");
    Rf_unprotect(n_protected);
    return result;
}

// Philox4x32 of one counter (four words c0..c3 as doubles) under key, with
// the given rounds: the four output words as doubles.
extern "C" SEXP C_philox_words(SEXP key, SEXP counter, SEXP rounds) {
    const std::uint64_t k = read_key(key);
    if (TYPEOF(counter) != REALSXP || XLENGTH(counter) != 4) Rf_error("invalid counter");
    std::uint32_t ctr[4];
    for (int j = 0; j < 4; j++) {
        if (!whole_in(REAL(counter)[j], 0x1p32 - 1)) Rf_error("invalid counter");
        ctr[j] = word(REAL(counter)[j]);
    }
    const std::uint32_t kw[2] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k >> 32)};
    philox4x32(ctr, kw, read_rounds(rounds));
    SEXP out = Rf_allocVector(REALSXP, 4);
    for (int j = 0; j < 4; j++) REAL(out)[j] = ctr[j];
    return out;
}

// Standard normals of key's stream from start, Philox taking the given
// rounds: the statistical tests' negative control (rounds 10 is the stream).
extern "C" SEXP C_rnorm_reduced(SEXP n, SEXP key, SEXP start, SEXP rounds) {
    const R_xlen_t len = read_n(n);
    const std::uint64_t k = read_key(key);
    const std::uint64_t first = read_start(start, len);
    const int r = read_rounds(rounds);
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, len));
    const double zero = 0.0, one = 1.0;
    normal_core_rnorm_with(normal_core_rnorm_block(), r, k, first, &zero, 1, &one, 1,
                           REAL(result), len, R_NaN, 1, &kInterruptHook);
    Rf_unprotect(1);
    return result;
}

// The standard normal of each 64-bit word hi[j] * 2^32 + lo[j].
extern "C" SEXP C_rnorm_from_word(SEXP hi, SEXP lo) {
    if (TYPEOF(hi) != REALSXP || TYPEOF(lo) != REALSXP || XLENGTH(hi) != XLENGTH(lo)) {
        Rf_error("invalid words");
    }
    const R_xlen_t n = XLENGTH(hi);
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    // The words, freed by R when the call returns.
    std::uint64_t *u = reinterpret_cast<std::uint64_t *>(R_alloc(n > 0 ? n : 1, sizeof(std::uint64_t)));
    for (R_xlen_t j = 0; j < n; j++) {
        if (!whole_in(REAL(hi)[j], 0x1p32 - 1) || !whole_in(REAL(lo)[j], 0x1p32 - 1)) {
            Rf_error("invalid words");
        }
        u[j] = (static_cast<std::uint64_t>(word(REAL(hi)[j])) << 32) | word(REAL(lo)[j]);
    }
    normal_core_rnorm_words(u, n, REAL(result));
    Rf_unprotect(1);
    return result;
}
