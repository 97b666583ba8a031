# An exact sum of doubles in plain R, independent of the package's
# accumulator: each finite term is m * 2^p with m a whole number below 2^53
# and p >= -1074; m is cut into 24-bit pieces, each piece shifted into place
# among base-2^24 digits (whole numbers, so every step below is exact in
# doubles), the digits of the positive and of the negative terms are added
# separately (sums of up to 2^29 pieces below 2^24 stay exact), carried, and
# the difference of the two is rounded once, to nearest with ties to even.
# Special terms follow R's sum(): NA, then NaN (also for Inf + -Inf), then
# the infinity.
exact_sum_ref <- function(t) {
  t <- as.double(t)
  if (anyNA(t)) {
    if (any(is.na(t) & !is.nan(t))) return(NA_real_)
    return(NaN)
  }
  if (any(t == Inf) && any(t == -Inf)) return(NaN)
  if (any(is.infinite(t))) return(t[is.infinite(t)][1])
  t <- t[t != 0]
  if (!length(t)) return(0)
  ndig <- 93L  # 93 * 24 bits cover 2^-1074 to beyond 2^1024 times 2^29 terms
  digits_of <- function(a) {
    # a > 0: exponent p of its last place and integer mantissa m.
    e <- floor(log2(a))
    e <- e + (a >= 2^(e + 1)) - (a < 2^e)  # log2 may be off by one
    p <- pmax(e - 52, -1074)
    m <- a / 2^p
    stopifnot(all(m == floor(m)), all(m < 2^53))
    pos <- p + 1074  # >= 0
    d <- pos %/% 24
    r <- pos %% 24
    acc <- numeric(ndig + 4)
    pieces <- list(m %% 2^24, (m %/% 2^24) %% 2^24, m %/% 2^48)
    for (j in 1:3) {
      v <- pieces[[j]] * 2^r  # below 2^47
      lo <- v %% 2^24
      hi <- v %/% 2^24
      idx <- d + j  # 1-based digit of this piece
      acc <- acc + tabulate_sum(idx, lo, ndig + 4) + tabulate_sum(idx + 1L, hi, ndig + 4)
    }
    carry_digits(acc)
  }
  pos <- digits_of(t[t > 0])
  neg <- digits_of(-t[t < 0])
  s <- compare_digits(pos, neg)
  if (s == 0) return(0)
  mag <- if (s > 0) sub_digits(pos, neg) else sub_digits(neg, pos)
  s * round_digits(mag)
}

tabulate_sum <- function(idx, v, len) {
  out <- numeric(len)
  if (length(idx)) {
    agg <- rowsum(v, idx)
    out[as.integer(rownames(agg))] <- agg[, 1]
  }
  out
}

carry_digits <- function(acc) {
  for (k in seq_len(length(acc) - 1L)) {
    c <- acc[k] %/% 2^24
    acc[k] <- acc[k] - c * 2^24
    acc[k + 1L] <- acc[k + 1L] + c
  }
  acc
}

compare_digits <- function(a, b) {
  for (k in rev(seq_along(a))) if (a[k] != b[k]) return(if (a[k] > b[k]) 1 else -1)
  0
}

sub_digits <- function(a, b) carry_digits(a - b)  # a >= b; floor carries borrow

# The magnitude held in base-2^24 digits (digit 1 weighing 2^-1074),
# rounded to the nearest double, ties to even.
round_digits <- function(mag) {
  bits <- unlist(lapply(mag, function(d) as.integer(intToBits(as.integer(d)))[1:24]))
  lead <- max(which(bits == 1L)) - 1L  # bit position from 2^-1074
  ulp <- max(lead - 52L, 0L)
  mant <- sum(bits[(ulp:lead) + 1L] * 2^(0:(lead - ulp)))
  if (ulp > 0L && bits[ulp] == 1L) {
    sticky <- ulp > 1L && any(bits[seq_len(ulp - 1L)] == 1L)
    if (sticky || mant %% 2 == 1) mant <- mant + 1
  }
  mant * 2^(ulp - 1074)
}

# The class of a sum for comparing special results: NA, NaN or a number.
sum_kind <- function(s) if (is.nan(s)) "NaN" else if (is.na(s)) "NA" else "number"

exact_sum <- function(x) .Call(quorvel:::C_exact_sum, as.double(x))

# Deterministic arguments for the sums' digests, exact in every build: the
# same doubles wherever the suite runs.
sums_inputs <- function(n = 50000L) {
  i <- seq_len(n)
  x <- ((i * 7919) %% 10007 - 5003) / 397  # -12.6 to 12.6
  s <- 0.5 + (i %% 13) / 7
  list(x = x, s = s)
}

# The sums the fixture holds, by name; each a function of sums_inputs().
sums_cases <- list(
  "dnorm(x)" = function(a) sum_log_dnorm(a$x),
  "dnorm(x, 1, 2)" = function(a) sum_log_dnorm(a$x, 1, 2),
  "dnorm(x, sd = s)" = function(a) sum_log_dnorm(a$x, sd = a$s),
  "pnorm(x)" = function(a) sum_log_pnorm(a$x),
  "pnorm(x, upper)" = function(a) sum_log_pnorm(a$x, lower.tail = FALSE),
  "pnorm(x, 1, 2)" = function(a) sum_log_pnorm(a$x, 1, 2),
  "pnorm(5 x, sd = s, upper)" = function(a) sum_log_pnorm(5 * a$x, sd = a$s, lower.tail = FALSE)
)
