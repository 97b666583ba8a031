// The .Call routines of the log-likelihood sums: sum(dnorm(x, mean, sd, log
// = TRUE)) and sum(pnorm(q, mean, sd, lower.tail, log.p = TRUE)) in one pass,
// and the combination of partial sums. The arguments, thread count and
// warning are the normal family's (normal_args.h); each thread computes a
// tile of terms with the family's kernels into a small array that stays in
// the first-level cache, replaces the special ones as the elementwise
// routine does (normal_block.h), and adds the tile into its own exact sum
// (exact_sum.h); the threads' sums are added without a lock, in any order,
// to the same digits. Every call into R happens on the calling thread.
#include "r_sums.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dnorm_full.h"
#include "exact_sum.h"
#include "normal_args.h"
#include "normal_block.h"
#include "parallel.h"
#include "phi_block.h"
#include "pnorm_full.h"

using namespace quorvel;

namespace {

const char *const kPartialClass = "quorvel_partial_sum";

// The terms of one chunk [start, end) of the arguments, a tile of at most
// kNormalChunk at a time, added to sum; whether some NaN was produced.
// plain, when not null, is the standard lower tail's block routine, which
// reads q directly.
template <class Special>
bool sum_block(const NormalArgs &a, pnorm_block_fn kernel, phi_block_fn plain, double sign,
               const Special &special, double na, double nan, ExactSum &sum, R_xlen_t start,
               R_xlen_t end) {
    static_assert(kNormalChunk <= ExactSum::kTileMax, "a tile must fit the exact split");
    const auto fits = [&a](R_xlen_t len) { return len == 1 || len == a.n; };
    const bool recycled = !fits(a.nx) || !fits(a.nm) || !fits(a.ns);
    ZSource z;
    z.q_vec = recycled || a.nx > 1;
    z.mean_vec = recycled || a.nm > 1;
    z.sd_vec = recycled || a.ns > 1;
    z.standard = a.standard;
    z.sign = sign;
    double tile[kNormalChunk];
    double xs[kNormalChunk], ms[kNormalChunk], ss[kNormalChunk];
    bool produced = false;
    for (R_xlen_t b = start; b < end; b += kNormalChunk) {
        const R_xlen_t len = std::min(kNormalChunk, end - b);
        if (plain != nullptr) {
            plain(a.x + b, tile, len);
            sum.add_tile(tile, (int) len);
            continue;
        }
        const Cursor x(a.x, a.nx, b), m(a.mean, a.nm, b), s(a.sd, a.ns, b);
        if (recycled) {
            Cursor xc = x, mc = m, sc = s;
            for (R_xlen_t k = 0; k < len; k++) {
                xs[k] = xc.next();
                ms[k] = mc.next();
                ss[k] = sc.next();
            }
            z.q = xs;
            z.mean = ms;
            z.sd = ss;
        } else {
            z.q = a.x + (z.q_vec ? b : 0);
            z.mean = a.mean + (z.mean_vec ? b : 0);
            z.sd = a.sd + (z.sd_vec ? b : 0);
        }
        if (kernel(z, tile, len)) produced |= fix_special(special, na, nan, x, m, s, tile, len);
        sum.add_tile(tile, (int) len);
    }
    return produced;
}

// The whole sum on the threads that the call asked for. Each chunk's terms
// go into an exact sum of its own, which is then added to the total:
// integer additions, so any division and any order gives the same digits.
template <class Special>
bool sum_normal(const NormalArgs &a, pnorm_block_fn kernel, phi_block_fn plain, double sign,
                const Special &special, ExactSum &total) {
    const double na = NA_REAL, nan = R_NaN;
    SharedExactSum shared;
    const bool produced = for_each_block(a.n, a.requested, [&](R_xlen_t start, R_xlen_t end) {
        ExactSum sum;
        const bool p = sum_block(a, kernel, plain, sign, special, na, nan, sum, start, end);
        shared.add(sum);
        return p;
    });
    shared.collect(total);
    return produced;
}

// A partial sum as R sees it: a short double vector of class
// "quorvel_partial_sum", c(flags, first digit's index, digits...): the
// digits of the magnitude, each a whole number below 2^32 and so exact in a
// double, all negated for a negative sum, and only those from the lowest to
// the highest nonzero one kept (a likelihood's sum needs three to five).
SEXP partial_result(ExactSum &sum) {
    std::int64_t d[ExactSum::kDigits];
    const bool negative = sum.magnitude(d);
    int lo = 0, hi = ExactSum::kDigits - 1;
    while (lo <= hi && d[lo] == 0) lo++;
    while (hi >= lo && d[hi] == 0) hi--;
    const int kept = hi >= lo ? hi - lo + 1 : 0;
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, 2 + kept));
    double *out = REAL(result);
    out[0] = (double) sum.flags();
    out[1] = kept ? (double) lo : 0.0;
    for (int k = 0; k < kept; k++) out[2 + k] = negative ? -(double) d[lo + k] : (double) d[lo + k];
    Rf_classgets(result, Rf_mkString(kPartialClass));
    Rf_unprotect(1);
    return result;
}

// The answer of a sum routine: the rounded sum, or the partial.
SEXP sum_result(NormalArgs *a, ExactSum &sum, bool produced, bool partial) {
    if (produced) Rf_warning("NaNs produced");
    if (a->n_protected) Rf_unprotect(a->n_protected);
    a->n_protected = 0;
    if (partial) return partial_result(sum);
    return Rf_ScalarReal(sum.round(NA_REAL, R_NaN));
}

// Adds one partial, checking its form: a malformed one is refused rather
// than read as some other sum.
void add_partial(ExactSum &sum, SEXP p) {
    if (TYPEOF(p) != REALSXP || !Rf_inherits(p, kPartialClass) || XLENGTH(p) < 2) {
        Rf_error("every partial sum must come from a sum with 'partial = TRUE'");
    }
    const double *v = REAL(p);
    const R_xlen_t kept = XLENGTH(p) - 2;
    const double flags = v[0], lo = v[1];
    const bool ok_head = flags >= 0 && flags <= 15 && flags == std::floor(flags) && lo >= 0 &&
                         lo == std::floor(lo) && lo + (double) kept <= ExactSum::kDigits;
    if (!ok_head) Rf_error("malformed partial sum");
    std::int64_t d[ExactSum::kDigits] = {0};
    for (R_xlen_t k = 0; k < kept; k++) {
        const double x = v[2 + k];
        // The top digit exceeds 32 bits only for sums far beyond the doubles.
        const double bound = (int) lo + k == ExactSum::kDigits - 1 ? 0x1p53 : 0x1p32;
        const bool ok = x == std::floor(x) && std::fabs(x) < bound;
        if (!ok) Rf_error("malformed partial sum");
        d[(int) lo + k] = (std::int64_t) x;
    }
    sum.add_digits(d, (unsigned) flags);
}

}  // namespace

extern "C" SEXP C_sum_log_dnorm(SEXP x, SEXP mean, SEXP sd, SEXP partial, SEXP n_threads) {
    NormalArgs a;
    ExactSum sum;
    const bool nonempty = read_normal_args(x, mean, sd, n_threads, &a);
    const bool as_partial = read_flag(partial);
    bool produced = false;
    if (nonempty) {
        const DnormSpecial special = {-HUGE_VAL, R_NaN};
        produced = sum_normal(a, dnorm_block_for_this_cpu(true), nullptr, 1.0, special, sum);
    }
    return sum_result(&a, sum, produced, as_partial);
}

// The standard lower tail (mean +0, sd 1) reads q directly, as fast_pnorm()
// does, so that the terms are its terms.
extern "C" SEXP C_sum_log_pnorm(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP partial,
                                SEXP n_threads) {
    NormalArgs a;
    ExactSum sum;
    const bool nonempty = read_normal_args(q, mean, sd, n_threads, &a);
    const bool lower = read_flag(lower_tail);
    const bool as_partial = read_flag(partial);
    bool produced = false;
    if (nonempty) {
        const PnormSpecial special(lower, true, R_NaN);
        const phi_block_fn plain = (a.standard && lower) ? log_phi_block_for_this_cpu() : nullptr;
        produced = sum_normal(a, pnorm_block_for_this_cpu(true), plain, lower ? 1.0 : -1.0,
                              special, sum);
    }
    return sum_result(&a, sum, produced, as_partial);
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
