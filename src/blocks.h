#ifndef QUORVEL_BLOCKS_H
#define QUORVEL_BLOCKS_H

#include <cstddef>
#include <cstdint>

// The block routines that each copy of the kernels provides (lanes.h), and
// the constants that the kernels share. Nothing here knows R, so that the
// kernels build alone (tools/kernel-driver.cpp, for other processors too).
// Lengths are R_xlen_t wherever R has long vectors.
typedef std::ptrdiff_t quorvel_len;

// The scalar entries' one-element arrays (the kernels' groups of one
// register) live in registers, and the C API's short arrays
// (capi_normal.cpp) pass the address of a flag; -fstack-protector-strong
// would still guard each call with a canary, a tenth of the density's time.
// The block routines' short paths go without one for the same reason.
#if defined(__has_attribute)
#if __has_attribute(no_stack_protector)
#define QUORVEL_NO_CANARY __attribute__((no_stack_protector))
#endif
#endif
#ifndef QUORVEL_NO_CANARY
#define QUORVEL_NO_CANARY
#endif

// Writes Phi(in[i]) = erfc((-in[i]) * 0.7071067811865476) * 0.5 to out[i]
// for 0 <= i < n; NA and NaN elements are copied bit for bit. Safe to run on
// many threads at once: it touches nothing but the two arrays.
typedef void (*phi_block_fn)(const double *in, double *out, quorvel_len n);

// What the general routine's z = (q - mean) / sd * sign is made of, for one
// stretch of the result: each of q, mean and sd either walked along with the
// result (vec) or one value for all of it; sign is 1, or -1 for the upper
// tail (an exact negation). standard says mean is +0 and sd is 1, so that z
// is q * sign.
struct ZSource {
    const double *q;
    const double *mean;
    const double *sd;
    bool q_vec, mean_vec, sd_vec;
    bool standard;
    double sign;
};

// The standard lower tail's source over the array q: one mean 0 and one sd 1.
// The constants and the function are each file's own: a static variable of
// an inline function would be a unique symbol, and the dynamic loader never
// unloads a library that has one.
const double kStandardMean = 0.0, kStandardSd = 1.0;
static inline ZSource standard_source(const double *q) {
    const ZSource z = {q, &kStandardMean, &kStandardSd, true, false, false, true, 1.0};
    return z;
}

// Writes Phi(z) or log(Phi(z)) of each element's z to out[i], 0 <= i < n,
// forming z in the registers as stats::pnorm forms it, so that the
// arguments are read while the kernel computes. Returns nonzero when some
// element needs stats::pnorm's special cases (sd not above 0, z not a
// number); those elements hold meaningless values, which the caller
// replaces.
typedef int (*pnorm_block_fn)(const ZSource &z, double *out, quorvel_len n);

// Writes the standard normals of elements first, ..., first + n - 1 of the
// stream of key (rnorm_core.h) to out, Philox taking the given rounds (10 for
// the stream itself, fewer only for the statistical tests' negative
// control). Each element's bits depend on key, its index and rounds alone.
typedef void (*rnorm_block_fn)(std::uint64_t key, std::uint64_t first, int rounds, double *out,
                               quorvel_len n);

// The double nearest 1/sqrt(2) (bits 0x3FE6A09E667F3BCD). Written out because
// 1 / sqrt(2.0) rounds to the next lower double, which changes the last bit
// of many results.
const double kInvSqrt2 = 0.7071067811865476;

// Beyond a = -x / sqrt(2) = 26 (x < -36.77), where erfc(a) nears the end of
// the normal doubles, log(Phi(x)) = log(erfc(a) / 2) comes from the
// asymptotic series erfc(a) = exp(-a^2) / (a sqrt(pi)) * (1 + s(r)), s(r) =
// sum_k (-1)^k (2k-1)!! r^k with r = 1 / (2 a^2):
//   log(Phi(x)) = -a^2 - log(a) - log(2 sqrt(pi)) + log(1 + s(r)),
// and log(1 + s(r)) = sum_k kLogSeries[k-1] r^k, a series of its own (the
// terms -1, 5/2, -37/3, 353/4, -4081/5, 55205/6). From a = 26 on (r < 7.4e-4)
// the first six leave out less than 1e-19 of the result.
const double kFarLogA = 26.0;
const double kLog2SqrtPi = 0x1.43f89a3f0edd6p+0;
const int kLogSeriesTerms = 6;
const double kLogSeries[kLogSeriesTerms] = {-0x1p+0, 0x1.4p+1, -0x1.8aaaaaaaaaaabp+3,
                                            0x1.61p+6, -0x1.981999999999ap+9,
                                            0x1.1f86aaaaaaaabp+13};

// The log that the far lower tail's series takes of a (pnorm_kernel.h),
// written for it, with no table to look up, so that every copy of the
// kernel computes it the same way. x > 0 is reduced to 2^k (1 + f), sqrt(1/2) <= 1 + f <
// sqrt(2): adding kLogReduce to its bits carries the exponent to k + 1023
// just where the fraction passes sqrt(2); k comes out of the integer as the
// low bits of kTwo52 + k + 1023, and f from the bits of x with k taken off
// the exponent. Then log(x) = k log(2) + log(1 + f), the polynomial of
// erfc_tables.h (kLogQ), with log(2) in two parts, the first exact times k.
const std::int64_t kLogReduce = INT64_C(0x3ff0000000000000) - INT64_C(0x3fe6a09e667f3bcd);
const std::int64_t kTwo52Bits = INT64_C(0x4330000000000000);  // the bits of 2^52
const double kTwo52Plus1023 = 0x1p52 + 1023;
const double kLn2Hi = 0x1.62e42fee00000p-1;
const double kLn2Lo = 0x1.a39ef35793c76p-33;

#endif
