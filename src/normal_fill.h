// The one-pass shape that every routine of the normal family shares, run on
// the threads: the kernel reads x, mean and sd and writes the result, a
// chunk at a time; the few elements that its arithmetic does not cover
// (which it flags per chunk) are found again in the arguments while these
// are still in the cache and written over from the routine's exact values.
//
// A routine gives its kernel (a block routine that forms its own z in the
// registers, blocks.h's pnorm_block_fn, with ZSource's sign) and its
// special values, an object with
//
//   bool operator()(double x, double mean, double sd, double &value,
//                   bool &produced) const
//
// that says whether the element of these arguments is special and, if so,
// sets its value and, where that is a NaN that stats reports, produced. It
// is asked only about elements none of whose arguments is NA or NaN: those
// give R's NA where one is NA, else the caller's NaN, here, for every
// function.
#ifndef QUORVEL_NORMAL_FILL_H
#define QUORVEL_NORMAL_FILL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "threads.h"

namespace quorvel {

// The arguments of one call. x stands for the first argument of each
// function (x, q or p).
struct NormalInput {
    const double *x, *mean, *sd;
    quorvel_len n;           // the length of the result
    quorvel_len nx, nm, ns;  // each at least 1
    bool standard;           // mean is a single +0 and sd a single 1
    bool in_place;           // the result is one of the arguments
};

// R's NA_real_: a NaN whose low word is 1954.
inline double r_na_value() {
    const std::uint64_t bits = UINT64_C(0x7FF00000000007A2);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Small enough that a chunk of the arguments stays in the first-level cache
// between the kernel and the look for special elements, large enough that
// the kernel's cost per call is spread thin.
const quorvel_len kNormalChunk = 512;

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
    quorvel_len len;
    quorvel_len i;

    Cursor(const double *data, quorvel_len length, quorvel_len at) : p(data), len(length), i(at % length) {}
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
                 double *out, quorvel_len len) {
    bool produced = false;
    for (quorvel_len k = 0; k < len; k++) {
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

// out[start, end) of the result; whether some NaN was produced. na is R's
// NA_real_, nan the caller's NaN.
template <class Special>
bool normal_block(const NormalInput &a, pnorm_block_fn kernel, double sign,
                  const Special &special, double na, double nan, double *out, quorvel_len start,
                  quorvel_len end) {
    const auto fits = [&a](quorvel_len len) { return len == 1 || len == a.n; };
    const bool recycled = !fits(a.nx) || !fits(a.nm) || !fits(a.ns);
    // In place, the special elements would be looked for in the kernel's
    // results: the chunk's arguments are then laid out first, as recycled
    // ones are.
    const bool copied = recycled || a.in_place;
    ZSource z;
    z.q_vec = copied || a.nx > 1;
    z.mean_vec = copied || a.nm > 1;
    z.sd_vec = copied || a.ns > 1;
    z.standard = a.standard;
    z.sign = sign;
    // Where some argument is shorter than the result but longer than one,
    // each chunk's arguments are laid out in full first; the kernel reads
    // them from there, and the special elements are looked for there too.
    double xs[kNormalChunk], ms[kNormalChunk], ss[kNormalChunk];
    bool produced = false;
    for (quorvel_len b = start; b < end; b += kNormalChunk) {
        const quorvel_len len = std::min(kNormalChunk, end - b);
        Cursor x(a.x, a.nx, b), m(a.mean, a.nm, b), s(a.sd, a.ns, b);
        if (copied) {
            Cursor xc = x, mc = m, sc = s;
            for (quorvel_len k = 0; k < len; k++) {
                xs[k] = xc.next();
                ms[k] = mc.next();
                ss[k] = sc.next();
            }
            z.q = xs;
            z.mean = ms;
            z.sd = ss;
            x = Cursor(xs, len, 0);
            m = Cursor(ms, len, 0);
            s = Cursor(ss, len, 0);
        } else {
            z.q = a.x + (z.q_vec ? b : 0);
            z.mean = a.mean + (z.mean_vec ? b : 0);
            z.sd = a.sd + (z.sd_vec ? b : 0);
        }
        if (kernel(z, out + b, len)) produced |= fix_special(special, na, nan, x, m, s, out + b, len);
    }
    return produced;
}

// The whole result, on the threads asked for, slice by slice with the
// hook between; kNormalCoreNanProduced and kNormalCoreStopped bits.
template <class Special>
int fill_normal(const NormalInput &a, pnorm_block_fn kernel, double sign, const Special &special,
                double nan, int requested, const NormalCoreHook *hook, double *out) {
    const double na = r_na_value();
    return for_each_slice(a.n, requested, hook, [&](quorvel_len start, quorvel_len end) {
        return normal_block(a, kernel, sign, special, na, nan, out, start, end);
    });
}

}  // namespace quorvel

#endif
