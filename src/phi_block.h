#ifndef QUORVEL_PHI_BLOCK_H
#define QUORVEL_PHI_BLOCK_H

#include <cstddef>
#include <cstdint>

// The kernel needs nothing from R, so that it builds alone (tools/
// kernel-driver.cpp, for other processors too). Its lengths are R_xlen_t
// wherever R has long vectors.
typedef std::ptrdiff_t quorvel_len;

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

// Writes Phi(z) or log(Phi(z)) of each element's z to out[i], 0 <= i < n,
// forming z in the registers as stats::pnorm forms it, so that the
// arguments are read while the kernel computes. Returns nonzero when some
// element needs stats::pnorm's special cases (sd not above 0, z not a
// number); those elements hold meaningless values, which the caller
// replaces.
typedef int (*pnorm_block_fn)(const ZSource &z, double *out, quorvel_len n);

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

// The log that the far lower tail's series takes of a (phi_kernel.h),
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

// The fastest block routine that this processor runs. It reads the
// processor's features and keeps nothing, so it is called on every call.
phi_block_fn phi_block_for_this_cpu(void);

// The same for log(Phi(in[i])), computed directly rather than as the log of
// a Phi that has lost its digits: finite wherever -x^2/2 is, -Inf beyond
// (|x| > 1.896e154), 0 at +Inf; NA and NaN copied bit for bit. in and out
// may be the same array (the general routine works in place).
phi_block_fn log_phi_block_for_this_cpu(void);

// The same for the general routine: Phi, or log(Phi) when log_p.
pnorm_block_fn pnorm_block_for_this_cpu(bool log_p);

// The normal density of each element's z = (x - mean) / sd (x in ZSource's
// q; its sign unused), or its log when give_log, in the shape of
// pnorm_block_fn: nonzero when some element needs stats::dnorm's special
// cases (sd not a positive finite number, z not a finite one), whose values
// the caller writes over.
pnorm_block_fn dnorm_block_for_this_cpu(bool give_log);

// The instruction sets that the kernel is built for (phi_kernel.h holds the
// one algorithm, each of them a copy of it), from the widest down. configure
// can cap the width with QUORVEL_SIMD, so that the narrower paths can be
// tested on a processor that runs the wider ones.
enum phi_path { kPathScalar = 0, kPathScalarFma = 1, kPathNeon = 2, kPathAvx2 = 3, kPathAvx512 = 4 };
#define QUORVEL_SIMD_SCALAR 1
#define QUORVEL_SIMD_AVX2 3
#define QUORVEL_SIMD_AVX512 4
#ifndef QUORVEL_SIMD_MAX
#define QUORVEL_SIMD_MAX QUORVEL_SIMD_AVX512
#endif

// The path that phi_block_for_this_cpu() takes here, and its name.
phi_path phi_path_for_this_cpu(void);
const char *phi_path_name(phi_path path);

// The block routines of one path, or null where this build or processor
// lacks it (for tools/kernel-driver.cpp, which compares them all).
phi_block_fn phi_block_for_path(phi_path path);
phi_block_fn log_phi_block_for_path(phi_path path);
pnorm_block_fn pnorm_block_for_path(phi_path path, bool log_p);
pnorm_block_fn dnorm_block_for_path(phi_path path, bool give_log);

#endif
