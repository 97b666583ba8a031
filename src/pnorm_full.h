// The normal distribution function of (q - mean) / sd, in either tail, as a
// probability or its log, over one contiguous block of the result.
#ifndef QUORVEL_PNORM_FULL_H
#define QUORVEL_PNORM_FULL_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "phi_block.h"

// Everything a block needs, prepared on the calling thread and only read by
// the threads. q, mean and sd are recycled to the length of the result.
struct PnormArgs {
    const double *q;
    const double *mean;
    const double *sd;
    R_xlen_t n;           // the length of the result
    R_xlen_t nq, nm, ns;  // each at least 1
    bool lower_tail;
    bool log_p;
    bool standard;           // mean is a single +0 and sd a single 1
    double na;               // R's NA_real_
    double nan;              // R's NaN
    phi_block_fn phi_block;      // Phi or log(Phi), for this processor
    pnorm_block_fn pnorm_block;  // the same, forming z itself
};

// Writes out[i] for start <= i < end, each from its own q, mean and sd
// alone, so that the result does not depend on how the indices are divided.
// Returns true when some element came out NaN although none of its
// arguments was NA or NaN (the caller warns "NaNs produced"). Allocates
// nothing and calls nothing of R's: safe on many threads at once.
bool pnorm_full_block(const PnormArgs &args, double *out, R_xlen_t start, R_xlen_t end);

#endif
