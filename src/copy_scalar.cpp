// The portable form of the kernel (lanes_scalar.h), for every processor
// without one of the vector paths, compiled for the baseline.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "lanes.h"
#include "pnorm_kernel.h"
#include "qnorm_kernel.h"
#include "rnorm_kernel.h"
#include "lanes_scalar.h"

QUORVEL_DEFINE_COPY(scalar, ScalarLanes)
QUORVEL_DEFINE_QNORM_COPY(scalar, ScalarLanes)
QUORVEL_DEFINE_RNORM_COPY(scalar, ScalarLanes)
