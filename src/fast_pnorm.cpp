// The package's .Call routines: Phi(x) = 0.5 * erfc(-x / sqrt(2)) over a
// double vector, and the normal distribution function with any mean and sd,
// in either tail, on either scale. Both run on OpenMP threads, by the policy
// of parallel.h. Every call into R happens on the calling thread, before the
// parallel region opens or after it closes.
#include "fast_pnorm.h"
#include "normal_args.h"
#include "normal_block.h"
#include "parallel.h"
#include "phi_block.h"
#include "pnorm_full.h"


using namespace quorvel;

namespace {

// Phi (or log(Phi)) of each element of in, NA and NaN copied bit for bit.
void fill_phi(phi_block_fn phi_block, const double *in, double *out, R_xlen_t n,
              int requested) {
    for_each_block(n, requested, [=](R_xlen_t start, R_xlen_t end) {
        phi_block(in + start, out + start, end - start);
        return false;
    });
}

}  // namespace

extern "C" SEXP C_fast_pnorm(SEXP x, SEXP n_threads) {
    const R_xlen_t n = XLENGTH(x);
    const double *in = REAL(x);
    const int requested = requested_threads(n_threads, n);

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    double *out = REAL(result);
    advise_huge_pages(out, n);

    fill_phi(phi_block_for_this_cpu(), in, out, n, requested);

    Rf_unprotect(1);
    return result;
}

// The arguments as stats::pnorm reads them (normal_args.h). Where
// stats::pnorm gives NaN this gives R's NaN, except that the standard
// arguments keep a NaN's bits, as the plain routine does.
extern "C" SEXP C_fast_pnorm_full(SEXP q, SEXP mean, SEXP sd, SEXP lower_tail, SEXP log_p,
                                  SEXP n_threads) {
    NormalArgs a;
    if (!read_normal_args(q, mean, sd, n_threads, &a)) return empty_result();
    const bool lower = read_flag(lower_tail);
    const bool log_scale = read_flag(log_p);
    double *out = new_normal_result(&a);
    bool produced = false;
    // With mean +0 and sd 1, (q - mean) / sd is q itself; the lower tail is
    // then the kernel's on q, NaN bits included, as in the plain routine.
    if (a.standard && lower) {
        fill_phi(log_scale ? log_phi_block_for_this_cpu() : phi_block_for_this_cpu(), a.x, out,
                 a.n, a.requested);
    } else {
        const PnormSpecial special(lower, log_scale, R_NaN);
        produced = fill_normal(a, pnorm_block_for_this_cpu(log_scale), lower ? 1.0 : -1.0,
                               special, out);
    }
    return finish_normal_result(&a, produced);
}
