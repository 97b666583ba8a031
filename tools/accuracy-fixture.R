# Makes tests/testthat/fixtures/pnorm-reference.csv: reference values of the
# standard normal CDF at a few thousand doubles, computed with 256-bit MPFR
# arithmetic (package Rmpfr), so that the tests and tools/accuracy.R can
# measure the error of fast_pnorm without Rmpfr. Run once, by hand, from the
# package's top directory; the result is committed.
#
# Each x is an exact double, and Phi(x) is computed for that double itself, so
# the rounding of -x/sqrt(2) that the package does in double precision counts
# as error. Phi(x) is stored as the double nearest to it, hi, and the relative
# remainder, rem = (Phi(x) - hi) / hi, so that the reference carries more
# precision than the values it checks, also where hi is tiny. The columns are
# hexadecimal, which R reads back exactly.
#
# Usage: Rscript tools/accuracy-fixture.R
suppressPackageStartupMessages(library(Rmpfr))

set.seed(20261216)
x <- c(
  runif(1200, -37.5, -5),          # lower tail, down to where Phi is ~4.6e-308
  rnorm(1000),                     # where most data live
  runif(800, -5, 8.3),             # the rest of the range where Phi < 1
  -37.5, -5, -1, -1e-300, 0, 1e-300, 1, 5, 8.3
)
# Both sides of the edges where the package's erfc changes polynomial: |x| / sqrt(2)
# at every quarter up to 4 and at 6, 8, 12, 16 and 24, for either sign of x,
# nudged by a few units in the last place and by 1e-9.
edges <- c(seq(0.25, 4, by = 0.25), 6, 8, 12, 16, 24) * sqrt(2)
edges <- edges[edges <= 37.5]
nudge <- function(v) v * (1 + c(-1e-9, -4 * .Machine$double.eps, 0, 4 * .Machine$double.eps, 1e-9))
x <- sort(unique(c(x, unlist(lapply(c(-edges, edges[edges <= 8.3]), nudge)))))

bits <- 256
phi <- 0.5 * erfc(-mpfr(x, bits) / sqrt(mpfr(2, bits)))
hi <- asNumeric(phi)
rem <- asNumeric((phi - mpfr(hi, bits)) / mpfr(hi, bits))

out <- "tests/testthat/fixtures/pnorm-reference.csv"
con <- file(out, "w")
writeLines(c(
  "# Standard normal CDF at exact doubles x, Phi(x) = hi * (1 + rem), from 256-bit MPFR.",
  "# Made by tools/accuracy-fixture.R; hexadecimal doubles, read exactly by R."
), con)
write.csv(data.frame(x = sprintf("%a", x), hi = sprintf("%a", hi), rem = sprintf("%.4a", rem)),
          con, row.names = FALSE, quote = FALSE)
close(con)
cat(sprintf("wrote %d reference values to %s\n", length(x), out))
