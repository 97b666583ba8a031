// The portable form of the kernel (lanes_scalar.h), for every processor
// without one of the vector paths, compiled for the baseline.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "phi_block.h"
#include "phi_lanes.h"
#include "phi_kernel.h"
#include "lanes_scalar.h"

void phi_block_scalar(const double *in, double *out, quorvel_len n) {
    PhiKernel<ScalarLanes>::phi_block(in, out, n);
}

void log_phi_block_scalar(const double *in, double *out, quorvel_len n) {
    PhiKernel<ScalarLanes>::log_phi_block(in, out, n);
}

int pnorm_block_scalar(const ZSource &z, double *out, quorvel_len n) {
    return PhiKernel<ScalarLanes>::pnorm_block(z, out, n);
}

int log_pnorm_block_scalar(const ZSource &z, double *out, quorvel_len n) {
    return PhiKernel<ScalarLanes>::log_pnorm_block(z, out, n);
}
