# Largest relative error of quorvel::fast_pnorm and of stats::pnorm, found by
# a dense search: in each range, millions of points (uniform, and for the
# far lower tail uniform in log |x|) and, around every edge where the kernel
# changes polynomial or formula, every double within 64 ulp and a sweep out
# to 1e-6 relative. Reference values in quadruple precision come from
# tools/accuracy-reference.c (gcc's libquadmath), checked here against the
# 256-bit fixtures in tests/testthat/fixtures.
#
# Usage: Rscript tools/accuracy.R [--points=3e6]    (from the package's top
# directory, with quorvel installed; about a minute per million points on
# one core)
#
# The upper tail computes Phi(-z) with z negated exactly, the same bits as
# the lower tail at -x, so it has the same figures; it is checked on the
# fixtures. Each figure is the same on every processor, since every copy of
# the kernel computes the same bits, and whatever the number of threads.
args <- commandArgs(trailingOnly = TRUE)
points_arg <- grep("^--points=", args, value = TRUE)
points <- if (length(points_arg)) as.numeric(sub("^--points=", "", points_arg[1])) else 3e6

reference_lib <- local({
  dir <- tempfile("quorvel-accuracy")
  dir.create(dir)
  file.copy("tools/accuracy-reference.c", dir)
  old <- setwd(dir)
  Sys.setenv(PKG_LIBS = "-lquadmath")
  status <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "accuracy-reference.c"),
                    stdout = FALSE, stderr = FALSE)
  setwd(old)
  if (status != 0) stop("could not build tools/accuracy-reference.c (needs gcc's libquadmath)")
  file.path(dir, paste0("accuracy-reference", .Platform$dynlib.ext))
})
dyn.load(reference_lib)
reference <- function(x, log_p) {
  r <- .C("quad_pnorm", as.double(x), length(x), as.integer(log_p),
          hi = double(length(x)), rem = double(length(x)))
  list(hi = r$hi, rem = r$rem)
}
# |p - ref| / |ref| with ref = hi * (1 + rem); p - hi is exact when p is
# close to hi, so the error is not lost to the rounding of the reference.
relative_error <- function(p, ref) abs((p - ref$hi) / ref$hi - ref$rem)

# The quad values against the 256-bit fixtures, at the fixtures' points. The
# fixtures keep the remainder to 16 bits, so they agree to about 4e-22.
read_fixture <- function(file) {
  ref <- utils::read.csv(file.path("tests/testthat/fixtures", file), comment.char = "#",
                         colClasses = "character")
  data.frame(x = as.numeric(ref$x), hi = as.numeric(ref$hi), rem = as.numeric(ref$rem))
}
for (f in c("pnorm-reference.csv", "log-pnorm-reference.csv")) {
  fix <- read_fixture(f)
  quad <- reference(fix$x, log_p = f != "pnorm-reference.csv")
  gap <- abs((quad$hi - fix$hi) / fix$hi + quad$rem - fix$rem)
  gap <- gap[fix$hi != 0]
  cat(sprintf("quad reference against %s: largest relative gap %.2g (%d points)\n", f,
              max(gap), length(gap)))
  stopifnot(max(gap) < 1e-20)
}

# Where the kernel changes polynomial or formula, as |x| / sqrt(2) = a: every
# quarter below 4 (Phi, and log Phi's lower side, whose intervals are whole
# numbers); every third below 4 (log Phi's upper side); 4, 6, 8, 12, 16, 24
# (the tail's intervals, two per binade), 26 (the log's asymptotic series)
# and 28 (the end of the table); and where the upper side's log changes its
# reduction, Phi(-x) = 1 - sqrt(1/2).
edge_a <- sort(unique(c(seq(0.25, 4, by = 0.25), (1:11) / 3, 6, 8, 12, 16, 24, 26, 28)))
edges <- c(edge_a * sqrt(2), -stats::qnorm(1 - sqrt(0.5)))
edges <- c(-edges, edges)
near_edges <- function(lo, hi) {
  e <- edges[edges >= lo & edges <= hi]
  ulps <- outer(abs(e) * .Machine$double.eps / 2, -64:64)
  sweep_rel <- outer(abs(e), c(-1, 1) %o% 10^seq(-15, -6, by = 0.01))
  x <- c(e + ulps, e + c(sweep_rel))
  x[x >= lo & x <= hi]
}

# The error of fast_pnorm and of stats::pnorm at each x where the reference
# is not 0.
errors <- function(x, r) {
  ref <- reference(x, r$log)
  keep <- ref$hi != 0
  x <- x[keep]
  ref <- list(hi = ref$hi[keep], rem = ref$rem[keep])
  fast <- quorvel::fast_pnorm(x, log.p = r$log, n_threads = 2L)
  stats <- stats::pnorm(x, log.p = r$log)
  list(x = x, fast = relative_error(fast, ref), stats = relative_error(stats, ref),
       apart = ifelse(stats == 0, 0, abs((fast - stats) / stats)))
}
refine_points <- max(1000, points %/% 1000)

set.seed(20261217)
ranges <- list(
  list(name = "Phi, -5 <= x <= 0", lo = -5, hi = 0, log = FALSE),
  list(name = "Phi, 0 < x <= 8.3", lo = 1e-300, hi = 8.3, log = FALSE),
  list(name = "Phi, -37.5 <= x < -5", lo = -37.5, hi = -5 - 1e-15, log = FALSE),
  list(name = "log Phi, -5 <= x <= 0", lo = -5, hi = 0, log = TRUE),
  list(name = "log Phi, -37.5 <= x < -5", lo = -37.5, hi = -5 - 1e-15, log = TRUE),
  list(name = "log Phi, -1e150 <= x < -37.5", lo = -1e150, hi = -37.5 - 1e-14, log = TRUE,
       logscale = TRUE),
  list(name = "log Phi, 0 < x <= 5", lo = 1e-300, hi = 5, log = TRUE),
  list(name = "log Phi, 5 < x <= 37.5", lo = 5 + 1e-15, hi = 37.5, log = TRUE)
)
worst <- function(err, x) {
  i <- which.max(err)
  sprintf("%8.3g at x = %-10.5g", err[i], x[i])
}
cat(sprintf("\n%d points per range and every edge; quorvel %s on %d thread(s)\n", points,
            packageVersion("quorvel"), 2L))
source("tools/erfc-path.R")
cat(sprintf("quorvel uses %s\n\n", erfc_path()))
cat("Largest relative error against the reference of fast_pnorm and of stats::pnorm,\n",
    "and largest relative difference between the two (what a user comparing them sees):\n\n",
    sep = "")
cat(sprintf("%-29s %8s %27s %27s %27s\n", "range", "points", "fast_pnorm error",
            "stats::pnorm error", "fast_pnorm vs stats::pnorm"))
for (r in ranges) {
  x <- if (isTRUE(r$logscale)) {
    -exp(runif(points, log(-r$hi), log(-r$lo)))
  } else {
    c(runif(points, r$lo, r$hi), seq(r$lo, r$hi, length.out = points %/% 10))
  }
  x <- c(x, r$lo, r$hi, near_edges(r$lo, r$hi))
  first <- errors(x, r)
  # Then around the worst points of each function: the error is a smooth
  # envelope times the luck of a few roundings, so the largest lie near the
  # worst points found, where every double of a short run and a dense sweep
  # out to 0.2% are tried.
  second <- lapply(c("fast", "stats", "apart"), function(f) {
    top <- first$x[order(first[[f]], decreasing = TRUE)[seq_len(min(200, length(first$x)))]]
    near <- c(outer(top, 1 + seq(-2e-3, 2e-3, length.out = refine_points)),
              outer(top, 1 + (-500:500) * .Machine$double.eps / 2, "*"))
    errors(near[near >= r$lo & near <= r$hi], r)
  })
  all <- Map(c, first, second[[1]], second[[2]], second[[3]])
  cat(sprintf("%-29s %8d %27s %27s %27s\n", r$name, length(all$x), worst(all$fast, all$x),
              worst(all$stats, all$x), worst(all$apart, all$x)))
}

# The upper tail at -x is the lower tail at x, bit for bit; on the fixtures.
fix <- read_fixture("log-pnorm-reference.csv")
same <- identical(quorvel::fast_pnorm(-fix$x, lower.tail = FALSE, log.p = TRUE),
                  quorvel::fast_pnorm(fix$x, log.p = TRUE))
cat(sprintf("\nupper tail at -x identical to the lower tail at x: %s\n", same))
stopifnot(same)
