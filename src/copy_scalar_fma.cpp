// The portable form of the kernel compiled for x86-64 processors with the
// fused multiply-add instruction, so that std::fma is that instruction; for
// those without AVX2 (few), and for builds capped at the scalar form.
#define QUORVEL_FMA_INSTRUCTION 1
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "lanes.h"

#ifdef QUORVEL_X86_PATHS

#include "erfc_tables.h"
// Outside the target region: its inline functions are baseline code too.
#include "philox.h"

QUORVEL_TARGET_BEGIN("avx,fma")

#include "pnorm_kernel.h"
#include "qnorm_kernel.h"
#include "rnorm_kernel.h"
#include "lanes_scalar.h"

QUORVEL_DEFINE_COPY(scalar_fma, ScalarLanes)
QUORVEL_DEFINE_QNORM_COPY(scalar_fma, ScalarLanes)
QUORVEL_DEFINE_RNORM_COPY(scalar_fma, ScalarLanes)

QUORVEL_TARGET_END

#endif
