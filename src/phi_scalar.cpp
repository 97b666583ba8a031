// The portable form of the kernel (lanes_scalar.h), for every processor
// without one of the vector paths, compiled for the baseline.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "phi_block.h"
#include "phi_lanes.h"
#include "qnorm_block.h"
#include "phi_kernel.h"
#include "qnorm_kernel.h"
#include "lanes_scalar.h"

QUORVEL_DEFINE_COPY(scalar, ScalarLanes)
QUORVEL_DEFINE_QNORM_COPY(scalar, ScalarLanes)
