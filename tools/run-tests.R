# Runs the test suite against the installed package and prints one line,
# "COUNTS <passed> <failed> <skipped> <label>", counting test blocks. A block
# fails when any of its expectations fails or it errors.
#
# Usage (from the package root, or from any copy of it with tests/testthat):
#   Rscript tools/run-tests.R [label] [--kernel-only]
#
# testthat (and anything else in DESCRIPTION's Suggests) is installed first
# if it is missing (tools/install-deps.R --tests), or the run stops saying
# what is missing.
#
# --kernel-only runs only the files whose results depend on the copy of the
# kernel that the build runs (its values, accuracy, bits over threads and
# chunks, special values through the general routine, the build setting),
# for builds that differ from the default build in QUORVEL_SIMD alone. CI
# runs the whole suite against the default build, and tools/kernel-bits.sh
# proves that every copy gives the default copy's bits on fixed inputs with
# the special values among them; what the files below test (argument
# handling, recycling, attributes, warnings and errors of the drop-ins, the
# thread count's default, forks, the bound on threads, registration, long
# calls in slices and their interrupt) is the same code in every such build.
# New test files run in every build unless they are named here. The random
# normals' own files are among them: their arguments and seeding are R code,
# and the stream's bits on each copy are guarded by the core's fixture
# (test-rnorm-core.R, run in every build) and tools/kernel-bits.sh, so the
# statistical battery, tens of seconds of the same bits, runs once.
not_kernel <- c("dropin", "dnorm", "qnorm", "default-threads", "fork", "thread-bound",
                "registration", "routine", "long-calls", "rnorm", "rnorm-quality")

args <- commandArgs(trailingOnly = TRUE)
kernel_only <- "--kernel-only" %in% args
label <- setdiff(args, "--kernel-only")[1]
# The tests that CRAN's machines skip (skip_on_cran(): several GB of memory)
# run here.
Sys.setenv(NOT_CRAN = "true")
if (is.na(label)) label <- "tests"

if (!dir.exists("tests/testthat")) {
  stop("run this from the package's top directory (no tests/testthat here)", call. = FALSE)
}
if (!requireNamespace("quorvel", quietly = TRUE)) {
  stop("quorvel is not installed in ", paste(.libPaths(), collapse = ", "),
       ": install it first (R CMD INSTALL ., with R_LIBS naming your library)", call. = FALSE)
}
if (!requireNamespace("testthat", quietly = TRUE)) {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  deps <- file.path(dirname(script), "install-deps.R")
  message("testthat is not installed; installing what the tests need (", deps, " --tests)")
  status <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(deps), "--tests"))
  if (status != 0 || !requireNamespace("testthat", quietly = TRUE)) {
    stop("the tests need testthat, which could not be installed (see above)", call. = FALSE)
  }
}

res <- testthat::test_dir(
  "tests/testthat", package = "quorvel", load_package = "installed",
  reporter = testthat::SummaryReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE,
  filter = if (kernel_only) paste0("^(", paste(not_kernel, collapse = "|"), ")$"),
  invert = kernel_only
)
df <- as.data.frame(res)
failed <- df$failed > 0 | df$error
skipped <- df$skipped & !failed
cat(sprintf("COUNTS %d %d %d %s\n", sum(!failed & !skipped), sum(failed), sum(skipped), label))
