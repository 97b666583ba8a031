// The random normals, for both doors onto the core (r_rnorm.cpp and the C
// API). Nothing here knows R.
//
// The stream of a 64-bit key: element i (0 <= i < 2^53) is made from the
// 64-bit word u of Philox4x32-10 (philox.h) at counter floor(i / 2), the
// first two output words for even i, the last two for odd i. The top bit s
// of u is the sign and the rest m = u mod 2^63 the magnitude: p = (m + 1/2)
// 2^-64, rounded once, lies in [2^-65, 1/2], z = the package's own quantile
// of p (the lower tail, so z <= 0), and the normal is -z when s is 1, z when
// it is 0. A zero is always +0. The largest magnitude is -qnorm(2^-65) =
// 9.16; no element is infinite. Element i depends on the key and i alone,
// so any piece of the stream, computed anywhere, on any thread and any copy
// of the kernels, has the bits that one call computing all of it has.
#ifndef QUORVEL_RNORM_CORE_H
#define QUORVEL_RNORM_CORE_H

#include <cstdint>

#include "blocks.h"
#include "normal_core.h"

// start + n may reach this: the stream's elements are numbered below 2^53,
// where every index is a double too.
const std::uint64_t kRnormStreamLength = UINT64_C(1) << 53;

// Fills out[j], 0 <= j < n, with element start + j of key's stream scaled as
// stats::rnorm scales it by mean[j % nm] and sd[j % ns]: a mean that is NaN
// (NA included) or an sd that is NaN, negative or infinite gives nan and the
// status kNormalCoreNanProduced; else an sd of 0 or an infinite mean gives
// the mean; else mean + sd * z, the product rounded and then the sum. With
// nm or ns 0 and n > 0 every element is R's NA, with that status too (as
// stats::rnorm gives an empty mean or sd). The caller keeps start + n <=
// kRnormStreamLength. out may be mean or sd itself where that one has n
// elements; no other overlap. n_threads and hook as the family's
// (normal_core.h).
int normal_core_rnorm(std::uint64_t key, std::uint64_t start, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n, double nan,
                      int n_threads, const NormalCoreHook *hook);

// The same with the given block routine of one copy of the kernels and a
// number of Philox rounds (1 to 10; 10 is the stream): for the comparison
// of the copies (tools/kernel-driver.cpp) and the statistical tests'
// negative control (fewer rounds, the same map and layout).
int normal_core_rnorm_with(rnorm_block_fn block, int rounds, std::uint64_t key,
                           std::uint64_t start, const double *mean, quorvel_len nm,
                           const double *sd, quorvel_len ns, double *out, quorvel_len n,
                           double nan, int n_threads, const NormalCoreHook *hook);

// The block routine from the scalar reference (philox.h), one word at a
// time, and this processor's quantile: what every copy's block routine must
// give (tools/kernel-driver.cpp rnorm-check).
void normal_core_rnorm_reference(std::uint64_t key, std::uint64_t first, int rounds, double *out,
                                 quorvel_len n);

// This processor's copy of the block routine.
rnorm_block_fn normal_core_rnorm_block(void);

// The standard normal of each 64-bit word u[j] as above, into out[j], on the
// calling thread: the map alone, for its tests.
void normal_core_rnorm_words(const std::uint64_t *u, quorvel_len n, double *out);

#endif
