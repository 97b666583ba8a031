// The portable form of the kernel compiled for x86-64 processors with the
// fused multiply-add instruction, so that std::fma is that instruction; for
// those without AVX2 (few), and for builds capped at the scalar form.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "phi_block.h"
#include "phi_lanes.h"

#ifdef QUORVEL_X86_PATHS

#include "erfc_tables.h"

QUORVEL_TARGET_BEGIN("avx,fma")

#include "phi_kernel.h"
#include "lanes_scalar.h"

void phi_block_scalar_fma(const double *in, double *out, quorvel_len n) {
    PhiKernel<ScalarLanes>::phi_block(in, out, n);
}

void log_phi_block_scalar_fma(const double *in, double *out, quorvel_len n) {
    PhiKernel<ScalarLanes>::log_phi_block(in, out, n);
}

int pnorm_block_scalar_fma(const ZSource &z, double *out, quorvel_len n) {
    return PhiKernel<ScalarLanes>::pnorm_block(z, out, n);
}

int log_pnorm_block_scalar_fma(const ZSource &z, double *out, quorvel_len n) {
    return PhiKernel<ScalarLanes>::log_pnorm_block(z, out, n);
}

QUORVEL_TARGET_END

#endif
