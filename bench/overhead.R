# What a short call costs: every form of call of fast_pnorm(), fast_dnorm()
# and fast_qnorm() against the same stats call at n = 1 and n = 1000 (mu a
# mean per element, p uniform, lp = log(p)), with R's
# own plain pass x * 1 (which allocates and writes a result of the same
# length, nothing else) and a bare .Call of the general routine alongside,
# and what each call allocates. Goals: at n = 1000 at least 12x the stats
# call, at n = 1 at most 1.5x its time. Everything is measured side by side
# in rounds, in a new order each round, so that the ratios hold on a busy
# machine; compare ratios, not absolute times.
#
# At n = 1000 a call's floor is the allocation of its result (x * 1 shows
# it): R takes a vector of 8000 bytes from malloc, and on a machine whose
# fresh pages are slow to map that costs more than the thousand densities.
#
# Usage: Rscript bench/overhead.R [rounds]
suppressPackageStartupMessages({
  library(bench)
  library(quorvel)
})
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[1]) else 9L
stats_pnorm <- stats::pnorm
stats_dnorm <- stats::dnorm
stats_qnorm <- stats::qnorm
fast_pnorm <- quorvel::fast_pnorm
fast_dnorm <- quorvel::fast_dnorm
fast_qnorm <- quorvel::fast_qnorm
full <- quorvel:::C_fast_pnorm_full

# Allocations of one call, as Rprofmem records them (needs R built with
# memory profiling); the first calls load what they need.
allocations <- function(expr, env) {
  eval(expr, env); eval(expr, env)
  file <- tempfile()
  on.exit(unlink(file))
  utils::Rprofmem(file, threshold = 0)
  eval(expr, env)
  utils::Rprofmem(NULL)
  rec <- readLines(file)
  rec <- rec[!grepl("new page", rec)]
  sum(as.numeric(sub(" *:.*", "", rec)))
}

# Each form as a pair: the stats call and ours.
forms <- list(
  "pnorm(x)" = quote(P(x)),
  "pnorm(x, n_threads = 2)" = quote(P(x, n_threads = 2L)),
  "pnorm(x, lower.tail = FALSE)" = quote(P(x, lower.tail = FALSE)),
  "pnorm(x, log.p = TRUE)" = quote(P(x, log.p = TRUE)),
  "pnorm(x, FALSE, TRUE)" = quote(P(x, lower.tail = FALSE, log.p = TRUE)),
  "pnorm(x, mean = mu, sd = 2)" = quote(P(x, mean = mu, sd = 2)),
  "dnorm(x)" = quote(D(x)),
  "dnorm(x, n_threads = 2)" = quote(D(x, n_threads = 2L)),
  "dnorm(x, log = TRUE)" = quote(D(x, log = TRUE)),
  "dnorm(x, mean = mu, sd = 2)" = quote(D(x, mean = mu, sd = 2)),
  "qnorm(p)" = quote(Q(p)),
  "qnorm(p, lower.tail = FALSE)" = quote(Q(p, lower.tail = FALSE)),
  "qnorm(lp, log.p = TRUE)" = quote(Q(lp, log.p = TRUE)),
  "qnorm(p, mean = mu, sd = 2)" = quote(Q(p, mean = mu, sd = 2))
)
as_call <- function(form, fast) {
  f <- if (fast) list(P = quote(fast_pnorm), D = quote(fast_dnorm), Q = quote(fast_qnorm)) else
    list(P = quote(stats_pnorm), D = quote(stats_dnorm), Q = quote(stats_qnorm))
  # stats has no n_threads
  if (!fast) form$n_threads <- NULL
  do.call(substitute, list(form, f))
}
stats_exprs <- lapply(forms, as_call, fast = FALSE)
fast_exprs <- lapply(forms, as_call, fast = TRUE)
extra <- list(plain_pass = quote(x * 1), bare_call = quote(.Call(full, x, 0, 1, TRUE, FALSE, 1L)))

met <- TRUE
for (n in c(1L, 1000L)) {
  set.seed(1)
  x <- rnorm(n)
  mu <- rnorm(n)
  p <- runif(n)
  lp <- log(p)
  env <- environment()
  exprs <- c(stats_exprs, fast_exprs, extra)
  for (e in exprs) for (i in 1:500) eval(e, env)
  times <- replicate(rounds, {
    order <- sample(length(exprs))
    b <- bench::mark(exprs = exprs[order], env = env, min_iterations = 2000, check = FALSE,
                     filter_gc = FALSE)
    as.numeric(b$median)[order(order)] * 1e6
  })
  med <- apply(times, 1, median)
  k <- length(forms)
  ratio <- med[seq_len(k)] / med[k + seq_len(k)]
  ratio_range <- apply(times[seq_len(k), , drop = FALSE] / times[k + seq_len(k), , drop = FALSE],
                       1, range)
  bytes <- if (capabilities("profmem")) {
    vapply(fast_exprs, allocations, 0, env = env)
  } else {
    rep(NA_real_, k)
  }
  goal_ok <- if (n == 1L) med[k + seq_len(k)] / med[seq_len(k)] <= 1.5 else ratio >= 12
  met <- met && all(goal_ok)
  cat(sprintf("\nn = %d: median us per call over %d rounds; stats / fast (range over rounds); bytes per call\n",
              n, rounds))
  cat(sprintf("  %-30s %9s %9s %8s %15s %7s  %s\n", "call", "stats", "fast", "ratio", "range", "bytes",
              if (n == 1L) "goal fast <= 1.5 stats" else "goal >= 12x"))
  for (i in seq_len(k)) {
    cat(sprintf("  %-30s %9.2f %9.2f %7.2fx %6.2f-%6.2fx %7.0f  %s\n", names(forms)[i], med[i],
                med[k + i], ratio[i], ratio_range[1, i], ratio_range[2, i], bytes[i],
                if (goal_ok[i]) "met" else "NOT MET"))
  }
  cat(sprintf("  %-30s %9s %9.2f\n", "x * 1 (plain pass)", "", med[2 * k + 1]))
  cat(sprintf("  %-30s %9s %9.2f\n", "bare .Call, upper tail", "", med[2 * k + 2]))
}
cat(sprintf("\ngoals: %s\n", if (met) "all met" else "NOT all met"))
