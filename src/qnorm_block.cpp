// Chooses the copy of the quantile kernel: the same path as Phi's, so that
// a build's copies are chosen alike.
#include "qnorm_block.h"

pnorm_block_fn qnorm_block_for_path(phi_path path, bool log_p) {
    if (phi_block_for_path(path) == nullptr) return nullptr;
    if (log_p) QUORVEL_RETURN_COPY(path, log_qnorm_block)
    QUORVEL_RETURN_COPY(path, qnorm_block)
}

pnorm_block_fn qnorm_block_for_this_cpu(bool log_p) {
    return qnorm_block_for_path(phi_path_for_this_cpu(), log_p);
}
