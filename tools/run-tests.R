# Runs the test suite against the installed package and prints one line,
# "COUNTS <passed> <failed> <skipped>", counting test blocks. A block fails
# when any of its expectations fails or it errors.
#
# Usage: Rscript tools/run-tests.R [label]
label <- commandArgs(trailingOnly = TRUE)[1]
# The tests that CRAN's machines skip (skip_on_cran(): several GB of memory)
# run here.
Sys.setenv(NOT_CRAN = "true")
if (is.na(label)) label <- "tests"
res <- testthat::test_dir(
  "tests/testthat", package = "quorvel", load_package = "installed",
  reporter = testthat::SummaryReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
df <- as.data.frame(res)
failed <- df$failed > 0 | df$error
skipped <- df$skipped & !failed
cat(sprintf("COUNTS %d %d %d %s\n", sum(!failed & !skipped), sum(failed), sum(skipped), label))
