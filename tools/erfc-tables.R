# Writes src/erfc_tables.h: the polynomial coefficients behind the package's
# own erfc and log (src/pnorm_kernel.h, with constants in src/blocks.h). Needs
# Rmpfr; run it from the package's top directory only when the tables must
# change:
#   Rscript tools/erfc-tables.R
#
# For a >= 4 the vector erfc writes erfc(a) as exp(-a^2 + c(a)) with
# c(a) = log(erfc(a)) + a^2, a slowly varying function. c is approximated on
# 6 intervals, two per binade from 4 to 32, by polynomials of degree 13 in
# u = (a - mid) / halfwidth, accurate to 2e-15, so that a lane finds its
# interval's coefficients by a register permute instead of a memory gather.
# Each polynomial interpolates c at Chebyshev nodes, computed at 256 bits
# and rounded to double once, as monomial coefficients in u. exp is a
# polynomial of its own on the reduced range |r| <= log(2) / 2, written as
# 1 + r + r^2 q(r) so that its first two coefficients are exact.
#
# Most arguments are small, and there the exp can be skipped: for a < 4
# (|x| < 5.66) erfc(a) / 2 itself is a polynomial of degree 14 on each of 16
# intervals [k/4, (k+1)/4), accurate to 2e-16 relative.
suppressPackageStartupMessages(library(Rmpfr))
prec <- 256
degree <- 13
q_degree <- 9

intervals <- do.call(c, lapply(2:4, function(e) list(c(2^e, 1.5 * 2^e), c(1.5 * 2^e, 2^(e + 1)))))

# Chebyshev interpolant of f on [lo, hi] at d + 1 nodes, as monomial
# coefficients (constant first) in u = (a - mid) / halfwidth.
interpolate <- function(f, lo, hi, d) {
  n <- d + 1
  theta <- Const("pi", prec) * ((0:d) + 0.5) / n
  nodes <- cos(theta)
  mid <- mpfr((lo + hi) / 2, prec)
  hw <- mpfr((hi - lo) / 2, prec)
  y <- f(mid + hw * nodes)
  cheb <- do.call(c, lapply(0:d, function(j) 2 / n * sum(y * cos(j * theta))))
  cheb[1] <- cheb[1] / 2
  basis <- list(mpfr(1, prec), mpfr(c(0, 1), prec))
  for (j in seq_len(d - 1) + 1) {
    basis[[j + 1]] <- c(mpfr(0, prec), 2 * basis[[j]]) - c(basis[[j - 1]], mpfr(c(0, 0), prec))
  }
  mono <- mpfr(rep(0, n), prec)
  for (j in 0:d) {
    b <- basis[[j + 1]]
    mono[seq_along(b)] <- mono[seq_along(b)] + cheb[j + 1] * b
  }
  mono
}

c_of <- function(a) log(erfc(a)) + a * a

# Largest error of the double coefficients against f, at 1001 points.
check <- function(f, lo, hi, coef) {
  u <- seq(-1, 1, length.out = 1001)
  x <- mpfr((lo + hi) / 2, prec) + mpfr((hi - lo) / 2, prec) * mpfr(u, prec)
  p <- mpfr(rep(0, length(u)), prec)
  for (j in rev(seq_along(coef))) p <- p * mpfr(u, prec) + coef[j]
  max(abs(as.numeric(p - f(x))))
}

coefs <- matrix(0, length(intervals), degree + 1)
scale <- offset <- numeric(length(intervals))
for (i in seq_along(intervals)) {
  lo <- intervals[[i]][1]
  hi <- intervals[[i]][2]
  coefs[i, ] <- as.numeric(interpolate(c_of, lo, hi, degree))
  scale[i] <- 2 / (hi - lo)            # powers of two: u is exact
  offset[i] <- -(lo + hi) / (hi - lo)
  message(sprintf("c on [%g, %g): largest error %.2g", lo, hi, check(c_of, lo, hi, coefs[i, ])))
}

# erfc(a) / 2 on [k/4, (k+1)/4), in u = (a - mid) / halfwidth as for c; the
# first interval is fitted on [-1/4, 1/4), so that a = 0 is u = 0 and gives
# the constant term, exactly 0.5.
near_degree <- 14
near <- matrix(0, 16, near_degree + 1)
near_scale <- near_offset <- numeric(16)
for (k in 0:15) {
  lo <- if (k == 0) -0.25 else k / 4
  hi <- (k + 1) / 4
  half_erfc <- function(a) erfc(a) / 2
  near[k + 1, ] <- as.numeric(interpolate(half_erfc, lo, hi, near_degree))
  near_scale[k + 1] <- 2 / (hi - lo)
  near_offset[k + 1] <- -(lo + hi) / (hi - lo)
  # The error relative to the smallest value on the interval, at its end.
  message(sprintf("erfc / 2 on [%g, %g): largest relative error %.2g", lo, hi,
                  check(half_erfc, lo, hi, near[k + 1, ]) / asNumeric(half_erfc(mpfr(hi, prec)))))
}
stopifnot(near[1, 1] == 0.5)

# q(r) = (exp(r) - 1 - r) / r^2 on [-r_max, r_max], as coefficients in r itself.
r_max <- 0.35
q_of <- function(r) (exp(r) - 1 - r) / (r * r)
q_u <- interpolate(q_of, -r_max, r_max, q_degree)
q_coefs <- as.numeric(q_u / mpfr(r_max, prec)^(0:q_degree))
exp_check <- function(r) {
  r <- mpfr(r, prec)
  q <- mpfr(rep(0, length(r)), prec)
  for (j in rev(seq_along(q_coefs))) q <- q * r + q_coefs[j]
  max(abs(as.numeric((1 + r + r * r * q) / exp(r) - 1)))
}
message(sprintf("exp on [-%g, %g]: largest relative error %.2g", r_max, r_max,
                exp_check(seq(-r_max, r_max, length.out = 1001))))

# The log of the log-scale paths (src/pnorm_kernel.h)
# reduces its argument to 2^k (1 + f) with sqrt(1/2) <= 1 + f < sqrt(2) and
# writes log(1 + f) = 2s + s R(s^2), s = f / (2 + f), R(z) = z Q(z), where
# 2s + s R = 2 atanh(s). Q has degree 6 on 0 <= z <= s_max^2 = 0.0294; its
# error moves log(1 + f) by less than 2e-18.
log_degree <- 6
s_max <- (sqrt(mpfr(2, prec)) - 1) / (sqrt(mpfr(2, prec)) + 1)
z_max <- asNumeric(s_max^2) * (1 + 1e-6)
q_log_of <- function(z) {
  s <- sqrt(z)
  (2 * atanh(s) / s - 2) / z
}
# The interpolant in u = (z - mid) / halfwidth, rewritten as a polynomial in z.
q_log_u <- interpolate(q_log_of, 0, z_max, log_degree)
mid <- mpfr(z_max / 2, prec)
hw <- mpfr(z_max / 2, prec)
q_log_z <- q_log_u[log_degree + 1]
for (j in log_degree:1) {
  q_log_z <- c(mpfr(0, prec), q_log_z) / hw - c(q_log_z * mid / hw, mpfr(0, prec))
  q_log_z[1] <- q_log_z[1] + q_log_u[j]
}
q_log_coefs <- asNumeric(q_log_z)
local({
  z <- mpfr(seq(0, z_max, length.out = 1001)[-1], prec)
  p <- mpfr(rep(0, length(z)), prec)
  for (j in rev(seq_along(q_log_coefs))) p <- p * z + q_log_coefs[j]
  message(sprintf("log: largest error of s R(s^2) %.2g",
                  max(abs(asNumeric((p - q_log_of(z)) * z * sqrt(z))))))
})

# log(Phi) for |x| < 5.66 (a < 4) is a polynomial of its own, so that the
# log scale costs no more than Phi: on the lower side (x <= 0) of
# L(a) = log(erfc(a) / 2), on the upper side (x > 0) of U(a) = log(1 -
# erfc(a) / 2), which falls like erfc(a) and needs narrower intervals. One
# table of 16 holds both: entries 0-3 are L on [k, k + 1), entries 4-15 U on
# [k/3, (k + 1)/3), k = entry - 4. u = a * scale + offset with scale 2 or 6
# and offset -(2k + 1), so u runs over [-1, 1) and each polynomial is fitted
# in u itself; except that the first interval of each side has offset 0, u
# in [0, 2), so that a = 0 is u = 0 and gives the constant term alone:
# log(1/2) rounded once, as the log of Phi(0) = 1/2 should be.
log_near_degree <- 14
log_near <- matrix(0, 16, log_near_degree + 1)
log_near_k <- ifelse(0:15 < 4, 0:15, 0:15 - 4)
log_near_scale <- ifelse(0:15 < 4, 2, 6)
log_near_offset <- ifelse(log_near_k == 0, 0, -(2 * log_near_k + 1))
L_of <- function(a) log(erfc(a) / 2)
U_of <- function(a) log1p(-erfc(a) / 2)
# The coefficients of p(u - 1), given those of p.
shift_by_one <- function(p) {
  d <- length(p) - 1
  out <- mpfr(rep(0, d + 1), prec)
  for (j in 0:d) for (k in 0:j) {
    out[k + 1] <- out[k + 1] + p[j + 1] * choose(j, k) * (-1)^(j - k)
  }
  out
}
for (i in 0:15) {
  f <- if (i < 4) L_of else U_of
  s <- log_near_scale[i + 1]
  o <- log_near_offset[i + 1]
  in_u <- function(u) f((u - o) / s)
  u_lo <- if (o == 0) 0 else -1
  coef <- if (o == 0) {
    shifted <- shift_by_one(interpolate(function(w) in_u(w + 1), -1, 1, log_near_degree))
    # The interpolant misses f(0) by less than a unit in the last place; the
    # constant term is made f(0) itself, moving the rest as little.
    message(sprintf("  constant term moved by %.2g", asNumeric(in_u(mpfr(0, prec)) - shifted[1])))
    shifted[1] <- in_u(mpfr(0, prec))
    shifted
  } else {
    interpolate(in_u, -1, 1, log_near_degree)
  }
  log_near[i + 1, ] <- as.numeric(coef)
  # The error relative to the function, with the polynomial summed in double
  # precision as the kernel sums it.
  u <- seq(u_lo, u_lo + 2, length.out = 801)
  p <- rep(0, length(u))
  for (j in rev(seq_len(log_near_degree + 1))) p <- p * u + log_near[i + 1, j]
  exact <- in_u(mpfr(u, prec))
  message(sprintf("log Phi, %s side, a in [%.4g, %.4g): largest relative error %.2g",
                  if (i < 4) "lower" else "upper", (u_lo - o) / s, (u_lo + 2 - o) / s,
                  max(abs(asNumeric((mpfr(p, prec) - exact) / exact)))))
}
stopifnot(log_near[1, 1] == log(0.5), log_near[5, 1] == log(0.5))

# Tables of 16 entries (two AVX-512 registers), the unused ones copies of the last.
pad <- function(v) c(v, rep(v[length(v)], 16 - length(v)))
hex <- function(v) paste(sprintf("%a", v), collapse = ", ")
table_line <- function(v) sprintf("    {%s},", hex(pad(v)))
# One set of interval polynomials: k<name>Scale, k<name>Offset and
# k<name>Poly, from a matrix with a row per interval, a column per degree.
interval_tables <- function(name, scale, offset, poly) c(
  sprintf("alignas(64) static const double k%sScale[16] = {%s};", name, hex(pad(scale))),
  sprintf("alignas(64) static const double k%sOffset[16] = {%s};", name, hex(pad(offset))),
  sprintf("alignas(64) static const double k%sPoly[%d][16] = {", name, ncol(poly)),
  vapply(seq_len(ncol(poly)), function(j) table_line(poly[, j]), ""),
  "};"
)

out <- c(
  "// Generated by tools/erfc-tables.R; do not edit by hand.",
  "#ifndef QUORVEL_ERFC_TABLES_H",
  "#define QUORVEL_ERFC_TABLES_H",
  "",
  sprintf("#define QUORVEL_ERFC_DEGREE %d", degree),
  sprintf("#define QUORVEL_EXPQ_DEGREE %d", q_degree),
  "",
  "// Interval i of a: u = a * kErfcScale[i] + kErfcOffset[i] lies in [-1, 1];",
  "// kErfcPoly[j][i]: the coefficient of u^j in c(a) = log(erfc(a)) + a^2 on interval i.",
  interval_tables("Erfc", scale, offset, coefs),
  "",
  sprintf("#define QUORVEL_NEAR_DEGREE %d", near_degree),
  "",
  "// For a in [k/4, (k+1)/4): u = a * kNearScale[k] + kNearOffset[k], and",
  "// kNearPoly[j][k] is the coefficient of u^j in erfc(a) / 2.",
  interval_tables("Near", near_scale, near_offset, near),
  "",
  sprintf("#define QUORVEL_LOG_NEAR_DEGREE %d", log_near_degree),
  "",
  "// log(Phi) for a < 4: entries 0-3 of log(erfc(a) / 2) for a in [k, k + 1)",
  "// (x <= 0), entries 4-15 of log(1 - erfc(a) / 2) for a in [k/3, (k + 1)/3),",
  "// k = entry - 4 (x > 0); u = a * kLogNearScale[i] + kLogNearOffset[i] (0 at",
  "// a = 0 in entries 0 and 4), and kLogNearPoly[j][i] is the coefficient of u^j.",
  interval_tables("LogNear", log_near_scale, log_near_offset, log_near),
  "",
  "// exp(r) = 1 + r + r^2 q(r) for |r| <= 0.35; kExpQ[j]: the coefficient of r^j in q.",
  sprintf("static const double kExpQ[%d] = {%s};", q_degree + 1, hex(q_coefs)),
  "",
  sprintf("#define QUORVEL_LOGQ_DEGREE %d", log_degree),
  "",
  "// log(1 + f) = 2s + s R(s^2) with s = f / (2 + f), |s| <= 0.1716, and R(z) = z Q(z);",
  "// kLogQ[j]: the coefficient of z^j in Q.",
  sprintf("static const double kLogQ[%d] = {%s};", log_degree + 1, hex(q_log_coefs)),
  "",
  "#endif"
)
writeLines(out, "src/erfc_tables.h")
