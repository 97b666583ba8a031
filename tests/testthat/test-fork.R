# A parallel region opened in a forked child waits for the parent's pool
# threads, which the child does not have. Each scenario runs in its own R
# process; the forked children are given a time bound and killed when they
# miss it, so a hang shows up as a missing result. The bound is far above
# the milliseconds a child needs, and the fresh process's own bound is above
# the sum of its children's.
child_seconds <- time_bound(60)
fork_prelude <- c(
  "library(parallel)",
  tasks_code,
  "f <- function(x, k) .Call(quorvel:::C_fast_pnorm, x, k)",
  "x <- c(seq(-9, 9, length.out = 20011), NA, NaN)",
  sprintf("in_children <- function(jobs, seconds = %g) {", child_seconds),
  "  pids <- as.character(vapply(jobs, `[[`, 0L, 'pid'))",
  "  got <- list()",
  "  deadline <- Sys.time() + seconds",
  "  while (!all(pids %in% names(got)) && Sys.time() < deadline) {",
  "    r <- mccollect(jobs[!pids %in% names(got)], wait = FALSE, timeout = 1)",
  "    if (!is.null(r)) got[names(r)] <- r",
  "  }",
  "  late <- setdiff(pids, names(got))",
  "  if (length(late)) tools::pskill(as.integer(late), tools::SIGKILL)",
  "  lapply(pids, function(p) got[[p]])",
  "}",
  "child_call <- function(k) list(got = f(x, k), tasks = tasks())",
  "report <- function(label, res, want) cat(label, vapply(res, function(r)",
  "  is.list(r) && identical(r$got, want) && (is.na(r$tasks) || r$tasks == 1L), NA), '\\n')"
)

test_that("calls in forked children run on one thread, say so, and the parent keeps its threads", {
  skip_on_os("windows")
  out <- run_fresh_r(c(
    fork_prelude,
    "want <- f(x, 1L)",
    "before <- thread_ids()",
    "parent_before <- identical(f(x, 2L), want)",
    "res <- in_children(list(",
    "  mcparallel(child_call(2L)),",
    "  mcparallel(list(got = quorvel::fast_pnorm(x, n_threads = 2L), tasks = tasks()))",
    "))",
    "report('CHILDREN', res, want)",
    "after <- mclapply(1:2, function(i) f(x, 3L), mc.cores = 2)",
    "cat('MCLAPPLY', vapply(after, identical, NA, want), '\\n')",
    "options(quorvel.threads = 4)",
    "defaults <- mclapply(1:2, function(i) quorvel::default_threads(), mc.cores = 2)",
    "cat('DEFAULTS', unlist(defaults), quorvel::default_threads(), '\\n')",
    "parent_after <- identical(f(x, 4L), want)",
    "cat('PARENT', parent_before, parent_after, new_threads(before), '\\n')"
  ), timeout = 300)
  expect_identical(attr(out, "status"), 0L)
  expect_identical(tagged_output(out, "CHILDREN"), c("TRUE", "TRUE"))
  expect_identical(tagged_output(out, "MCLAPPLY"), c("TRUE", "TRUE"))
  # default_threads() reports what a call does: one thread in the children.
  expect_identical(tagged_output(out, "DEFAULTS"), c("1", "1", "4"))
  parent <- tagged_output(out, "PARENT")
  expect_identical(parent[1:2], c("TRUE", "TRUE"))
  # Teams of 2 and then 4 in the parent: its pool only grew, so the count is
  # exact.
  if (isTRUE(parent[3] != "NA")) expect_identical(parent[3], "3")
})

test_that("a child whose parent never used threads also runs on one thread", {
  skip_on_os("windows")
  out <- run_fresh_r(c(
    fork_prelude,
    "want <- f(x, 1L)",
    "res <- in_children(list(mcparallel(child_call(8L))))",
    "report('CHILDREN', res, want)"
  ), timeout = 300)
  expect_identical(attr(out, "status"), 0L)
  expect_identical(tagged_output(out, "CHILDREN"), "TRUE")
})

test_that("forking after the library is unloaded is safe, and reloading guards again", {
  skip_on_os("windows")
  skip_if_not(file.exists("/proc/self/maps"))
  out <- run_fresh_r(c(
    fork_prelude,
    "mapped <- function() any(grepl('quorvel.so', readLines('/proc/self/maps'), fixed = TRUE))",
    "want <- f(x, 1L)",
    "invisible(f(x, 2L))",
    "unloadNamespace('quorvel')",
    "cat('UNMAPPED', !mapped(), '\\n')",
    "res <- in_children(list(mcparallel(40 + 2)))",
    "cat('UNLOADED', identical(res[[1]], 42), '\\n')",
    "reloaded <- identical(f(x, 2L), want)",
    "res <- in_children(list(mcparallel(child_call(2L))))",
    "report('RELOADED', res, want)",
    "cat('PARENT', reloaded, identical(f(x, 2L), want), '\\n')"
  ), timeout = 300)
  expect_identical(attr(out, "status"), 0L)
  expect_identical(tagged_output(out, "UNMAPPED"), "TRUE")
  expect_identical(tagged_output(out, "UNLOADED"), "TRUE")
  expect_identical(tagged_output(out, "RELOADED"), "TRUE")
  expect_identical(tagged_output(out, "PARENT"), c("TRUE", "TRUE"))
})
