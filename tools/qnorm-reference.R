# The normal quantile at 320-bit MPFR precision (package Rmpfr), for
# tools/qnorm-accuracy-fixture.R and tools/qnorm-accuracy.R. Source it; it
# defines qnorm_reference(v, log_p), the lower-tail quantile of each double v
# (a probability, or its log when log_p), as an mpfr vector.
#
# The quantile is the root of log(Phi(x)) = log(s), found by Newton's method
# from stats::qnorm's value, always on the side where x <= 0 so that s is
# the smaller tail: for p > 1/2, s = 1 - p (exact at this precision) and the
# quantile is -x; on the log scale, log(s) = log(-expm1(log p)). 1 - Phi(x)
# is never formed: near p = 1 it would not fit 320 bits. log(Phi(x)) is
# log(erfc(-x / sqrt(2)) / 2) down to x = -1000 and the asymptotic series
# below, where MPFR's exponents end (as tools/log-accuracy-fixture.R).
suppressPackageStartupMessages(library(Rmpfr))

ref_bits <- 320

# log(Phi(x)) and Phi(x) / phi(x), for x <= 0. Far out the ratio comes from
# the series too: exp(log(Phi) + x^2 / 2) would take the difference of two
# numbers of size x^2, beyond 320 bits once x^2 passes 1e90 or so.
ref_log_phi <- function(x) {
  far <- asNumeric(x) < -1000
  out <- x
  ratio <- x
  if (any(!far)) {
    out[!far] <- log(erfc(-x[!far] / sqrt(mpfr(2, ref_bits))) / 2)
    ratio[!far] <- exp(out[!far] + x[!far] * x[!far] / 2 + log(2 * Const("pi", ref_bits)) / 2)
  }
  if (any(far)) {
    a <- -x[far] / sqrt(mpfr(2, ref_bits))
    r <- 1 / (2 * a * a)
    s <- mpfr(rep(1, length(a)), ref_bits)
    term <- s
    for (k in 1:20) {
      term <- -term * (2 * k - 1) * r
      s <- s + term
    }
    out[far] <- -a * a - log(a * sqrt(Const("pi", ref_bits))) + log(s) - log(mpfr(2, ref_bits))
    ratio[far] <- -s / x[far]
  }
  list(log_phi = out, ratio = ratio)
}

# The x <= 0 with log(Phi(x)) = ls (mpfr, ls <= log(1/2)), from x0.
ref_lower_quantile <- function(ls, x0) {
  x <- mpfr(x0, ref_bits)
  for (i in 1:40) {
    f <- ref_log_phi(x)
    # d x / d log(Phi) = Phi(x) / phi(x)
    step <- (f$log_phi - ls) * f$ratio
    x <- x - step
    if (all(abs(asNumeric(step / x)) < 2^-300 | asNumeric(step) == 0)) break
  }
  x
}

qnorm_reference <- function(v, log_p = FALSE) {
  v1 <- mpfr(v, ref_bits)
  if (log_p) {
    upper <- v > log(0.5) | (v == log(0.5) & v1 > log(mpfr(0.5, ref_bits)))
    ls <- v1
    ls[upper] <- log(-expm1(v1[upper]))
    start <- -abs(qnorm(v, log.p = TRUE))
  } else {
    upper <- v > 0.5
    ls <- log(v1)
    ls[upper] <- log(1 - v1[upper])
    start <- -abs(qnorm(v))
  }
  start[!is.finite(start) | start == 0] <- -1e-300
  x <- ref_lower_quantile(ls, pmin(start, -1e-300))
  x[upper] <- -x[upper]
  if (!log_p) x[v == 0.5] <- 0
  x
}
