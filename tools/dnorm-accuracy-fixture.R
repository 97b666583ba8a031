# Makes tests/testthat/fixtures/dnorm-reference.csv: reference values of the
# normal density and its log at a few thousand (x, mean, sd), from 256-bit
# MPFR arithmetic (package Rmpfr), so that the tests and
# tools/dnorm-accuracy.R measure fast_dnorm's error without Rmpfr. Run once,
# by hand, from the package's top directory; the result is committed.
#
# The reference is taken at the double z = (x - mean) / sd that stats::dnorm
# and fast_dnorm both form, and the exact sd: the density's own error, not
# that of the division. Most rows have mean 0 and sd 1 (z is x); the others
# tiny, huge and ordinary sd, where the result is scaled far from the
# density of z. Each value is stored as the nearest double, hi, and the
# relative remainder rem = (value - hi) / hi, in hexadecimal, which R reads
# back exactly.
#
# Usage: Rscript tools/dnorm-accuracy-fixture.R
suppressPackageStartupMessages(library(Rmpfr))

set.seed(20261217)
x <- c(
  rnorm(400), runif(400, -38.6, 38.6),  # where most data live; down to the subnormals
  -exp(runif(100, log(38.6), log(1.8e154))),  # the log density out to where z^2/2 overflows
  # where the exp's reduction changes k: z^2/2 at (j + 1/2) log(2)
  sqrt(2 * (seq(0.5, 1100, by = 11) * log(2))) * (1 + 4 * .Machine$double.eps),
  0, -0, 1e-300, 4.9e-324, 1e-8, 1, 5, 37.5, -38.5, 1.89e154
)
standard <- data.frame(x = x, mean = 0, sd = 1)
n <- 100
scaled <- data.frame(
  x = c(rnorm(n, sd = 0.37), rnorm(n, sd = 3e5), rnorm(n, sd = 1e-300) + 1e-300,
        rnorm(n, 5, 1e-150)),
  mean = rep(c(0, 0, 1e-300, 5), each = n),
  sd = rep(c(0.37, 3e5, 1e-300, 1e-150), each = n)
)
cases <- rbind(standard, scaled)
z <- (cases$x - cases$mean) / cases$sd

bits <- 256
zm <- mpfr(z, bits)
sdm <- mpfr(cases$sd, bits)
log_sqrt_2pi <- log(sqrt(2 * Const("pi", bits)))
log_d <- -zm^2 / 2 - log_sqrt_2pi - log(sdm)
d <- exp(log_d)
split <- function(v) {
  hi <- asNumeric(v)
  rem <- ifelse(hi == 0 | !is.finite(hi), 0, asNumeric((v - mpfr(hi, bits)) / mpfr(hi, bits)))
  list(hi = sprintf("%a", hi), rem = sprintf("%.4a", rem))
}
ds <- split(d)
ls <- split(log_d)

out <- "tests/testthat/fixtures/dnorm-reference.csv"
con <- file(out, "w")
writeLines(c(
  "# Normal density d and its log l at (x, mean, sd), each value = hi * (1 + rem), from 256-bit MPFR,",
  "# at the double z = (x - mean) / sd. Made by tools/dnorm-accuracy-fixture.R; hexadecimal doubles."
), con)
write.csv(data.frame(x = sprintf("%a", cases$x), mean = sprintf("%a", cases$mean),
                     sd = sprintf("%a", cases$sd), d_hi = ds$hi, d_rem = ds$rem,
                     l_hi = ls$hi, l_rem = ls$rem),
          con, row.names = FALSE, quote = FALSE)
close(con)
cat(sprintf("wrote %d reference values to %s\n", nrow(cases), out))
