/* Reference values of Phi(x) and log(Phi(x)) in quadruple precision
 * (libquadmath, 113-bit significand), for tools/accuracy.R: fast enough for
 * millions of points, where 256-bit MPFR takes minutes per hundred thousand.
 * Each value is returned as the nearest double, hi, and the relative
 * remainder, rem = (ref - hi) / hi, so that the error of a double p is
 * |(p - hi) / hi - rem| without the rounding of the reference.
 *
 * a = |x| / sqrt(2) is formed in quad precision; a^2 = x^2 / 2 exactly (x^2
 * of a double fits 113 bits). The formulas, each exact to far beyond double
 * precision where it is used:
 * - Phi(x) = erfc(-x / sqrt(2)) / 2.
 * - log(Phi(x)): log1p(-erfc(a) / 2) for x > 0; log(erfc(a) / 2) for
 *   -100 <= x <= 0; below, where erfc underflows quad precision from about
 *   x = -150, the asymptotic series log(erfc(a)) = -a^2 - log(a sqrt(pi)) +
 *   log(sum_k (-1)^k (2k-1)!! / (2a^2)^k), whose terms fall below 1e-70
 *   within 20 terms for a >= 70.
 * tools/accuracy.R checks the values against the 256-bit fixtures.
 *
 * Built by tools/accuracy.R with R CMD SHLIB (needs gcc's libquadmath). */
#include <quadmath.h>

static void split(__float128 ref, double *hi, double *rem) {
    double h = (double) ref;
    *hi = h;
    *rem = h == 0 ? 0 : (double) ((ref - (__float128) h) / (__float128) h);
}

static __float128 log_phi_series(double x) {
    __float128 a2 = (__float128) x * (__float128) x / 2; /* exact */
    __float128 r = 1 / (2 * a2), term = 1, s = 1;
    for (int k = 1; k <= 20; k++) {
        term = -term * (2 * k - 1) * r;
        s += term;
    }
    return -a2 - 0.5Q * logq(a2) - 0.5Q * logq(M_PIq) + logq(s) - M_LN2q;
}

void quad_pnorm(const double *x, const int *n, const int *log_p, double *hi, double *rem) {
    for (int i = 0; i < *n; i++) {
        const double xi = x[i];
        __float128 ref;
        if (!*log_p) {
            ref = erfcq(-(__float128) xi / M_SQRT2q) / 2;
        } else if (xi > 0) {
            ref = log1pq(-erfcq((__float128) xi / M_SQRT2q) / 2);
        } else if (xi >= -100) {
            ref = logq(erfcq(-(__float128) xi / M_SQRT2q) / 2);
        } else {
            ref = log_phi_series(xi);
        }
        split(ref, &hi[i], &rem[i]);
    }
}
