# erfc_path(): which erfc quorvel runs in this R process, for the reports of
# tools/accuracy.R and bench/pnorm.R (source it from the package's top
# directory, with quorvel loaded). The vector paths link libmvec; on a
# processor with AVX-512 they use the package's own vector erfc, unless a
# build setting capped the width.
erfc_path <- function() {
  has <- function(file, pattern) {
    file.exists(file) && any(grepl(pattern, readLines(file, warn = FALSE)))
  }
  if (!has("/proc/self/maps", "libmvec")) return("scalar erfc")
  if (has("/proc/cpuinfo", "\\<avx512f\\>")) "the package's own AVX-512 vector erfc"
  else "glibc's vector erfc (libmvec)"
}
