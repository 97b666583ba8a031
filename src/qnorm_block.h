// The normal quantile's block routines (qnorm_kernel.h): one per copy of the
// kernel and scale, of the type of phi_block.h's pnorm_block_fn. The block
// takes p (or log p) in z.q, and mean, sd and the tail's sign as the
// distribution function's takes them, and writes mean + sd * (sign *
// the standard lower-tail quantile), returning nonzero when some element
// needs stats::qnorm's special values (p outside the open interval, sd not
// above 0, a result that is not finite); those hold 0, or the +-Inf of an
// overflow, for the caller to replace or keep.
#ifndef QUORVEL_QNORM_BLOCK_H
#define QUORVEL_QNORM_BLOCK_H

#include "phi_block.h"
#include "phi_lanes.h"

#define QUORVEL_DECLARE_QNORM_COPY(copy)                                      \
    int qnorm_block_##copy(const ZSource &z, double *out, quorvel_len n); \
    int log_qnorm_block_##copy(const ZSource &z, double *out, quorvel_len n);

QUORVEL_DECLARE_QNORM_COPY(scalar)
#ifdef QUORVEL_X86_PATHS
QUORVEL_DECLARE_QNORM_COPY(scalar_fma)
QUORVEL_DECLARE_QNORM_COPY(avx2)
QUORVEL_DECLARE_QNORM_COPY(avx512)
#endif
#ifdef __aarch64__
QUORVEL_DECLARE_QNORM_COPY(neon)
#endif

// The quantile block of one path (null where this build or processor lacks
// it), and of the path that this processor takes, as for Phi.
pnorm_block_fn qnorm_block_for_path(phi_path path, bool log_p);
pnorm_block_fn qnorm_block_for_this_cpu(bool log_p);

#endif
