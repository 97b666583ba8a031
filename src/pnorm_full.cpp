// z = (q - mean) / sd is formed as stats::pnorm forms it, with the same
// division, so that the two agree wherever the kernels do; the upper tail is
// Phi(-z) with z negated exactly, never 1 - Phi(z), which would lose the
// small tail. Where each argument is as long as the result or a single
// value, the kernel forms z in its registers as it goes (phi_kernel.h);
// otherwise each chunk of the result is first filled with z and then turned
// into Phi or log(Phi) in place while it is still in the cache. Either way
// the result's memory is touched once and nothing else is written.
#include "pnorm_full.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Small enough that a chunk of z, or of the arguments looked at again for
// special elements, stays in the first-level cache between its two passes,
// large enough that the kernel's cost per call is spread thin.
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

// The special elements of out[start, end), found again from the arguments
// and written over; the others are left as they are. Whether some NaN was
// produced.
bool fix_special(const PnormArgs &a, const double step[2], Cursor q, Cursor m, Cursor s,
                 double *out, R_xlen_t len) {
    bool produced = false;
    for (R_xlen_t k = 0; k < len; k++) {
        double value;
        if (special_value(q.next(), m.next(), s.next(), step, a, value, produced)) {
            out[k] = value;
        }
    }
    return produced;
}

// Some argument shorter than the result but longer than one: z a chunk at a
// time, then the kernel in place (it takes any z, NaN and Inf included).
bool recycled_block(const PnormArgs &a, const double step[2], double *out, R_xlen_t start,
                    R_xlen_t end) {
    const double sign = a.lower_tail ? 1.0 : -1.0;
    Cursor q = {a.q, a.nq, start % a.nq};
    Cursor m = {a.mean, a.nm, start % a.nm};
    Cursor s = {a.sd, a.ns, start % a.ns};
    bool produced = false;
    for (R_xlen_t b = start; b < end; b += kChunk) {
        const R_xlen_t len = std::min(kChunk, end - b);
        double *z = out + b;
        const Cursor q0 = q, m0 = m, s0 = s;
        const int special = form_z_recycled(q, m, s, sign, z, len);
        a.phi_block(z, z, len);
        if (special) produced |= fix_special(a, step, q0, m0, s0, z, len);
    }
    return produced;
}

}  // namespace

bool pnorm_full_block(const PnormArgs &a, double *out, R_xlen_t start, R_xlen_t end) {
    if (start >= end) return false;
    const double step[2] = {step_value(false, a), step_value(true, a)};
    const auto fits = [&a](R_xlen_t len) { return len == 1 || len == a.n; };
    if (!fits(a.nq) || !fits(a.nm) || !fits(a.ns)) return recycled_block(a, step, out, start, end);

    ZSource z;
    z.q_vec = a.nq > 1;
    z.mean_vec = a.nm > 1;
    z.sd_vec = a.ns > 1;
    z.standard = a.standard;
    z.sign = a.lower_tail ? 1.0 : -1.0;
    bool produced = false;
    // In chunks, so that the few special elements are looked for again in
    // the arguments while those are still in the cache.
    for (R_xlen_t b = start; b < end; b += kChunk) {
        const R_xlen_t len = std::min(kChunk, end - b);
        z.q = a.q + (z.q_vec ? b : 0);
        z.mean = a.mean + (z.mean_vec ? b : 0);
        z.sd = a.sd + (z.sd_vec ? b : 0);
        if (a.pnorm_block(z, out + b, len)) {
            const Cursor q = {a.q, a.nq, b % a.nq}, m = {a.mean, a.nm, b % a.nm},
                         s = {a.sd, a.ns, b % a.ns};
            produced |= fix_special(a, step, q, m, s, out + b, len);
        }
    }
    return produced;
}
