// normal_one.h's special values and the choice of the entries. Nothing
// here knows R.
#include "normal_one.h"

#include <cmath>

#include "dispatch.h"
#include "lanes.h"
#include "normal_fill.h"
#include "special_values.h"

using namespace quorvel;

namespace {

// R's NaN, set by the door before the entries are handed out (and read
// only after, on any thread). Until then the processor's own.
double one_nan = std::nan("");

// fix_special() for one element: whether it is special, with its value.
template <class Special>
bool one_special(const Special &special, double x, double mean, double sd, double *value,
                 int *produced) {
    if (std::isnan(x) || std::isnan(mean) || std::isnan(sd)) {
        *value = (is_r_na(x) || is_r_na(mean) || is_r_na(sd)) ? r_na_value() : one_nan;
        return true;
    }
    bool made = false;
    if (!special(x, mean, sd, *value, made)) return false;
    if (made && produced != nullptr) *produced = 1;
    return true;
}

}  // namespace

void normal_one_set_nan(double nan) { one_nan = nan; }

bool pnorm_one_special(double x, double mean, double sd, bool lower_tail, bool log_p,
                       double *value, int *produced) {
    return one_special(PnormSpecial(lower_tail, log_p, one_nan), x, mean, sd, value, produced);
}

bool dnorm_one_special(double x, double mean, double sd, bool give_log, double *value,
                       int *produced) {
    const DnormSpecial special = {give_log ? -HUGE_VAL : 0.0, one_nan};
    return one_special(special, x, mean, sd, value, produced);
}

bool qnorm_one_special(double p, double mean, double sd, bool lower_tail, bool log_p,
                       double *value, int *produced) {
    const QnormSpecial special = {lower_tail, log_p, one_nan};
    return one_special(special, p, mean, sd, value, produced);
}

OneTable one_entries_for_this_cpu(void) {
#ifdef QUORVEL_X86_PATHS
    const phi_path path = kernels_for_this_cpu().path;
    if (path == kPathScalarFma || path == kPathAvx2 || path == kPathAvx512) {
        return OneTable{pnorm_one_scalar_fma, dnorm_one_scalar_fma, qnorm_one_scalar_fma};
    }
#endif
    return OneTable{pnorm_one_scalar, dnorm_one_scalar, qnorm_one_scalar};
}
