// Chooses the copy of the kernels (lanes.h) for this processor, once, when
// the library is loaded. The package is built for the baseline instruction
// set; only the copies of the kernels are compiled for AVX2 or AVX-512, and
// run where the processor has them. Every copy gives the same bits, so the
// choice changes the speed alone. 64-bit ARM always has NEON, so there is
// nothing to choose.
#include "dispatch.h"

#include "lanes.h"

// The width cap of this build, as QUORVEL_SIMD gave it, readable in the
// shared library itself (tests/testthat/test-build.R, tools/erfc-path.R).
#define QUORVEL_STR(x) #x
#define QUORVEL_XSTR(x) QUORVEL_STR(x)
extern "C" __attribute__((used)) const char quorvel_simd_cap[] =
    "quorvel kernel: at most path " QUORVEL_XSTR(QUORVEL_SIMD_MAX) " (1 scalar, 3 avx2, 4 avx512)";

namespace {

bool path_runs_here(phi_path path) {
    if (static_cast<int>(path) > QUORVEL_SIMD_MAX) return false;
    switch (path) {
        case kPathScalar:
            return true;
#ifdef QUORVEL_X86_PATHS
        case kPathScalarFma:
            return __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
        case kPathAvx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case kPathAvx512:
            return __builtin_cpu_supports("avx512f");
#endif
#ifdef __aarch64__
        case kPathNeon:
            return true;
#endif
        default:
            return false;
    }
}

}  // namespace

phi_block_fn phi_block_for_path(phi_path path) {
    if (!path_runs_here(path)) return nullptr;
    QUORVEL_RETURN_COPY(path, phi_block)
}

phi_block_fn log_phi_block_for_path(phi_path path) {
    if (!path_runs_here(path)) return nullptr;
    QUORVEL_RETURN_COPY(path, log_phi_block)
}

pnorm_block_fn pnorm_block_for_path(phi_path path, bool log_p) {
    if (!path_runs_here(path)) return nullptr;
    if (log_p) QUORVEL_RETURN_COPY(path, log_pnorm_block)
    QUORVEL_RETURN_COPY(path, pnorm_block)
}

pnorm_block_fn dnorm_block_for_path(phi_path path, bool give_log) {
    if (!path_runs_here(path)) return nullptr;
    if (give_log) QUORVEL_RETURN_COPY(path, log_dnorm_block)
    QUORVEL_RETURN_COPY(path, dnorm_block)
}

phi_path phi_path_for_this_cpu(void) {
    const phi_path widest_first[] = {kPathAvx512, kPathAvx2, kPathNeon, kPathScalarFma};
    for (phi_path path : widest_first) {
        if (path_runs_here(path)) return path;
    }
    return kPathScalar;
}

const char *phi_path_name(phi_path path) {
    switch (path) {
        case kPathAvx512: return "avx512";
        case kPathAvx2: return "avx2";
        case kPathNeon: return "neon";
        case kPathScalarFma: return "scalar-fma";
        default: return "scalar";
    }
}

pnorm_block_fn qnorm_block_for_path(phi_path path, bool log_p) {
    if (!path_runs_here(path)) return nullptr;
    if (log_p) QUORVEL_RETURN_COPY(path, log_qnorm_block)
    QUORVEL_RETURN_COPY(path, qnorm_block)
}

rnorm_block_fn rnorm_block_for_path(phi_path path) {
    if (!path_runs_here(path)) return nullptr;
    QUORVEL_RETURN_COPY(path, rnorm_block)
}

namespace {

KernelTable choose_kernels() {
    // Static constructors may run before the runtime has read the
    // processor's features.
#ifdef QUORVEL_X86_PATHS
    __builtin_cpu_init();
#endif
    const phi_path path = phi_path_for_this_cpu();
    KernelTable t;
    t.phi = phi_block_for_path(path);
    t.log_phi = log_phi_block_for_path(path);
    t.pnorm = pnorm_block_for_path(path, false);
    t.log_pnorm = pnorm_block_for_path(path, true);
    t.dnorm = dnorm_block_for_path(path, false);
    t.log_dnorm = dnorm_block_for_path(path, true);
    t.qnorm = qnorm_block_for_path(path, false);
    t.log_qnorm = qnorm_block_for_path(path, true);
    t.rnorm = rnorm_block_for_path(path);
    t.path = path;
    return t;
}

// Filled when the library is loaded (on R's thread, by dlopen), before any
// call can read it.
const KernelTable kChosen = choose_kernels();

}  // namespace

const KernelTable &kernels_for_this_cpu(void) { return kChosen; }
