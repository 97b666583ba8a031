# Writes tests/testthat/fixtures/sums-reference.csv: the sums of
# sums_cases (tests/testthat/helper-sums.R) in hexadecimal, as this build
# gives them. Every processor path must give the same bits (the suite runs
# under each build in CI); rerun only when the kernel's terms change on
# purpose.
#
# Usage, from the package's top directory with quorvel installed:
#   Rscript tools/sums-fixture.R
suppressPackageStartupMessages(library(quorvel))
source("tests/testthat/helper-sums.R")
a <- sums_inputs()
values <- vapply(sums_cases, function(f) f(a), 0)
write.csv(data.frame(case = names(sums_cases), value = sprintf("%a", values)),
          "tests/testthat/fixtures/sums-reference.csv", row.names = FALSE)
