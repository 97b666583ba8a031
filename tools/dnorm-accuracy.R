# Largest relative error of quorvel::fast_dnorm and of stats::dnorm, the
# density and its log, against the 256-bit reference values of
# tests/testthat/fixtures/dnorm-reference.csv (tools/dnorm-accuracy-fixture.R),
# and whether the goal is met: 1e-15 for the density wherever it is a normal
# double, and for the log density. The reference is the density at the double
# z = (x - mean) / sd that both functions form. Where sd is not 1 the log
# density -z^2/2 - log(sqrt(2 pi)) - log(sd) passes through 0, and no
# double log(sd) keeps a relative error there; its error is measured
# relative to the larger of |log density| and |log(sqrt(2 pi) sd)|, the size
# of the terms that cancel.
#
# Usage: Rscript tools/dnorm-accuracy.R      (from the package's top directory)
goal <- 1e-15
ref <- utils::read.csv("tests/testthat/fixtures/dnorm-reference.csv", comment.char = "#",
                       colClasses = "character")
ref[] <- lapply(ref, as.numeric)
# Repeated past 10000 elements, so that two threads share the work.
ref <- ref[rep(seq_len(nrow(ref)), 8), ]
relative_error <- function(v, hi, rem) abs((v - hi) / hi - rem)
normal <- ref$d_hi >= .Machine$double.xmin
standard <- ref$mean == 0 & ref$sd == 1
cat(sprintf("%d reference points (%d with mean 0, sd 1), |z| up to %.3g\n",
            nrow(ref) / 8, sum(standard) / 8, max(abs((ref$x - ref$mean) / ref$sd))))
cat(sprintf("%-32s %11s %11s %11s %11s\n", "largest relative error", "density",
            "(sd != 1)", "log density", "(sd != 1)"))
candidates <- list(
  "quorvel::fast_dnorm, 1 thread" = function(log) {
    quorvel::fast_dnorm(ref$x, ref$mean, ref$sd, log = log, n_threads = 1L)
  },
  "quorvel::fast_dnorm, 2 threads" = function(log) {
    quorvel::fast_dnorm(ref$x, ref$mean, ref$sd, log = log, n_threads = 2L)
  },
  "stats::dnorm" = function(log) stats::dnorm(ref$x, ref$mean, ref$sd, log = log)
)
met <- TRUE
for (name in names(candidates)) {
  d_err <- relative_error(candidates[[name]](FALSE), ref$d_hi, ref$d_rem)[normal]
  l_err <- relative_error(candidates[[name]](TRUE), ref$l_hi, ref$l_rem)
  terms <- pmax(abs(ref$l_hi), abs(log(sqrt(2 * pi) * ref$sd)))
  l_err <- (l_err * abs(ref$l_hi) / terms)[is.finite(ref$l_hi)]
  l_standard <- standard[is.finite(ref$l_hi)]
  cat(sprintf("%-32s %11.3g %11.3g %11.3g %11.3g\n", name, max(d_err[standard[normal]]),
              max(d_err[!standard[normal]]), max(l_err[l_standard]), max(l_err[!l_standard])))
  if (startsWith(name, "quorvel")) met <- met && max(d_err) <= goal && max(l_err) <= goal
}
cat(sprintf("goal (density and log density within %g relative): %s\n", goal,
            if (met) "met" else "NOT met"))
