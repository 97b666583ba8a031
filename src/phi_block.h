#ifndef QUORVEL_PHI_BLOCK_H
#define QUORVEL_PHI_BLOCK_H

#define R_NO_REMAP
#include <Rinternals.h>

// Writes Phi(in[i]) = erfc((-in[i]) * 0.7071067811865476) * 0.5 to out[i]
// for 0 <= i < n; NA and NaN elements are copied bit for bit. Safe to run on
// many threads at once: it touches nothing but the two arrays.
typedef void (*phi_block_fn)(const double *in, double *out, R_xlen_t n);

// The double nearest 1/sqrt(2) (bits 0x3FE6A09E667F3BCD). Written out because
// 1 / sqrt(2.0) rounds to the next lower double, which changes the last bit
// of many results.
const double kInvSqrt2 = 0.7071067811865476;

// The fastest block routine that this processor runs. It reads the
// processor's features and keeps nothing, so it is called on every call.
phi_block_fn phi_block_for_this_cpu(void);

// The same for log(Phi(in[i])), computed directly rather than as the log of
// a Phi that has lost its digits: finite wherever -x^2/2 is. in and out may
// be the same array (the general routine works in place).
phi_block_fn log_phi_block_for_this_cpu(void);

// configure can cap the register width (8, 4 or 2 lanes), so that the
// narrower paths can be tested on a processor that runs the wider ones.
#ifndef QUORVEL_LIBMVEC_MAX_LANES
#define QUORVEL_LIBMVEC_MAX_LANES 8
#endif

#if defined(QUORVEL_HAVE_LIBMVEC) && QUORVEL_LIBMVEC_MAX_LANES >= 8
// The block routine with the package's own vector erfc, for processors with
// AVX-512 (phi_avx512.cpp).
void phi_block_avx512(const double *in, double *out, R_xlen_t n);
#endif

#endif
