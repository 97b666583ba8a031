# What the default thread count costs.
#
# 1. Working it out: parallelly's availableCores() (loading the namespace,
#    the first call, later calls), each first measured in a fresh process.
# 2. default_threads() per call, the price that every fast_pnorm(x) without
#    n_threads pays, against the earlier version (the option, else a cached
#    count of logical processors; copied below) and against what checking an
#    environment variable on every call would add. Rounds of all cases in
#    turn, medians over the rounds: on a busy machine the differences and
#    ratios are what counts, not the absolute times.
#
# Usage: Rscript bench/default-threads.R
library(quorvel)

fresh <- function(code) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                 stdout = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  as.numeric(strsplit(out[length(out)], " ")[[1]])
}
first <- replicate(5, fresh(paste(
  "t0 <- proc.time()[[3]]; loadNamespace('parallelly'); t1 <- proc.time()[[3]];",
  "parallelly::availableCores(); t2 <- proc.time()[[3]];",
  "quorvel::default_threads(); t3 <- proc.time()[[3]];",
  "cat(1000 * c(t1 - t0, t2 - t1, t3 - t2))"
)))
cat("parallelly, fresh process, median of 5 (ms):\n")
cat(sprintf("  loadNamespace %.0f, first availableCores() %.0f, then default_threads() %.1f\n",
            median(first[1, ]), median(first[2, ]), median(first[3, ])))
again <- bench::mark(parallelly::availableCores(), min_iterations = 200)
cat(sprintf("  availableCores() again: median %.0f us\n\n", as.numeric(again$median) * 1e6))

# The version before, byte-compiled and in the package's namespace like the
# package's own code.
before <- local({
  cache <- new.env(parent = emptyenv())
  cpu_count <- function() {
    if (is.null(cache$n)) {
      n <- parallel::detectCores(logical = TRUE)
      cache$n <- if (is.na(n) || n < 1L) 1L else as.integer(n)
    }
    cache$n
  }
  f <- function() {
    n <- getOption("quorvel.threads")
    if (is.null(n)) return(cpu_count())
    checked_threads(n, from_option = TRUE)
  }
  environment(f) <- list2env(list(cpu_count = compiler::cmpfun(cpu_count)),
                             parent = asNamespace("quorvel"))
  compiler::cmpfun(f)
})
after <- quorvel::default_threads
with_getenv <- compiler::cmpfun(function() {
  Sys.getenv("QUORVEL_NUM_THREADS")
  after()
})
invisible(before()); invisible(after())

cases <- list(
  unset = list(),
  option_set = list(quorvel.threads = 2L),
  mc.cores_set = list(mc.cores = 2L)
)
for (label in names(cases)) {
  old <- options(cases[[label]])
  invisible(after())
  rounds <- replicate(9, {
    res <- bench::mark(before = before(), after = after(), after_plus_getenv = with_getenv(),
                       min_iterations = 20000, check = FALSE, filter_gc = TRUE)
    as.numeric(res$median) * 1e9
  })
  options(old)
  med <- apply(rounds, 1, median)
  cat(sprintf("default_threads(), options %s: median ns per call (bench::mark, 9 rounds)\n",
              label))
  cat(sprintf("  before %.0f   after %.0f   after + Sys.getenv() %.0f   after/before %.2f\n",
              med[1], med[2], med[3], med[2] / med[1]))
}
