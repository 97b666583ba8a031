# The cost of short calls of the C API and of its exact sums, against what
# a package calls today, in the same client package (tools/client), one
# thread: stored inputs (rnorm for Phi and phi, runif for the quantile of
# p, log(runif) for the quantile of log p) walked in calls of n elements,
# through the API's standard forms or through a loop over Rmath's pnorm5,
# dnorm4 and qnorm5 (one call per element), each result stored; the sums
# (sum_log_dnorm_std, sum_log_pnorm_std) against a loop adding Rmath's log terms.
# Every measure is the calling thread's processor time per call (so a
# pause for a core on a loaded machine is left out), the median over
# rounds, both sides timed in turn in each round.
#
# Prints the sweep of n = 1..64 (ns per call, each function and its Rmath
# loop), the step check t(n + 1) - t(n) <= lanes x (ns per element at
# n = 1000) + 2 ns, n = 1 against the API's scalar entry (and Rmath's
# call), the ratios at n = 16, the sums' cost per term at n = 1000
# against the array call of the same function on the same inputs, and the
# sums against the Rmath add-loop at n = 16 and 64, each goal with whether
# it is met.
#
# Usage, from the package's top directory with quorvel installed (the
# client is installed into a temporary library unless it is installed):
#   Rscript bench/capi-short.R [ROUNDS] [avx512|avx2]
# ROUNDS defaults to 5; the path is the one the installed build runs here
# (a QUORVEL_SIMD=avx2 build runs AVX2 on an AVX-512 processor), by default
# the processor's widest.
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[1]) else 5L
cpuinfo <- readLines("/proc/cpuinfo", warn = FALSE)
avx512 <- any(grepl("\\bavx512f\\b", cpuinfo))
path <- if (length(args) >= 2) args[2] else if (avx512) "avx512" else "avx2"
lanes <- c(avx512 = 8, avx2 = 4)[[path]]
model <- sub(".*:\\s*", "", grep("^model name", cpuinfo, value = TRUE)[1])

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
cat(sprintf("quorvel %s, R %s, %s\nprocessor: %s; kernel path %s (%d lanes); one thread; %d rounds\n",
            packageVersion("quorvel"), getRversion(), R.version$platform, model, path, lanes,
            rounds))

functions <- list(
  list(name = "Phi", fn = "pnorm", log = FALSE, input = "x"),
  list(name = "log Phi", fn = "pnorm", log = TRUE, input = "x"),
  list(name = "phi", fn = "dnorm", log = FALSE, input = "x"),
  list(name = "log phi", fn = "dnorm", log = TRUE, input = "x"),
  list(name = "q(p)", fn = "qnorm", log = FALSE, input = "p"),
  list(name = "q(log p)", fn = "qnorm", log = TRUE, input = "logp"),
  list(name = "sum log phi", fn = "sum_dnorm", log = TRUE, input = "x"),
  list(name = "sum log Phi", fn = "sum_pnorm", log = TRUE, input = "x")
)
set.seed(29)
pool <- 2048
inputs <- list(x = rnorm(pool), p = runif(pool), logp = log(runif(pool)))
# The inputs of calls of n elements: as many whole calls as the pool holds
# (2000 elements for n = 1000, the pool read twice).
inputs_for <- function(v, n) if (n > pool) rep_len(v, 2 * n) else v[seq_len(n * (pool %/% n))]

# One measure: ns per call of f at n, API and Rmath, 16000 calls each up
# to n = 64 (a fraction of a millisecond to 20 ms), so that a pause of the
# thread weighs little in a measure.
measure <- function(f, n) {
  x <- inputs_for(inputs[[f$input]], n)
  out <- numeric(length(x))
  calls <- length(x) / n
  reps <- max(1L, as.integer(round(16000 / calls * min(1, 64 / n))))
  # The scalar entries' loop beside them at n = 1, where the array call's
  # goal is against it.
  one <- if (n == 1 && !startsWith(f$fn, "sum")) {
    .Call(ns$C_bench_short, "one", f$fn, f$log, x, out, n, reps)
  } else {
    NA_real_
  }
  c(api = .Call(ns$C_bench_short, "api", f$fn, f$log, x, out, n, reps),
    rmath = .Call(ns$C_bench_short, "rmath", f$fn, f$log, x, out, n, reps), one = one)
}

sizes <- c(1:64, 1000)
grid <- expand.grid(n = sizes, f = seq_along(functions))
raw <- array(NA_real_, c(nrow(grid), 3, rounds))
for (r in seq_len(rounds)) {
  for (i in sample(nrow(grid))) raw[i, , r] <- measure(functions[[grid$f[i]]], grid$n[i])
}
med <- apply(raw, c(1, 2), median)
lo <- apply(raw[, 1, , drop = FALSE], 1, min)
hi <- apply(raw[, 1, , drop = FALSE], 1, max)
res <- data.frame(what = vapply(functions, `[[`, "", "name")[grid$f], n = grid$n,
                  api = med[, 1], rmath = med[, 2], one = med[, 3], api_min = lo, api_max = hi)
at <- function(what, n) res[res$what == what & res$n == n, ]

cat("\nns per call (processor time, medians over rounds): the API, then the Rmath loop\n")
short <- res[res$n <= 64, ]
wide <- reshape(short[, c("what", "n", "api", "rmath")], idvar = "n", timevar = "what",
                direction = "wide")
names(wide) <- sub("^api\\.", "", sub("^rmath\\.(.*)", "R:\\1", names(wide)))
print(format(wide, digits = 3), row.names = FALSE)

goals <- list()
goal <- function(text, met) {
  goals[[length(goals) + 1L]] <<- met
  cat(sprintf("  %-78s %s\n", text, if (isTRUE(met)) "met" else "NOT MET"))
}

cat("\nSteps: the largest t(n + 1) - t(n), n = 1..63, against lanes x (ns per element at",
    "n = 1000) + 2 ns\n")
for (f in functions) {
  t <- res$api[res$what == f$name & res$n <= 64]
  per <- at(f$name, 1000)$api / 1000
  bound <- lanes * per + 2
  d <- diff(t)
  k <- which.max(d)
  text <- sprintf("%-12s largest step %5.1f ns (n = %d -> %d); bound %4.1f ns", f$name, d[k], k,
                  k + 1, bound)
  # The step bound is the array calls' goal; the sums have their own (per
  # term, and against the Rmath loop below), so theirs are shown only.
  if (startsWith(f$name, "sum")) {
    cat(sprintf("  %-78s %s\n", text, "(shown)"))
  } else {
    goal(text, d[k] <= bound)
  }
}

cat("\nn = 1: the array call against the API's scalar entry (<= 1.5x) and Rmath's call\n")
for (f in functions[1:6]) {
  a <- at(f$name, 1)
  goal(sprintf("%-12s array %5.1f ns, scalar entry %5.1f, Rmath %5.1f: %4.2fx the entry",
               f$name, a$api, a$one, a$rmath, a$api / a$one), a$api / a$one <= 1.5)
}

cat("\nn = 16: the Rmath loop's time over the API's\n")
for (f in functions[1:6]) {
  a <- at(f$name, 16)
  need <- if (grepl("^q", f$name) && path == "avx2") 1.5 else 2
  goal(sprintf("%-12s %5.1f ns against %5.1f: %4.2fx (>= %gx)", f$name, a$api, a$rmath,
               a$rmath / a$api, need), a$rmath / a$api >= need)
}

cat("\nExact sums per term at n = 1000, against the array call of the same function\n")
pairs <- list(c("sum log phi", "log phi", if (path == "avx512") 3 else 2),
              c("sum log Phi", "log Phi", 1.3))
for (p in pairs) {
  s <- at(p[1], 1000)$api / 1000
  e <- at(p[2], 1000)$api / 1000
  goal(sprintf("%-12s %5.2f ns per term against %5.2f: %4.2fx (<= %sx)", p[1], s, e, s / e, p[3]),
       s / e <= as.numeric(p[3]))
}

cat("\nExact sums of n terms against the Rmath loop adding the same terms\n")
for (f in functions[7:8]) {
  for (n in c(16, 64)) {
    a <- at(f$name, n)
    need <- if (n == 16) 1 else 2
    goal(sprintf("%-12s n = %2d: %6.1f ns against %6.1f: %4.2fx (>= %gx)", f$name, n, a$api,
                 a$rmath, a$rmath / a$api, need), a$rmath / a$api >= need)
  }
}
cat(sprintf("\nAll goals met: %s\n", all(unlist(goals))))
