#ifndef QUORVEL_PHI_BLOCK_H
#define QUORVEL_PHI_BLOCK_H

#define R_NO_REMAP
#include <Rinternals.h>

// Writes Phi(in[i]) = erfc((-in[i]) * 0.7071067811865476) * 0.5 to out[i]
// for 0 <= i < n; NA and NaN elements are copied bit for bit. Safe to run on
// many threads at once: it touches nothing but the two arrays.
typedef void (*phi_block_fn)(const double *in, double *out, R_xlen_t n);

// The fastest block routine that this processor runs. It reads the
// processor's features and keeps nothing, so it is called on every call.
phi_block_fn phi_block_for_this_cpu(void);

#endif
