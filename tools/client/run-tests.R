# Runs the client's checks against the installed quorvel and quorvelclient
# and prints one line, "COUNTS <passed> <failed> <skipped> <label>", counting
# test blocks, as tools/run-tests.R does for the package's own suite.
#
# Usage (from quorvel's root): Rscript tools/client/run-tests.R [label]
label <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(label)) label <- "client"
res <- testthat::test_dir(
  "tools/client/tests/testthat", package = "quorvelclient", load_package = "installed",
  reporter = testthat::SummaryReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
df <- as.data.frame(res)
failed <- df$failed > 0 | df$error
skipped <- df$skipped & !failed
cat(sprintf("COUNTS %d %d %d %s\n", sum(!failed & !skipped), sum(failed), sum(skipped), label))
