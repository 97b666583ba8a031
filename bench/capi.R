# quorvel's C API from compiled code, against what a package calls today: a
# loop over Rmath's scalar pnorm5, dnorm4 and qnorm5, in the same client
# package (tools/client), one thread, into a buffer that the caller owns
# (nothing is allocated while timing; both write the same memory). Each
# function per element at n = 16, 1000 and 10^6, and a probit
# log-likelihood sum_i log Phi(+-eta_i) in C++ (the API turning the signed
# eta into log Phi in place and adding, or its sum_log_pnorm_std member
# without the array of terms, against pnorm5 of either tail per element),
# and the scalar entries (pnorm1, dnorm1, qnorm1) against pnorm5, dnorm4 and
# qnorm5, one call per element in the same loop.
# Each .Call repeats its work so that about 10^6 elements are done per call
# whatever n, so that the .Call itself weighs nothing even at n = 16; the
# two sides are timed in turn in many short rounds of bench::mark, and the
# medians are taken over all rounds, so that a burst of load on a shared
# machine falls on both alike. Each call also returns its thread's
# processor time, which leaves out the time the thread waited for a core
# on a loaded machine; the goals are judged on it, with the wall-clock
# ratio printed beside. Prints ns per element, the ratios and the goals
# with whether each is met.
#
# Usage, from the package's top directory with quorvel installed (the client
# is installed into a temporary library unless it is installed already):
#   Rscript bench/capi.R [ROUNDS]      (default 6)
suppressPackageStartupMessages(library(bench))
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[1]) else 6L

if (!requireNamespace("quorvelclient", quietly = TRUE)) {
  lib <- file.path(tempdir(), "client-lib")
  dir.create(lib)
  src <- file.path(tempdir(), "quorvelclient")
  dir.create(src)
  file.copy(list.files("tools/client", full.names = TRUE), src, recursive = TRUE)
  unlink(list.files(file.path(src, "src"), pattern = "\\.(o|so)$", full.names = TRUE))
  log <- system2(file.path(R.home("bin"), "R"), c("CMD", "INSTALL", "-l", shQuote(lib), shQuote(src)),
                 stdout = TRUE, stderr = TRUE)
  if (!is.null(attr(log, "status"))) stop("could not install the client:\n", paste(log, collapse = "\n"))
  .libPaths(c(lib, .libPaths()))
}
ns <- asNamespace("quorvelclient")
cpuinfo <- readLines("/proc/cpuinfo", warn = FALSE)
avx512 <- any(grepl("\\bavx512f\\b", cpuinfo))
processor <- sub("^model name\\s*:\\s*", "", grep("^model name", cpuinfo, value = TRUE)[1])
cat(sprintf("quorvel %s, R %s, %s; %s; one thread; the widest vector path here: %s\n",
            packageVersion("quorvel"), getRversion(), R.version$platform, processor,
            if (avx512) "AVX-512" else "AVX2 (no AVX-512)"))

# Medians (s) of each expression over all rounds: the wall-clock time that
# bench::mark measures, and the calling thread's processor time that each
# call returns (on a machine where other jobs keep the cores busy, a call is
# often paused for a whole time slice; processor time leaves that out).
cpu <- new.env()
time_pair <- function(exprs, rounds) {
  cpu$t <- list()
  wall <- lapply(seq_len(rounds), function(r) {
    m <- bench::mark(exprs = exprs, iterations = 5L, check = FALSE, filter_gc = FALSE,
                     memory = FALSE)
    lapply(m$time, as.numeric)
  })
  list(wall = vapply(seq_along(exprs), function(i) median(unlist(lapply(wall, `[[`, i))),
                     numeric(1)),
       cpu = vapply(names(exprs), function(e) median(unlist(cpu$t[[e]])), numeric(1)))
}
# An expression that runs call and keeps its processor time under name.
timed <- function(name, call) {
  bquote({
    s <- .(call)
    cpu$t[[.(name)]] <- c(cpu$t[[.(name)]], if (is.null(attr(s, "seconds"))) s else attr(s, "seconds"))
  })
}

functions <- list(
  list(name = "Phi", fn = "pnorm_std", log = FALSE, input = "x"),
  list(name = "log Phi", fn = "pnorm_std", log = TRUE, input = "x"),
  list(name = "phi", fn = "dnorm_std", log = FALSE, input = "x"),
  list(name = "log phi", fn = "dnorm_std", log = TRUE, input = "x"),
  list(name = "quantile of p", fn = "qnorm_std", log = FALSE, input = "p"),
  list(name = "quantile of log p", fn = "qnorm_std", log = TRUE, input = "logp")
)
sizes <- c(16, 1000, 1e6)
rows <- list()
for (n in sizes) {
  set.seed(22)
  inputs <- list(x = rnorm(n), p = runif(n), logp = log(runif(n)))
  reps <- as.integer(max(1, round(1e6 / n)))
  out <- numeric(n)
  for (f in functions) {
    x <- inputs[[f$input]]
    exprs <- list(
      rmath = timed("rmath", bquote(.Call(ns$C_bench_loop, "rmath", .(f$fn), .(f$log), x, out, .(reps)))),
      api = timed("api", bquote(.Call(ns$C_bench_loop, "api", .(f$fn), .(f$log), x, out, .(reps))))
    )
    t <- lapply(time_pair(exprs, rounds), function(v) v / (reps * n) * 1e9)
    rows[[length(rows) + 1L]] <- data.frame(
      what = f$name, n = n, rmath_ns = t$cpu[1], api_ns = t$cpu[2], ratio = t$cpu[1] / t$cpu[2],
      wall_rmath_ns = t$wall[1], wall_api_ns = t$wall[2], wall_ratio = t$wall[1] / t$wall[2])
  }
}
res <- do.call(rbind, rows)

# The probit log-likelihood, both ways, at n = 1000 and 10^6.
probit <- list()
for (n in c(1000, 1e6)) {
  set.seed(7)
  eta <- rnorm(n, sd = 1.5)
  y <- as.integer(runif(n) < pnorm(eta))
  work <- numeric(n)
  reps <- as.integer(max(1, round(1e6 / n)))
  a <- .Call(ns$C_bench_probit, "api", eta, y, work, 1L)
  b <- .Call(ns$C_bench_probit, "rmath", eta, y, work, 1L)
  c <- .Call(ns$C_bench_probit, "sum", eta, y, work, 1L)
  stopifnot(abs(a - b) <= 1e-9 * abs(b), abs(c - b) <= 1e-9 * abs(b))
  exprs <- list(
    rmath = timed("rmath", bquote(.Call(ns$C_bench_probit, "rmath", eta, y, work, .(reps)))),
    api = timed("api", bquote(.Call(ns$C_bench_probit, "api", eta, y, work, .(reps)))),
    sum = timed("sum", bquote(.Call(ns$C_bench_probit, "sum", eta, y, work, .(reps))))
  )
  t <- lapply(time_pair(exprs, rounds), function(v) v / (reps * n) * 1e9)
  probit[[length(probit) + 1L]] <- data.frame(
    n = n, rmath_ns = t$cpu[1], api_ns = t$cpu[2], ratio = t$cpu[1] / t$cpu[2],
    sum_ns = t$cpu[3], sum_ratio = t$cpu[1] / t$cpu[3],
    wall_rmath_ns = t$wall[1], wall_api_ns = t$wall[2], wall_ratio = t$wall[1] / t$wall[2],
    wall_sum_ns = t$wall[3], wall_sum_ratio = t$wall[1] / t$wall[3])
}
probit <- do.call(rbind, probit)

cat("\nPer element, one thread (ns; medians over", rounds, "rounds of 5 calls each;",
    "processor time, then wall-clock time from bench::mark):\n")
print(format(res, digits = 3), row.names = FALSE)
cat("\nProbit log-likelihood sum(log Phi(+-eta)) in C++, per element (ns; api: pnorm_std",
    "in place and a loop adding; sum: sum_log_pnorm_std, exact, no array of terms):\n")
print(format(probit, digits = 3), row.names = FALSE)

goal <- function(what, n) {
  quantile <- grepl("quantile", what)
  if (n == 16) return(2)
  if (n == 1000) return(6)
  if (quantile) if (avx512) 10 else 6 else if (avx512) 20 else 10
}
res$goal <- mapply(goal, res$what, res$n)
res$met <- res$ratio >= res$goal
cat("\nGoals (the API's speed-up over the Rmath loop, processor time; wall-clock beside):\n")
for (i in seq_len(nrow(res))) {
  cat(sprintf("  %-18s n = %-7s >= %2gx: %5.1fx  %-7s (wall-clock %4.1fx)\n", res$what[i],
              format(res$n[i], scientific = FALSE), res$goal[i], res$ratio[i],
              if (res$met[i]) "met" else "NOT MET", res$wall_ratio[i]))
}
cat(sprintf("All goals met: %s\n", all(res$met)))

# The scalar entries (pnorm1, dnorm1, qnorm1, mean 0 and sd 1) against
# Rmath's pnorm5, dnorm4 and qnorm5, one call per element in the same loop
# (C_bench_scalar), over stored inputs (rnorm for Phi and the density, runif
# for p, log(runif) for log p) in the first-level cache, each result stored.
# Goals, per call: Phi and log Phi at most half of pnorm5's time, the
# density and the quantile at most dnorm4's and qnorm5's.
n <- 1000
set.seed(23)
inputs <- list(x = rnorm(n), p = runif(n), logp = log(runif(n)))
reps <- as.integer(1e6 / n)
out <- numeric(n)
scalar <- list()
for (f in functions) {
  x <- inputs[[f$input]]
  exprs <- list(
    rmath = timed("rmath", bquote(.Call(ns$C_bench_scalar, "rmath", .(f$fn), .(f$log), x, out, .(reps)))),
    api = timed("api", bquote(.Call(ns$C_bench_scalar, "api", .(f$fn), .(f$log), x, out, .(reps))))
  )
  t <- lapply(time_pair(exprs, rounds), function(v) v / (reps * n) * 1e9)
  scalar[[length(scalar) + 1L]] <- data.frame(
    what = f$name, rmath_ns = t$cpu[1], api_ns = t$cpu[2], api_over_rmath = t$cpu[2] / t$cpu[1],
    goal = if (grepl("Phi", f$name)) 0.5 else 1.0,
    wall_api_over_rmath = t$wall[2] / t$wall[1])
}
scalar <- do.call(rbind, scalar)
scalar$met <- scalar$api_over_rmath <= scalar$goal
cat("\nScalar entries, one call per element (ns per call, processor time; Rmath: pnorm5,",
    "dnorm4, qnorm5):\n")
print(format(scalar, digits = 3), row.names = FALSE)
for (i in seq_len(nrow(scalar))) {
  cat(sprintf("  %-18s scalar entry <= %.1fx Rmath: %4.2fx  %s\n", scalar$what[i], scalar$goal[i],
              scalar$api_over_rmath[i], if (scalar$met[i]) "met" else "NOT MET"))
}
cat(sprintf("All scalar goals met: %s\n", all(scalar$met)))
