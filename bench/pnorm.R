# stats::pnorm against quorvel::fast_pnorm on 1 and 2 threads, n = 10^3 to
# 10^7, measured side by side in one R process with bench::mark. Prints a
# table of medians and ratios, the memory allocated per call, the goals with
# their figures, and writes a plot of throughput against n (PNG).
#
# Usage, from the package's top directory with quorvel installed:
#   Rscript bench/pnorm.R [plot.png]      (default bench/pnorm-throughput.png)
#   Rscript bench/pnorm.R --calls         (only the table of calls, below)
#   Rscript bench/pnorm.R --calls --threads=1   (that table on one thread)
#
# What is timed, per n, on the same x = rnorm(n):
#   stats       stats::pnorm(x)
#   fast_1      quorvel::fast_pnorm(x, n_threads = 1)
#   fast_2      quorvel::fast_pnorm(x, n_threads = 2)
#   kernel_2    .Call(quorvel:::C_fast_pnorm, x, 2L): the compiled routine
#               alone, without the R wrapper's argument handling
#   plain_pass  x * 1: R's own arithmetic, a plain pass that reads x and
#               writes a freshly allocated result of the same length, on one
#               thread. It pays the same allocation and first touch of the
#               result as the others; kernel_2 / plain_pass shows what the
#               erfc costs on top of moving the data.
# Then every form of call that users make (mean and sd, the upper tail, the
# log scale, a probit log-likelihood) at n = 10^6 and 10^7 on 2 threads,
# each beside the same call of stats::pnorm and beside fast_pnorm(x).
# The functions are looked up once, before timing: `pkg::f` costs about a
# microsecond on every evaluation, a tenth of the whole call at n = 1000.
# Every call allocates its n-double result, so garbage collections are kept
# in the timings (filter_gc = FALSE) for all expressions alike. Timings on a
# shared machine are noisy: compare ratios from one run, not absolute times.
suppressPackageStartupMessages({
  library(bench)
  library(quorvel)
})

source("tools/erfc-path.R")

args <- commandArgs(trailingOnly = TRUE)
calls_only <- "--calls" %in% args
threads_arg <- grep("^--threads=", args, value = TRUE)
call_threads <- if (length(threads_arg)) as.integer(sub("^--threads=", "", threads_arg[1])) else 2L
args <- setdiff(args, c("--calls", threads_arg))
plot_file <- if (length(args) >= 1) args[1] else "bench/pnorm-throughput.png"
sizes <- 10^(3:7)

stats_pnorm <- stats::pnorm
fast_pnorm <- quorvel::fast_pnorm
routine <- quorvel:::C_fast_pnorm

cat(sprintf("quorvel %s, R %s, %s; erfc: %s\n", packageVersion("quorvel"),
            getRversion(), R.version$platform, erfc_path()))

if (!calls_only) {
  set.seed(42)
  # bench::mark times one expression after the other; on a shared machine a
  # burst of load would fall on whichever ran then, and each expression would
  # meet R's heap in one state only (whether a fresh result reuses memory or
  # faults in new pages changes a call's time at 1e6 by a factor of two or
  # three). So each size is measured in many short rounds, and the medians are
  # taken over the iterations of all rounds together.
  rounds <- 12
  one_size <- function(n) {
    x <- rnorm(n)
    stopifnot(isTRUE(all.equal(fast_pnorm(x, n_threads = 2L), stats_pnorm(x), tolerance = 1e-13)))
    marks <- lapply(seq_len(rounds), function(r) bench::mark(
      stats = stats_pnorm(x),
      fast_1 = fast_pnorm(x, n_threads = 1L),
      fast_2 = fast_pnorm(x, n_threads = 2L),
      kernel_2 = .Call(routine, x, 2L),
      plain_pass = x * 1,
      check = FALSE, filter_gc = FALSE, min_iterations = 3,
      min_time = if (n >= 1e7) 0.3 else 0.1
    ))
    exprs <- as.character(marks[[1]]$expression)
    times <- lapply(seq_along(exprs), function(i)
      unlist(lapply(marks, function(b) as.numeric(b$time[[i]]))))
    data.frame(n = n, expr = exprs, median_ms = 1000 * vapply(times, median, 0),
               mem_bytes = as.numeric(marks[[1]]$mem_alloc), iterations = lengths(times))
  }
  long <- do.call(rbind, lapply(sizes, one_size))

  wide <- reshape(long[, c("n", "expr", "median_ms")], idvar = "n", timevar = "expr",
                  direction = "wide")
  names(wide) <- sub("^median_ms\\.", "", names(wide))
  wide$speedup_1 <- wide$stats / wide$fast_1
  wide$speedup_2 <- wide$stats / wide$fast_2
  wide$kernel_vs_pass <- wide$kernel_2 / wide$plain_pass

  cat("\nMedian time per call (ms) and ratios, measured side by side:\n")
  options(width = 120)
  print(format(wide, digits = 3, scientific = FALSE), row.names = FALSE)

  mem <- reshape(long[, c("n", "expr", "mem_bytes")], idvar = "n", timevar = "expr",
                 direction = "wide")
  names(mem) <- sub("^mem_bytes\\.", "", names(mem))
  cat("\nMemory allocated per call (bytes; the result is 8 n):\n")
  print(mem, row.names = FALSE)

  at <- function(n) wide[wide$n == n, ]
  goals <- data.frame(
    goal = c("n = 1e7, 2 threads: >= 25x stats::pnorm",
             "n = 1e6, 2 threads: >= 20x stats::pnorm",
             "n = 1e3 (one thread by the bound): >= 10x stats::pnorm",
             "n = 1e7, kernel on 2 threads: <= 2.5x a plain pass",
             "n = 1e6, kernel on 2 threads: <= 2.5x a plain pass"),
    figure = c(at(1e7)$speedup_2, at(1e6)$speedup_2, at(1e3)$speedup_2,
               at(1e7)$kernel_vs_pass, at(1e6)$kernel_vs_pass),
    limit = c(25, 20, 10, 2.5, 2.5),
    higher_is_better = c(TRUE, TRUE, TRUE, FALSE, FALSE)
  )
  goals$met <- ifelse(goals$higher_is_better, goals$figure >= goals$limit,
                      goals$figure <= goals$limit)
  cat("\nGoals:\n")
  for (i in seq_len(nrow(goals))) {
    cat(sprintf("  %-55s %7.2fx  %s\n", goals$goal[i], goals$figure[i],
                if (goals$met[i]) "met" else "NOT MET"))
  }

  # Throughput in million elements per second, log-log.
  series <- c(stats = "stats::pnorm", fast_1 = "fast_pnorm, 1 thread",
              fast_2 = "fast_pnorm, 2 threads", plain_pass = "plain pass (x * 1)")
  colours <- c("grey40", "#1b9e77", "#d95f02", "#7570b3")
  ltys <- c(1, 1, 1, 2)
  thr <- sapply(names(series), function(s) wide$n / (wide[[s]] / 1000) / 1e6)
  grDevices::png(plot_file, width = 800, height = 520, res = 110)
  graphics::matplot(wide$n, thr, type = "b", log = "xy", pch = 16, lty = ltys, col = colours,
                    ylim = c(min(thr) / 8, max(thr) * 1.2),
                    xlab = "n (elements)", ylab = "million elements per second",
                    main = "Normal CDF throughput (median of bench::mark)", xaxt = "n")
  graphics::axis(1, at = sizes, labels = parse(text = paste0("10^", log10(sizes))))
  graphics::legend("bottom", legend = series, col = colours, lty = ltys, pch = 16, bty = "n",
                   ncol = 2)
  invisible(grDevices::dev.off())
  cat(sprintf("\nPlot written to %s\n", plot_file))
}


# Every form of call, each beside the same call of stats::pnorm, on 2 threads
# unless --threads says otherwise (the default through the option, as a
# session would set it). F stands for the function under test. Each form is
# also timed against a baseline with fast_pnorm: a single call against
# fast_pnorm(x), a log-likelihood, which ends in sum(), against
# sum(fast_pnorm(x)), the same amount of pnorm work and the same sum.
#
# The probit log-likelihood is written two ways. By outcome: the linear
# predictors of the observations with y = 1 and y = 0 kept apart (as when
# the design matrix is split once, with the data), so each call's result
# goes straight into sum(). With R's arithmetic: one vector of predictors
# and y * log Phi + (1 - y) * log(1 - Phi), where R's own passes over the
# data, (1 - y) a fresh vector among them, cost more than the two calls; it
# is shown for what it costs, and judged against no goal.
call_forms <- list(
  "fast_pnorm(x)" = quote(F(x)),
  "lower.tail = FALSE" = quote(F(x, lower.tail = FALSE)),
  "mean = mu, sd = 2" = quote(F(x, mean = mu, sd = 2)),
  "log.p = TRUE" = quote(F(x, log.p = TRUE)),
  "lower.tail = FALSE, log.p = TRUE" = quote(F(x, lower.tail = FALSE, log.p = TRUE)),
  "probit log-likelihood, by outcome" =
    quote(sum(F(x1, log.p = TRUE)) + sum(F(x0, lower.tail = FALSE, log.p = TRUE))),
  "probit log-likelihood, R arithmetic" =
    quote(sum(y * F(x, log.p = TRUE) + (1 - y) * F(x, lower.tail = FALSE, log.p = TRUE)))
)
summed <- grepl("^probit", names(call_forms))
judged <- !grepl("R arithmetic", names(call_forms))
baselines <- list("sum(fast_pnorm(x))" = quote(sum(fast_pnorm(x))))
with_function <- function(expr, f) do.call(substitute, list(expr, list(F = as.name(f))))

old <- options(quorvel.threads = call_threads)
one_call_size <- function(n) {
  set.seed(7)
  x <- rnorm(n)
  mu <- rnorm(n)
  y <- as.double(runif(n) < 0.5)
  x1 <- x[y == 1]
  x0 <- x[y == 0]
  env <- environment()
  for (form in call_forms) {
    want <- eval(with_function(form, "stats_pnorm"), env)
    got <- eval(with_function(form, "fast_pnorm"), env)
    stopifnot(!anyNA(want), isTRUE(all.equal(got, want, tolerance = 1e-12)))
  }
  exprs <- c(lapply(call_forms, with_function, "stats_pnorm"),
             lapply(call_forms, with_function, "fast_pnorm"), baselines)
  k <- length(call_forms)
  names(exprs) <- c(paste("stats", names(call_forms)), paste("fast", names(call_forms)),
                    names(baselines))
  # Short rounds of every expression in turn, as above, in a new order each
  # round. At 10^7 a call's time depends on the memory the system has to hand
  # for its result (whether its pages have been used before: a factor of
  # four on a virtual machine), which changes over seconds, so there each
  # round times each expression once, and the rounds are many.
  big <- n >= 1e7
  marks <- lapply(seq_len(if (big) 24 else 8), function(r) {
    order <- sample(length(exprs))
    b <- bench::mark(exprs = exprs[order], env = env, check = FALSE, filter_gc = FALSE,
                     min_iterations = if (big) 1 else 2, max_iterations = if (big) 1 else 10000,
                     min_time = if (big) 0 else 0.2)
    b[order(order), ]
  })
  times <- lapply(seq_along(exprs), function(i)
    unlist(lapply(marks, function(b) as.numeric(b$time[[i]]))))
  med <- 1000 * vapply(times, median, 0)
  stats_ms <- med[seq_len(k)]
  fast_ms <- med[k + seq_len(k)]
  baseline_ms <- ifelse(summed, med[2 * k + 1], med[k + 1])
  data.frame(
    call = names(call_forms), n = n,
    stats_ms = stats_ms, fast_ms = fast_ms,
    speedup = stats_ms / fast_ms,
    baseline = ifelse(summed, "sum(fast_pnorm(x))", "fast_pnorm(x)"),
    vs_baseline = fast_ms / baseline_ms,
    mem_results = as.numeric(marks[[1]]$mem_alloc[k + seq_len(k)]) / (8 * n),
    stats_mem_results = as.numeric(marks[[1]]$mem_alloc[seq_len(k)]) / (8 * n),
    iterations = lengths(times)[k + seq_len(k)]
  )
}
calls <- do.call(rbind, lapply(c(1e6, 1e7), one_call_size))
options(old)

cat("\nEvery form of call,", call_threads, "thread(s): median ms of the same call with stats::pnorm",
    "and fast_pnorm,\nspeedup = stats / fast (goal >= 10), vs_baseline = fast / its baseline",
    "at the same n (goal <= 1.5),\nmemory allocated per call in results (8 n bytes):\n")
calls$goals <- ifelse(rep(judged, 2),
                      ifelse(calls$speedup >= 10 & calls$vs_baseline <= 1.5, "met", "NOT MET"),
                      "no goal")
options(width = 200)
print(format(calls, digits = 3, scientific = FALSE), row.names = FALSE)
