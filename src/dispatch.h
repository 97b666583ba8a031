// The choice of the copy of the kernels (lanes.h) for this processor: one
// table of block routines, chosen once when the library is loaded, so that
// a call reads a function pointer rather than the processor's features.
#ifndef QUORVEL_DISPATCH_H
#define QUORVEL_DISPATCH_H

#include "blocks.h"

// The instruction sets that the kernels are built for (pnorm_kernel.h,
// dnorm_kernel.h and qnorm_kernel.h hold each algorithm once, each of these
// a copy of them), from the widest down. configure can cap the width with
// QUORVEL_SIMD, so that the narrower paths can be tested on a processor
// that runs the wider ones.
enum phi_path { kPathScalar = 0, kPathScalarFma = 1, kPathNeon = 2, kPathAvx2 = 3, kPathAvx512 = 4 };
#define QUORVEL_SIMD_SCALAR 1
#define QUORVEL_SIMD_AVX2 3
#define QUORVEL_SIMD_AVX512 4
#ifndef QUORVEL_SIMD_MAX
#define QUORVEL_SIMD_MAX QUORVEL_SIMD_AVX512
#endif

// The block routines of one path.
//
// phi: Phi(in[i]); log_phi: log(Phi(in[i])), computed directly rather than
// as the log of a Phi that has lost its digits: finite wherever -x^2/2 is,
// -Inf beyond (|x| > 1.896e154), 0 at +Inf. Both copy NA and NaN bit for
// bit, and in and out may be the same array.
//
// pnorm, log_pnorm: the general distribution function, Phi or log(Phi) of
// z formed from q, mean, sd and the tail's sign.
//
// dnorm, log_dnorm: the density of each element's z = (x - mean) / sd (x in
// ZSource's q; its sign unused), or its log: nonzero when some element
// needs stats::dnorm's special cases (sd not a positive finite number, z not
// a finite one), whose values the caller writes over.
//
// qnorm, log_qnorm: the quantile, taking p (or log p) in z.q, and mean, sd
// and the tail's sign as the distribution function's takes them, writing
// mean + sd * (sign * the standard lower-tail quantile); nonzero when some
// element needs stats::qnorm's special values (p outside the open interval,
// sd not above 0, a result that is not finite); those hold 0, or the +-Inf
// of an overflow, for the caller to replace or keep.
//
// rnorm: the standard normals of a stretch of a key's stream (blocks.h).
struct KernelTable {
    phi_block_fn phi, log_phi;
    pnorm_block_fn pnorm, log_pnorm;
    pnorm_block_fn dnorm, log_dnorm;
    pnorm_block_fn qnorm, log_qnorm;
    rnorm_block_fn rnorm;
    phi_path path;
};

// The table of this processor's path, chosen when the library was loaded.
const KernelTable &kernels_for_this_cpu(void);

// The path that this processor takes, and a path's name.
phi_path phi_path_for_this_cpu(void);
const char *phi_path_name(phi_path path);

// The block routines of one path, or null where this build or processor
// lacks it (for tools/kernel-driver.cpp, which compares them all).
phi_block_fn phi_block_for_path(phi_path path);
phi_block_fn log_phi_block_for_path(phi_path path);
pnorm_block_fn pnorm_block_for_path(phi_path path, bool log_p);
pnorm_block_fn dnorm_block_for_path(phi_path path, bool give_log);
pnorm_block_fn qnorm_block_for_path(phi_path path, bool log_p);
rnorm_block_fn rnorm_block_for_path(phi_path path);

// The same for this processor's path, from the table.
inline phi_block_fn phi_block_for_this_cpu(void) { return kernels_for_this_cpu().phi; }
inline phi_block_fn log_phi_block_for_this_cpu(void) { return kernels_for_this_cpu().log_phi; }
inline pnorm_block_fn pnorm_block_for_this_cpu(bool log_p) {
    return log_p ? kernels_for_this_cpu().log_pnorm : kernels_for_this_cpu().pnorm;
}
inline pnorm_block_fn dnorm_block_for_this_cpu(bool give_log) {
    return give_log ? kernels_for_this_cpu().log_dnorm : kernels_for_this_cpu().dnorm;
}
inline pnorm_block_fn qnorm_block_for_this_cpu(bool log_p) {
    return log_p ? kernels_for_this_cpu().log_qnorm : kernels_for_this_cpu().qnorm;
}

#endif
