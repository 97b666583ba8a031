// A partial sum as the R functions' partial = TRUE hands it out, and as the
// C API's sum_to_partial() and sum_add_partial() write and read it: the
// doubles c(flags, first digit's index, digits...), the digits of the
// magnitude (exact_sum.h), each a whole number below 2^32 and so exact in a
// double, all negated for a negative sum, and only those from the lowest to
// the highest nonzero one kept (a likelihood's sum needs three to five).
// Both doors share this form, so that partials of either combine. Nothing
// here knows R.
#ifndef QUORVEL_PARTIAL_SUM_H
#define QUORVEL_PARTIAL_SUM_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "exact_sum.h"

namespace quorvel {

// The most elements of a partial.
const int kPartialMax = 2 + ExactSum::kDigits;

// sum's partial into out (room for kPartialMax); its length. Carries sum
// (its value unchanged).
inline int partial_of(ExactSum &sum, double *out) {
    std::int64_t d[ExactSum::kDigits];
    const bool negative = sum.magnitude(d);
    int lo = 0, hi = ExactSum::kDigits - 1;
    while (lo <= hi && d[lo] == 0) lo++;
    while (hi >= lo && d[hi] == 0) hi--;
    const int kept = hi >= lo ? hi - lo + 1 : 0;
    out[0] = (double) sum.flags();
    out[1] = kept ? (double) lo : 0.0;
    for (int k = 0; k < kept; k++) out[2 + k] = negative ? -(double) d[lo + k] : (double) d[lo + k];
    return 2 + kept;
}

// Adds the partial v[0, len) to sum, checking its form first: false, sum
// unchanged, for elements that no partial has (a malformed one is refused
// rather than read as some other sum).
inline bool add_partial_of(ExactSum &sum, const double *v, std::ptrdiff_t len) {
    if (v == nullptr || len < 2) return false;
    const std::ptrdiff_t kept = len - 2;
    const double flags = v[0], lo = v[1];
    const bool ok_head = flags >= 0 && flags <= 15 && flags == std::floor(flags) && lo >= 0 &&
                         lo == std::floor(lo) && lo + (double) kept <= ExactSum::kDigits;
    if (!ok_head) return false;
    std::int64_t d[ExactSum::kDigits] = {0};
    for (std::ptrdiff_t k = 0; k < kept; k++) {
        const double x = v[2 + k];
        // The top digit exceeds 32 bits only for sums far beyond the doubles.
        const double bound = (int) lo + k == ExactSum::kDigits - 1 ? 0x1p53 : 0x1p32;
        const bool ok = x == std::floor(x) && std::fabs(x) < bound;
        if (!ok) return false;
        d[(int) lo + k] = (std::int64_t) x;
    }
    sum.add_digits(d, (unsigned) flags);
    return true;
}

}  // namespace quorvel

#endif
