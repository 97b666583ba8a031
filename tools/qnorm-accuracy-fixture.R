# Makes tests/testthat/fixtures/qnorm-reference.csv: reference values of the
# standard normal quantile, lower tail, at a few thousand doubles p in (0, 1)
# (down to the smallest subnormal and up to 1 - 2^-53) and log p in (-1e300,
# 0), computed with 320-bit MPFR arithmetic by tools/qnorm-reference.R (see
# there how p near 1 is handled). Run once, by hand, from the package's top
# directory; the result is committed. The upper tail needs no values of its
# own: its quantile at p is minus the lower tail's.
#
# Each v is an exact double; log_p says whether it is p or log p; the value
# is stored as the nearest double, hi, and the relative remainder, rem, in
# hexadecimal, as in the other fixtures.
#
# Usage: Rscript tools/qnorm-accuracy-fixture.R
source("tools/qnorm-reference.R")

set.seed(20261218)
nudge <- function(v) {
  unique(c(v, v * (1 + c(-1e-9, -4, -1, 1, 4, 1e-9) * .Machine$double.eps)))
}
p <- c(
  runif(400),
  2^-runif(500, 1, 1074),                     # every binade, the subnormals
  1 - 2^-runif(300, 1, 53),                   # near 1, from the other side
  2^-(1070:1074), 0.5 + c(-1, 1) * 2^-53, 0.5 + c(-1, 1) * 2^-30,
  nudge(c(0.075, 0.925, exp(-25), 1 - exp(-25), 0.25, 0.5 - 1e-10))
)
log_p <- c(
  -exp(runif(600, log(1e-320), log(1e300))),  # log p of every size
  log(runif(300)),
  -runif(200, 740, 800),                       # where the asymptotic solution takes over
  -1e300, -4.9e-324, -2.2250738585072014e-308,
  nudge(c(log(0.5), log(0.075), log(0.925), -25, -756.25, -744.5))
)
p <- sort(unique(p[p > 0 & p < 1]))
log_p <- sort(unique(log_p[log_p < 0 & log_p >= -1e300]))

one_scale <- function(v, log) {
  ref <- qnorm_reference(v, log_p = log)
  hi <- asNumeric(ref)
  rem <- asNumeric((ref - mpfr(hi, ref_bits)) / mpfr(hi, ref_bits))
  rem[hi == 0] <- 0
  data.frame(v = sprintf("%a", v), log_p = as.integer(log), hi = sprintf("%a", hi),
             rem = sprintf("%.4a", rem))
}
table <- rbind(one_scale(p, FALSE), one_scale(log_p, TRUE))

out <- "tests/testthat/fixtures/qnorm-reference.csv"
con <- file(out, "w")
writeLines(c(
  "# Standard normal quantile, lower tail, of p (log_p 0) or of log p (log_p 1) at exact doubles v:",
  "# qnorm = hi * (1 + rem), from 320-bit MPFR. Made by tools/qnorm-accuracy-fixture.R; hexadecimal doubles."
), con)
write.csv(table, con, row.names = FALSE, quote = FALSE)
close(con)
cat(sprintf("wrote %d reference values to %s\n", nrow(table), out))
