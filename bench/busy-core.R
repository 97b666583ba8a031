# fast_pnorm on one thread, on two, and with its default count, on a quiet
# machine and with one core kept busy by another process, as on a laptop
# with a browser open or a shared server. The busy process is a shell loop
# (sh -c 'while :; do :; done') that this script starts before the busy rows
# and ends, by its process id, after them.
#
# Usage, from the package's top directory with quorvel installed:
#   Rscript bench/busy-core.R [--sizes=2e4,1e5,1e6,1e7] [--rounds=8]
#                             [--quiet-only | --busy-only]
#
# For each size, rounds of bench::mark over the three calls on the same x,
# in a new order each round; the medians are over the iterations of all
# rounds together, so that a burst of load or a state of R's heap (a fresh
# result on reused or on unmapped memory) falls on all three alike. Ratios
# are one thread's median over the other's, from the same run. The goals:
# with one core busy, two threads at least as fast as one at 10^5, 10^6 and
# 10^7, and at least 1.25 times as fast at 10^7. The load average before the
# run is printed: other jobs on the machine change every figure.
suppressPackageStartupMessages({
  library(bench)
  library(quorvel)
})

args <- commandArgs(trailingOnly = TRUE)
arg_value <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1]) else default
}
sizes <- as.numeric(strsplit(arg_value("sizes", "2e4,5e4,1e5,1e6,1e7"), ",")[[1]])
rounds <- as.integer(arg_value("rounds", "8"))
conditions <- c("quiet", "one core busy")
if ("--quiet-only" %in% args) conditions <- "quiet"
if ("--busy-only" %in% args) conditions <- "one core busy"

fast_pnorm <- quorvel::fast_pnorm

# The busy process's id; its output goes nowhere, so that nothing waits on it.
start_busy <- function() {
  pid <- system("sh -c 'while :; do :; done' >/dev/null 2>&1 & echo $!", intern = TRUE)
  as.integer(pid)
}
stop_busy <- function(pid) invisible(tools::pskill(pid))

one_size <- function(n, condition) {
  set.seed(1)
  x <- rnorm(n)
  marks <- lapply(seq_len(rounds), function(r) {
    exprs <- list(one = quote(fast_pnorm(x, n_threads = 1L)),
                  two = quote(fast_pnorm(x, n_threads = 2L)),
                  default = quote(fast_pnorm(x)))
    order <- sample(length(exprs))
    b <- bench::mark(exprs = exprs[order], check = FALSE, filter_gc = FALSE,
                     min_iterations = 3, min_time = if (n >= 1e7) 0.3 else 0.1)
    b[order(order), ]
  })
  med <- vapply(1:3, function(i)
    median(unlist(lapply(marks, function(b) as.numeric(b$time[[i]])))), 0)
  data.frame(condition = condition, n = n, one_ms = 1000 * med[1], two_ms = 1000 * med[2],
             default_ms = 1000 * med[3], one_over_two = med[1] / med[2],
             one_over_default = med[1] / med[3])
}

cat(sprintf("quorvel %s, default_threads() = %s, load average before: %s\n",
            packageVersion("quorvel"), default_threads(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
rows <- list()
for (condition in conditions) {
  busy <- if (condition == "quiet") NULL else start_busy()
  rows[[condition]] <- tryCatch(
    do.call(rbind, lapply(sizes, one_size, condition = condition)),
    finally = if (!is.null(busy)) stop_busy(busy)
  )
}
table <- do.call(rbind, rows)
cat("\nMedian ms per call; one_over_two > 1: two threads faster than one\n")
options(width = 120)
print(format(table, digits = 3, scientific = FALSE), row.names = FALSE)

# The goals, for two threads asked for and for the default team (which is
# one thread below 2 million elements).
busy_rows <- table[table$condition == "one core busy", ]
if (nrow(busy_rows)) {
  cat("\nGoals, one core busy:\n")
  for (n in intersect(c(1e5, 1e6, 1e7), busy_rows$n)) {
    limit <- if (n == 1e7) 1.25 else 1
    for (what in c("two", "default")) {
      ratio <- busy_rows[[paste0("one_over_", what)]][busy_rows$n == n]
      # Below 2 million elements the default team is one thread: the same
      # call as the first column, so its ratio is 1 but for noise.
      same <- what == "default" && n < 2e6
      cat(sprintf("  n = %-6g %-18s >= %.2fx 1 thread: %5.2fx  %s\n", n,
                  if (what == "two") "2 threads" else "default team", limit, ratio,
                  if (same) "(one thread: the same call)"
                  else if (ratio >= limit) "met" else "NOT MET"))
    }
  }
}
