// The one-pass shape that every routine of the normal family shares, run on
// the threads: the kernel reads x, mean and sd and writes the result, a
// chunk at a time; the few elements that its arithmetic does not cover
// (which it flags per chunk) are found again in the arguments while these
// are still in the cache and written over from the routine's exact values.
//
// A routine gives its kernel (a block routine that forms its own z in the
// registers, phi_block.h's pnorm_block_fn, with ZSource's sign) and its
// special values, an object with
//
//   bool operator()(double x, double mean, double sd, double &value,
//                   bool &produced) const
//
// that says whether the element of these arguments is special and, if so,
// sets its value and, where that is a NaN that stats reports, produced. It
// is asked only about elements none of whose arguments is NA or NaN: those
// give R's NA where one is NA, else R's NaN, here, for every function.
#ifndef QUORVEL_NORMAL_BLOCK_H
#define QUORVEL_NORMAL_BLOCK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "normal_args.h"
#include "parallel.h"
#include "phi_block.h"

namespace quorvel {

// Small enough that a chunk of the arguments stays in the first-level cache
// between the kernel and the look for special elements, large enough that
// the kernel's cost per call is spread thin.
const R_xlen_t kNormalChunk = 512;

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

    Cursor(const double *data, R_xlen_t length, R_xlen_t at) : p(data), len(length), i(at % length) {}
    double next() {
        const double v = p[i];
        if (++i == len) i = 0;
        return v;
    }
};

// The special elements of out[0, len), from the arguments at cursors x, m
// and s, written over; the others left as they are. Whether some NaN was
// produced.
template <class Special>
bool fix_special(const Special &special, double na, double nan, Cursor x, Cursor m, Cursor s,
                 double *out, R_xlen_t len) {
    bool produced = false;
    for (R_xlen_t k = 0; k < len; k++) {
        const double xv = x.next(), mv = m.next(), sv = s.next();
        double value;
        if (std::isnan(xv) || std::isnan(mv) || std::isnan(sv)) {
            out[k] = (is_r_na(xv) || is_r_na(mv) || is_r_na(sv)) ? na : nan;
        } else if (special(xv, mv, sv, value, produced)) {
            out[k] = value;
        }
    }
    return produced;
}

// out[start, end) of the result; whether some NaN was produced. na and nan
// are R's NA_real_ and R_NaN, read on the calling thread.
template <class Special>
bool normal_block(const NormalArgs &a, pnorm_block_fn kernel, double sign,
                  const Special &special, double na, double nan, double *out, R_xlen_t start,
                  R_xlen_t end) {
    const auto fits = [&a](R_xlen_t len) { return len == 1 || len == a.n; };
    const bool recycled = !fits(a.nx) || !fits(a.nm) || !fits(a.ns);
    ZSource z;
    z.q_vec = recycled || a.nx > 1;
    z.mean_vec = recycled || a.nm > 1;
    z.sd_vec = recycled || a.ns > 1;
    z.standard = a.standard;
    z.sign = sign;
    // Where some argument is shorter than the result but longer than one,
    // each chunk's arguments are laid out in full first; the kernel reads
    // them from there.
    double xs[kNormalChunk], ms[kNormalChunk], ss[kNormalChunk];
    bool produced = false;
    for (R_xlen_t b = start; b < end; b += kNormalChunk) {
        const R_xlen_t len = std::min(kNormalChunk, end - b);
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
        if (kernel(z, out + b, len)) produced |= fix_special(special, na, nan, x, m, s, out + b, len);
    }
    return produced;
}

// The whole result, on the threads that the call asked for; whether some
// NaN was produced.
template <class Special>
bool fill_normal(const NormalArgs &a, pnorm_block_fn kernel, double sign, const Special &special,
                 double *out) {
    const double na = NA_REAL, nan = R_NaN;
    return for_each_block(a.n, a.requested, [&](R_xlen_t start, R_xlen_t end) {
        return normal_block(a, kernel, sign, special, na, nan, out, start, end);
    });
}

}  // namespace quorvel

#endif
