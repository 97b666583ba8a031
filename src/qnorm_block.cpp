// Chooses the copy of the quantile kernel: the same path as Phi's, so that
// a build's copies are chosen alike.
#include "qnorm_block.h"

pnorm_block_fn qnorm_block_for_path(phi_path path, bool log_p) {
    if (phi_block_for_path(path) == nullptr) return nullptr;
    switch (path) {
#ifdef QUORVEL_X86_PATHS
        case kPathScalarFma: return log_p ? log_qnorm_block_scalar_fma : qnorm_block_scalar_fma;
        case kPathAvx2: return log_p ? log_qnorm_block_avx2 : qnorm_block_avx2;
        case kPathAvx512: return log_p ? log_qnorm_block_avx512 : qnorm_block_avx512;
#endif
#ifdef __aarch64__
        case kPathNeon: return log_p ? log_qnorm_block_neon : qnorm_block_neon;
#endif
        default: return log_p ? log_qnorm_block_scalar : qnorm_block_scalar;
    }
}

pnorm_block_fn qnorm_block_for_this_cpu(bool log_p) {
    return qnorm_block_for_path(phi_path_for_this_cpu(), log_p);
}
