// Each chunk of the result is first filled with z = (q - mean) / sd and then
// turned into Phi or log(Phi) in place by the block kernel while it is still
// in the cache, so the result's memory is touched once and nothing else is
// written. z is formed as stats::pnorm forms it, with the same division, so
// that the two agree wherever the kernels do; the upper tail is Phi(-z) with
// z negated exactly, never 1 - Phi(z), which would lose the small tail.
#include "pnorm_full.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Small enough that a chunk of z stays in the first-level cache between its
// two passes, large enough that the kernel's cost per call is spread thin.
const R_xlen_t kChunk = 512;

// R's own test for NA (R_IsNA): a NaN whose low word is 1954. Written out so
// that the threads call nothing of R's.
inline bool is_r_na(double x) {
    if (!std::isnan(x)) return false;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0xFFFFFFFFu) == 1954;
}

// One argument walked along the result, wrapping around at its end.
struct Cursor {
    const double *p;
    R_xlen_t len;
    R_xlen_t i;

    double next() {
        const double v = p[i];
        if (++i == len) i = 0;
        return v;
    }
    void skip(R_xlen_t k) {
        i += k;
        if (i >= len) i %= len;
    }
};

// The forms of z below write z * sign (sign is 1, or -1 for the upper tail,
// so the product is the exact negation) and return nonzero when some element
// needs stats::pnorm's special cases: sd not above 0, or z not a finite
// number (NA or NaN arguments, Inf - Inf, an overflow). v - v tells the
// latter without a branch: 0 for a finite v, NaN otherwise; a sum of such
// terms is 0 exactly when all of them are.
typedef int (*form_z_fn)(const double *q, const double *m, const double *s, double sign,
                         double *z, R_xlen_t n);

#if defined(__GNUC__)
// Eight elements at a time in the compiler's generic vectors, which it maps
// to the registers the build targets. Each lane does the same IEEE
// operations as the scalar loop, so the results are the same bit for bit.
// No function takes or returns one (that would depend on the vector ABI).
#define QUORVEL_FORM_Z_LANES 8
typedef double lanes_t __attribute__((vector_size(8 * sizeof(double))));
typedef long long lane_mask_t __attribute__((vector_size(8 * sizeof(double))));
#endif

#define FORM_Z_TARGET
#define FORM_Z_NS baseline
#include "form_z.inc"
#undef FORM_Z_TARGET
#undef FORM_Z_NS

// The same compiled for AVX-512, where the processor has it; under the same
// conditions as the kernel's AVX-512 copy, so that the narrower builds test
// the baseline forms.
#if defined(QUORVEL_FORM_Z_LANES) && defined(__x86_64__) && !defined(_WIN32) && \
    QUORVEL_SIMD_MAX >= QUORVEL_SIMD_AVX512
#define QUORVEL_FORM_Z_AVX512 1
#define FORM_Z_TARGET __attribute__((target("avx512f")))
#define FORM_Z_NS avx512
#include "form_z.inc"
#undef FORM_Z_TARGET
#undef FORM_Z_NS
#endif

// Some argument shorter than the result but longer than one.
int form_z_recycled(Cursor &q, Cursor &m, Cursor &s, double sign, double *z, R_xlen_t n) {
    int special = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        const double sd = s.next();
        const double v = (q.next() - m.next()) / sd;
        z[i] = v * sign;
        special |= !(sd > 0.0) | !(std::fabs(v) <= DBL_MAX);
    }
    return special;
}

// The form for these lengths, or null when some argument is recycled.
form_z_fn pick_form(const PnormArgs &a) {
    const auto fits = [&a](R_xlen_t len) { return len == 1 || len == a.n; };
    if (!fits(a.nq) || !fits(a.nm) || !fits(a.ns)) return nullptr;
    const bool qv = a.nq > 1, mv = a.nm > 1, sv = a.ns > 1;
    const bool standard =
        !mv && !sv && a.mean[0] == 0.0 && !std::signbit(a.mean[0]) && a.sd[0] == 1.0;
    // q is as long as the result when it is standard
#ifdef QUORVEL_FORM_Z_AVX512
    if (__builtin_cpu_supports("avx512f")) return avx512::pick(qv, mv, sv, standard);
#endif
    return baseline::pick(qv, mv, sv, standard);
}

// stats::pnorm's value at the step (sd 0, or z beyond the doubles): the
// lower tail is 0 below mean and 1 from it on.
double step_value(bool below, const PnormArgs &a) {
    const bool one = below != a.lower_tail;
    if (a.log_p) return one ? 0.0 : -HUGE_VAL;
    return one ? 1.0 : 0.0;
}

// The elements that are not plain arithmetic, in stats::pnorm's order: an
// NA argument gives NA, else a NaN argument NaN; an infinite q equal to
// mean, or a negative sd, gives NaN that counts as produced; sd 0, or a z
// beyond the doubles, gives the step. False for every other element.
inline bool special_value(double q, double m, double s, const double step[2],
                          const PnormArgs &a, double &value, bool &produced) {
    if (std::isnan(q) || std::isnan(m) || std::isnan(s)) {
        value = (is_r_na(q) || is_r_na(m) || is_r_na(s)) ? a.na : a.nan;
        return true;
    }
    if ((std::isinf(q) && q == m) || s < 0) {
        value = a.nan;
        produced = true;
        return true;
    }
    if (s > 0 && std::fabs((q - m) / s) <= DBL_MAX) return false;
    value = step[q < m];
    return true;
}

}  // namespace

bool pnorm_full_block(const PnormArgs &a, double *out, R_xlen_t start, R_xlen_t end) {
    if (start >= end) return false;
    const double sign = a.lower_tail ? 1.0 : -1.0;
    const double step[2] = {step_value(false, a), step_value(true, a)};
    const form_z_fn form = pick_form(a);
    Cursor q = {a.q, a.nq, start % a.nq};
    Cursor m = {a.mean, a.nm, start % a.nm};
    Cursor s = {a.sd, a.ns, start % a.ns};

    bool produced = false;
    std::uint16_t special_at[kChunk];
    double special_value_at[kChunk];
    for (R_xlen_t b = start; b < end; b += kChunk) {
        const R_xlen_t len = std::min(kChunk, end - b);
        double *z = out + b;
        const Cursor q0 = q, m0 = m, s0 = s;
        int special;
        if (form) {
            special = form(q.p + q.i, m.p + m.i, s.p + s.i, sign, z, len);
            q.skip(len);
            m.skip(len);
            s.skip(len);
        } else {
            special = form_z_recycled(q, m, s, sign, z, len);
        }

        // The special elements are rare: found again from the arguments,
        // given a harmless z for the kernel, and written over afterwards.
        int n_special = 0;
        if (special) {
            Cursor qs = q0, ms = m0, ss = s0;
            for (R_xlen_t k = 0; k < len; k++) {
                double value;
                if (special_value(qs.next(), ms.next(), ss.next(), step, a, value, produced)) {
                    special_at[n_special] = (std::uint16_t) k;
                    special_value_at[n_special++] = value;
                    z[k] = 0.0;
                }
            }
        }
        a.phi_block(z, z, len);
        for (int j = 0; j < n_special; j++) z[special_at[j]] = special_value_at[j];
    }
    return produced;
}
