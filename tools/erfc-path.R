# erfc_path(): which copy of the package's kernel quorvel runs in this R
# process, for the reports of tools/accuracy.R and bench/pnorm.R (source it
# from the package's top directory, with quorvel loaded): the widest of
# AVX-512, AVX2 (with FMA) and the portable scalar form that both the build's
# cap (QUORVEL_SIMD, written into the shared library) and the processor
# allow. Every copy gives the same bits.
erfc_path <- function() {
  so <- system.file("libs", paste0("quorvel", .Platform$dynlib.ext), package = "quorvel")
  bytes <- readBin(so, "raw", file.size(so))
  cap <- 4L
  for (k in c(1L, 3L)) {
    if (length(grepRaw(sprintf("at most path %d ", k), bytes, fixed = TRUE))) cap <- k
  }
  flags <- if (file.exists("/proc/cpuinfo")) {
    strsplit(grep("^flags", readLines("/proc/cpuinfo"), value = TRUE)[1], "[ \t:]+")[[1]]
  } else character()
  arm <- grepl("aarch64|arm64", R.version$arch)
  path <- if (cap >= 4L && "avx512f" %in% flags) "AVX-512"
    else if (cap >= 3L && all(c("avx2", "fma") %in% flags)) "AVX2 with FMA"
    else if (arm && cap >= 3L) "NEON"
    else if ("fma" %in% flags) "scalar, with the fma instruction"
    else "scalar"
  sprintf("the package's own kernel, %s copy", path)
}
