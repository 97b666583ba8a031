# Makes tests/testthat/fixtures/log-pnorm-reference.csv: reference values of
# log(Phi(x)), the log of the standard normal CDF, at a few thousand doubles
# from -1e150 to 37.5, computed with 256-bit MPFR arithmetic (package Rmpfr),
# so that the tests and tools/accuracy.R can measure the error of fast_pnorm's
# log scale without Rmpfr. Run once, by hand, from the package's top
# directory; the result is committed. The upper tail needs no file of its
# own: log(1 - Phi(x)) = log(Phi(-x)).
#
# As for tools/accuracy-fixture.R, each x is an exact double and the value is
# stored as the nearest double, hi, and the relative remainder, rem, in
# hexadecimal. Three formulas, each where it is exact at this precision:
# - x > 0: log1p(-Phi(-x)). log(Phi(x)) would round Phi(x) = 1 - Phi(-x) to
#   256 bits first, and from x = 19 on that leaves no digit of Phi(-x).
# - -1000 <= x <= 0: log(Phi(x)), Phi(x) = erfc(-x / sqrt(2)) / 2.
# - x < -1000: MPFR's exponents end near x = -3.8e4, where Phi(x) underflows;
#   below -1000 the asymptotic series log(erfc(a)) = -a^2 - log(a sqrt(pi)) +
#   log(sum_k (-1)^k (2k-1)!! / (2a^2)^k), a = -x / sqrt(2), whose 20 terms
#   are exact there to far beyond 256 bits. The two are checked against each
#   other where both hold.
#
# Usage: Rscript tools/log-accuracy-fixture.R
suppressPackageStartupMessages(library(Rmpfr))

set.seed(20261217)
x <- c(
  -exp(runif(400, log(37.5), log(1e150))),  # the far lower tail
  runif(600, -37.5, -5),
  rnorm(1000),                              # where most data live
  runif(600, -5, 5),
  runif(400, 5, 37.5),                      # the upper tail: Phi(-x) down to 4.6e-308
  -1e150, -1e100, -1e20, -4e4, -3e4, -1000, -40, -38.5, -37.5, -5, -1, -1e-300, 0,
  1e-300, 1, 5, 8.3, 20, 37.5
)
# Both sides of the edges where the package changes formula: |x| / sqrt(2) at
# every quarter up to 4 and at 6, 8, 12, 16, 24, 26 and 28; and where the
# upper tail's log changes its reduction, Phi(-x) = 1 - sqrt(1/2).
edges <- c(c(seq(0.25, 4, by = 0.25), 6, 8, 12, 16, 24, 26, 28) * sqrt(2), -qnorm(1 - sqrt(0.5)))
nudge <- function(v) v * (1 + c(-1e-9, -4 * .Machine$double.eps, 0, 4 * .Machine$double.eps, 1e-9))
x <- sort(unique(c(x, unlist(lapply(c(-edges, edges[edges <= 37.5]), nudge)))))

bits <- 256
log_phi_mpfr <- function(x) {
  z <- mpfr(x, bits)
  a <- abs(z) / sqrt(mpfr(2, bits))
  p_small <- erfc(a) / 2                      # Phi(-|x|)
  ifelse_mpfr(x > 0, log1p(-p_small), log(p_small))
}
ifelse_mpfr <- function(test, yes, no) {
  out <- no
  out[test] <- yes[test]
  out
}
log_phi_series <- function(x) {
  a <- -mpfr(x, bits) / sqrt(mpfr(2, bits))
  r <- 1 / (2 * a * a)
  s <- mpfr(rep(1, length(x)), bits)
  term <- mpfr(rep(1, length(x)), bits)
  for (k in 1:20) {
    term <- -term * (2 * k - 1) * r
    s <- s + term
  }
  -a * a - log(a * sqrt(Const("pi", bits))) + log(s) - log(mpfr(2, bits))
}

far <- x < -1000
ref <- mpfr(rep(0, length(x)), bits)
ref[!far] <- log_phi_mpfr(x[!far])
ref[far] <- log_phi_series(x[far])

# Where both hold, the two agree far below double precision.
overlap <- c(-3e4, -1e4, -2000, -1000)
gap <- asNumeric(abs(log_phi_series(overlap) / log_phi_mpfr(overlap) - 1))
stopifnot(all(gap < 1e-40))

hi <- asNumeric(ref)
rem <- asNumeric((ref - mpfr(hi, bits)) / mpfr(hi, bits))
stopifnot(all(is.finite(hi)), all(hi < 0))

out <- "tests/testthat/fixtures/log-pnorm-reference.csv"
con <- file(out, "w")
writeLines(c(
  "# log of the standard normal CDF at exact doubles x, log(Phi(x)) = hi * (1 + rem), from 256-bit MPFR.",
  "# Made by tools/log-accuracy-fixture.R; hexadecimal doubles, read exactly by R."
), con)
write.csv(data.frame(x = sprintf("%a", x), hi = sprintf("%a", hi), rem = sprintf("%.4a", rem)),
          con, row.names = FALSE, quote = FALSE)
close(con)
cat(sprintf("wrote %d reference values to %s\n", length(x), out))
