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

// Whether a call with arguments of these lengths has nothing to compute.
inline bool empty_input(quorvel_len nx, quorvel_len nm, quorvel_len ns, quorvel_len n) {
    return n <= 0 || nx <= 0 || nm <= 0 || ns <= 0;
}

// Whether mean is a single +0 and sd a single 1, so that z is x itself.
inline bool standard_form(const double *mean, quorvel_len nm, const double *sd, quorvel_len ns) {
    return nm == 1 && ns == 1 && mean[0] == 0.0 && !std::signbit(mean[0]) && sd[0] == 1.0;
}

// The arguments of a call that is not empty, writing to out (null for the
// sums, which write nothing). In place is out being one of the arguments;
// normal_core.h allows no other overlap.
inline NormalInput normal_input(const double *x, quorvel_len nx, const double *mean,
                                quorvel_len nm, const double *sd, quorvel_len ns, quorvel_len n,
                                const double *out) {
    const bool in_place = out != nullptr && (out == x || out == mean || out == sd);
    return NormalInput{x, mean, sd, n, nx, nm, ns, standard_form(mean, nm, sd, ns), in_place};
}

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

// One argument walked along the result from index at, wrapping around at
// its end.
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

// Whether some argument is shorter than the result but longer than one.
inline bool recycled(const NormalInput &a) {
    const auto fits = [&a](quorvel_len len) { return len == 1 || len == a.n; };
    return !fits(a.nx) || !fits(a.nm) || !fits(a.ns);
}

// How the kernel reads the arguments of a call, chunk by chunk: laid out
// in full per chunk (copied), or where they stand, each walked along with
// the result or, a single value, held.
inline ZSource z_source(const NormalInput &a, bool copied, double sign) {
    ZSource z;
    z.q = a.x;
    z.mean = a.mean;
    z.sd = a.sd;
    z.q_vec = copied || a.nx > 1;
    z.mean_vec = copied || a.nm > 1;
    z.sd_vec = copied || a.ns > 1;
    z.standard = a.standard;
    z.sign = sign;
    return z;
}

// The arguments of the chunk [b, b + len) of the result, each recycled,
// laid out in xs, ms and ss, and pointed to by z.
inline void lay_out_chunk(const NormalInput &a, quorvel_len b, quorvel_len len, double *xs,
                          double *ms, double *ss, ZSource &z) {
    Cursor x(a.x, a.nx, b), m(a.mean, a.nm, b), s(a.sd, a.ns, b);
    for (quorvel_len k = 0; k < len; k++) {
        xs[k] = x.next();
        ms[k] = m.next();
        ss[k] = s.next();
    }
    z.q = xs;
    z.mean = ms;
    z.sd = ss;
}

// z pointed at the chunk [b, b + len) of arguments that are read where
// they stand (no argument recycled, none overwritten).
inline void point_at_chunk(const NormalInput &a, quorvel_len b, ZSource &z) {
    z.q = a.x + (z.q_vec ? b : 0);
    z.mean = a.mean + (z.mean_vec ? b : 0);
    z.sd = a.sd + (z.sd_vec ? b : 0);
}

// The special elements of out[0, len), from the chunk's arguments as the
// kernel read them (z), written over; the others left as they are. Whether
// some NaN was produced. Out of line: most chunks have none.
template <class Special>
__attribute__((noinline)) bool fix_special(const Special &special, double na, double nan,
                                           const ZSource &z, double *out, quorvel_len len) {
    const quorvel_len dx = z.q_vec, dm = z.mean_vec, ds = z.sd_vec;
    bool produced = false;
    for (quorvel_len k = 0; k < len; k++) {
        const double xv = z.q[k * dx], mv = z.mean[k * dm], sv = z.sd[k * ds];
        double value;
        if (std::isnan(xv) || std::isnan(mv) || std::isnan(sv)) {
            out[k] = (is_r_na(xv) || is_r_na(mv) || is_r_na(sv)) ? na : nan;
        } else if (special(xv, mv, sv, value, produced)) {
            out[k] = value;
        }
    }
    return produced;
}

// normal_block() where the chunks' arguments are laid out first: where some
// argument is shorter than the result but longer than one, and in place,
// where the special elements would otherwise be looked for in the kernel's
// results. Apart, so that the common call carries no arrays on its stack.
template <class Special>
__attribute__((noinline)) bool normal_block_copied(const NormalInput &a, pnorm_block_fn kernel,
                                                   double sign, const Special &special, double na,
                                                   double nan, double *out, quorvel_len start,
                                                   quorvel_len end) {
    ZSource z = z_source(a, true, sign);
    double xs[kNormalChunk], ms[kNormalChunk], ss[kNormalChunk];
    bool produced = false;
    for (quorvel_len b = start; b < end; b += kNormalChunk) {
        const quorvel_len len = std::min(kNormalChunk, end - b);
        lay_out_chunk(a, b, len, xs, ms, ss, z);
        if (kernel(z, out + b, len)) produced |= fix_special(special, na, nan, z, out + b, len);
    }
    return produced;
}

// out[start, end) of the result; whether some NaN was produced. na is R's
// NA_real_, nan the caller's NaN. Inlined, so that a short call runs its
// kernel from the entry itself.
template <class Special>
inline __attribute__((always_inline)) bool normal_block(const NormalInput &a, pnorm_block_fn kernel,
                                                       double sign, const Special &special,
                                                       double na, double nan, double *out,
                                                       quorvel_len start, quorvel_len end) {
    if (a.in_place || recycled(a)) {
        return normal_block_copied(a, kernel, sign, special, na, nan, out, start, end);
    }
    ZSource z = z_source(a, false, sign);
    bool produced = false;
    for (quorvel_len b = start; b < end; b += kNormalChunk) {
        const quorvel_len len = std::min(kNormalChunk, end - b);
        point_at_chunk(a, b, z);
        if (kernel(z, out + b, len)) produced |= fix_special(special, na, nan, z, out + b, len);
    }
    return produced;
}

// fill_normal() of a call that for_each_slice() divides: apart, so that
// a short call does not build the closure that the threads take.
template <class Special>
__attribute__((noinline)) int fill_normal_slices(const NormalInput &a, pnorm_block_fn kernel,
                                                 double sign, const Special &special, double na,
                                                 double nan, int requested,
                                                 const NormalCoreHook *hook, double *out) {
    return for_each_slice(a.n, requested, hook, [&](quorvel_len start, quorvel_len end) {
        return normal_block(a, kernel, sign, special, na, nan, out, start, end);
    });
}

// The whole result, on the threads asked for, slice by slice with the
// hook between; kNormalCoreNanProduced and kNormalCoreStopped bits. A
// short call on one thread goes straight to its block, from the entry
// itself.
template <class Special>
inline __attribute__((always_inline)) int fill_normal(const NormalInput &a, pnorm_block_fn kernel,
                                                      double sign, const Special &special,
                                                      double nan, int requested,
                                                      const NormalCoreHook *hook, double *out) {
    const double na = r_na_value();
    if (!one_piece(a.n, requested)) {
        return fill_normal_slices(a, kernel, sign, special, na, nan, requested, hook, out);
    }
    const bool produced = normal_block(a, kernel, sign, special, na, nan, out, 0, a.n);
    return produced ? kNormalCoreNanProduced : 0;
}

}  // namespace quorvel

#endif
