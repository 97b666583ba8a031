# quorvel::fast_rnorm against stats::rnorm, qnorm(runif(n)) and, where it is
# installed, dqrng::dqrnorm (its default generator, one thread), at n = 10^6
# and n = 1000, in one R process. Prints each expression's 10% quantile and
# median per call, the ratios on the 10% quantile, and the goals met or not:
#   n = 10^6: fast_rnorm(n, n_threads = 2) >= 10x stats::rnorm(n) with AVX2,
#             >= 20x with AVX-512;
#             against dqrng::dqrnorm(n): >= 2x on 2 threads and >= 1x on one
#             with AVX2, >= 4x and >= 2x with AVX-512;
#   n = 1000: fast_rnorm(n) (its default threads, a key drawn from R's
#             generator, as users call it) >= 5x stats::rnorm(n).
#
# The calls are interleaved: each round calls every expression once, in an
# order that rotates from round to round, and times each call with
# bench::hires_time(). R's allocations on these virtual machines run in slow
# and fast phases (a fresh result of 8 MB either reuses memory or faults in
# new pages), and a shared machine has bursts of load; both then fall on all
# expressions alike, and the 10% quantile of each expression's calls is what
# it costs when neither gets in its way. The median is printed beside it.
# The timer's own cost (the same quantile of an empty expression, about a
# microsecond, a fifth of fast_rnorm(1000)) is taken off every figure. Every
# call allocates its result, garbage collections included.
#
# Usage, from the package's top directory with quorvel installed:
#   Rscript bench/rnorm.R [ROUNDS]     (default 60; n = 1000 runs 40x as many)
# dqrng is looked up with requireNamespace() and left out when missing; to
# measure against it, install it into a library of your own (R_LIBS).
suppressPackageStartupMessages({
  library(bench)
  library(quorvel)
})
source("tools/erfc-path.R")

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[1]) else 60L

# The functions are looked up once: `pkg::f` costs about a microsecond per
# evaluation, a fifth of fast_rnorm(1000).
stats_rnorm <- stats::rnorm
stats_qnorm <- stats::qnorm
stats_runif <- stats::runif
fast_rnorm <- quorvel::fast_rnorm
dq_package <- "dqrng"
have_dqrng <- requireNamespace(dq_package, quietly = TRUE)
if (have_dqrng) {
  dqrnorm <- getExportedValue(dq_package, "dqrnorm")
  getExportedValue(dq_package, "dqset.seed")(42)
}

cpu <- if (file.exists("/proc/cpuinfo")) {
  sub("^model name\\s*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
} else NA
path <- erfc_path()
avx512 <- grepl("AVX-512", path)
cat(sprintf("quorvel %s, R %s, %s\nprocessor: %s (%d CPUs); %s\n", packageVersion("quorvel"),
            getRversion(), R.version$platform, cpu, parallel::detectCores(), path))
cat(sprintf("dqrng: %s\n", if (have_dqrng) as.character(packageVersion(dq_package)) else "not installed"))
# Other jobs on the machine take the cores a second thread needs: say how busy it was.
load_average <- function() {
  if (file.exists("/proc/loadavg")) sub(" .*", "", readLines("/proc/loadavg")) else "unknown"
}
cat(sprintf("load average (1 min) before: %s\n", load_average()))

# Times each expression of `exprs` (a named list of calls) over `rounds`
# interleaved rounds; returns a matrix of seconds, one column per expression.
interleaved <- function(exprs, rounds) {
  k <- length(exprs)
  times <- matrix(NA_real_, rounds, k, dimnames = list(NULL, names(exprs)))
  env <- environment()
  for (r in seq_len(rounds)) {
    for (j in (seq_len(k) + r - 2L) %% k + 1L) {
      t0 <- bench::hires_time()
      eval(exprs[[j]], env)
      times[r, j] <- bench::hires_time() - t0
    }
  }
  times
}

one_size <- function(n, rounds) {
  exprs <- list(
    stats = bquote(stats_rnorm(.(n))),
    qnorm_runif = bquote(stats_qnorm(stats_runif(.(n)))),
    fast = bquote(fast_rnorm(.(n))),
    fast_1 = bquote(fast_rnorm(.(n), n_threads = 1)),
    fast_2 = bquote(fast_rnorm(.(n), n_threads = 2))
  )
  if (have_dqrng) exprs$dqrng <- bquote(dqrnorm(.(n)))
  exprs["timer"] <- list(NULL)  # an empty expression: NULL
  interleaved(exprs, 3L)  # warm up
  t <- interleaved(exprs, rounds)
  q10 <- apply(t, 2, function(x) unname(quantile(x, 0.1)))
  med <- apply(t, 2, median)
  keep <- names(exprs) != "timer"
  data.frame(n = n, expression = vapply(exprs[keep], function(e) deparse(e), ""),
             q10_us = 1e6 * (q10[keep] - q10[["timer"]]),
             median_us = 1e6 * (med[keep] - med[["timer"]]), row.names = names(exprs)[keep])
}

big <- one_size(1e6, rounds)
small <- one_size(1e3, 40L * rounds)
options(width = 120)
cat(sprintf("\nPer call, microseconds: 10%% quantile and median over %d interleaved rounds (n = 1000: %d)\n",
            rounds, 40L * rounds))
table <- rbind(big, small)
table$vs_stats_q10 <- c(big["stats", "q10_us"] / big$q10_us, small["stats", "q10_us"] / small$q10_us)
print(format(table, digits = 3, scientific = FALSE), row.names = FALSE)

cat(sprintf("\nGoals (%s; ratios of 10%% quantiles, medians' ratio in brackets):\n",
            if (avx512) "AVX-512" else "AVX2"))
goal <- function(what, a, b, frame, target) {
  q <- frame[b, "q10_us"] / frame[a, "q10_us"]
  m <- frame[b, "median_us"] / frame[a, "median_us"]
  cat(sprintf("  %-58s >= %2gx: %5.1fx (%4.1fx)  %s\n", what, target, q, m,
              if (q >= target) "met" else "NOT MET"))
}
goal("fast_rnorm(1e6, n_threads = 2) vs stats::rnorm(1e6)", "fast_2", "stats", big,
     if (avx512) 20 else 10)
if (have_dqrng) {
  goal("fast_rnorm(1e6, n_threads = 2) vs dqrng::dqrnorm(1e6)", "fast_2", "dqrng", big,
       if (avx512) 4 else 2)
  goal("fast_rnorm(1e6, n_threads = 1) vs dqrng::dqrnorm(1e6)", "fast_1", "dqrng", big,
       if (avx512) 2 else 1)
} else {
  cat("  against dqrng::dqrnorm: not measured (dqrng is not installed)\n")
}
goal("fast_rnorm(1000) vs stats::rnorm(1000)", "fast", "stats", small, 5)
cat(sprintf("load average (1 min) after: %s\n", load_average()))
