// The entries of normal_core.h: the arguments' shape, the kernel of this
// processor (dispatch.h), the special values (special_values.h) and the
// division over threads (threads.h, normal_fill.h). Nothing here knows R.
#include "normal_core.h"

#include <cmath>

#include "dispatch.h"
#include "normal_fill.h"
#include "special_values.h"
#include "threads.h"

using namespace quorvel;

// Takes one of two routes: a standard lower-tail call hands x straight to a plain phi kernel,
// slice by slice, while any other goes through fill_normal(), which recycles arguments and
// replaces special elements.
int normal_core_pnorm(const double *x, quorvel_len nx, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n,
                      bool lower_tail, bool log_p, double nan, int n_threads,
                      const NormalCoreHook *hook) {
    // Has to precede the recycling, since Cursor takes an index modulo each length and a zero
    // length would divide by zero.
    if (empty_input(nx, nm, ns, n)) return 0;
    const int requested = requested_threads(n_threads, n);
    const KernelTable &k = kernels_for_this_cpu();
    // With mean +0 and sd 1, (q - mean) / sd is q itself; the lower tail is
    // then the kernel's on q, NaN bits included.
    if (lower_tail && nx == n && standard_form(mean, nm, sd, ns)) {
        // nx must equal n because the slices below index x and out alike, with no wrapping.
        const phi_block_fn phi = log_p ? k.log_phi : k.phi;
        return for_each_slice(n, requested, hook, [=](quorvel_len start, quorvel_len end) {
            phi(x + start, out + start, end - start);
            return false;
        });
    }
    // out is passed only to detect an in-place call, whose chunks are then copied first so that
    // fix_special() still sees the arguments and not results.
    const NormalInput a = normal_input(x, nx, mean, nm, sd, ns, n, out);
    const PnormSpecial special(lower_tail, log_p, nan);
    // The upper tail at z is the lower tail at -z (at z = 2 both are about 0.0228), so a sign
    // selects the tail.
    return fill_normal(a, log_p ? k.log_pnorm : k.pnorm, lower_tail ? 1.0 : -1.0, special, nan,
                       requested, hook, out);
}

int normal_core_dnorm(const double *x, quorvel_len nx, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n,
                      bool give_log, double nan, int n_threads, const NormalCoreHook *hook) {
    if (empty_input(nx, nm, ns, n)) return 0;
    const NormalInput a = normal_input(x, nx, mean, nm, sd, ns, n, out);
    const KernelTable &k = kernels_for_this_cpu();
    // A density of zero on the scale asked for: 0 itself, or its log, minus infinity.
    const DnormSpecial special = {give_log ? -HUGE_VAL : 0.0, nan};
    // The density has no tails, so the sign stays 1.
    return fill_normal(a, give_log ? k.log_dnorm : k.dnorm, 1.0, special, nan,
                       requested_threads(n_threads, n), hook, out);
}

int normal_core_qnorm(const double *x, quorvel_len nx, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n,
                      bool lower_tail, bool log_p, double nan, int n_threads,
                      const NormalCoreHook *hook) {
    if (empty_input(nx, nm, ns, n)) return 0;
    const NormalInput a = normal_input(x, nx, mean, nm, sd, ns, n, out);
    const KernelTable &k = kernels_for_this_cpu();
    const QnormSpecial special = {lower_tail, log_p, nan};
    // By symmetry the upper-tail quantile is the lower-tail one with Phi^-1(p) negated, hence the
    // sign.
    return fill_normal(a, log_p ? k.log_qnorm : k.qnorm, lower_tail ? 1.0 : -1.0, special, nan,
                       requested_threads(n_threads, n), hook, out);
}

const char *normal_core_path_name(void) { return phi_path_name(kernels_for_this_cpu().path); }
