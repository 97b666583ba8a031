# Calls of quorvel's C API described as data (the client's read_calls()),
# run through the client and compared with the R function of the same name.
ns <- asNamespace("quorvelclient")

# Bit patterns, so that NA, NaN and NaN payloads are told apart.
bits <- function(x) writeBin(as.double(x), raw(), endian = "little")

double_from_hex <- function(hex) {
  bytes <- as.raw(strtoi(substring(hex, seq(1, 15, 2), seq(2, 16, 2)), 16L))
  readBin(rev(bytes), "double", n = 1L, endian = "little")
}

# Under valgrind (tools/client-check.sh --valgrind), which runs some fifty
# times slower, the long arrays' calls are thinned out; every form still
# runs on the short table.
thin <- if (nzchar(Sys.getenv("QUORVEL_CLIENT_VALGRIND"))) 6L else 1L

sub <- 2^-1074
payload_nan <- double_from_hex("7ff8000000000123")
xmax <- .Machine$double.xmax

set.seed(22)
# Inputs of Phi and the density: NA, NaN (with a payload too), +-Inf, zeros,
# subnormals, both tails out to where the results underflow and beyond.
x_table <- c(NA, NaN, payload_nan, Inf, -Inf, 0, -0, sub, -sub, 2^-1022, -2^-1022, 1e-300,
             0.5, -0.5, 1, -1, 1.96, -1.96, 5, -5, 8.3, -8.3, 37.5, -37.5, 40, -40, 1e10,
             -1e10, 1e155, -1e155, xmax, -xmax, round(rnorm(16) * 4, 3))
# Probabilities: the ends, outside [0, 1], subnormal and near 1.
p_table <- c(NA, NaN, payload_nan, Inf, -Inf, 0, -0, sub, 2^-1022, 1e-300, 1e-20, 0.001,
             0.025, 0.3, 0.5, 0.7, 0.975, 1 - 1e-10, 1 - 2^-53, 1, 1.5, -0.1, runif(16))
# Log probabilities: 0, -Inf, positive, near log(1/2), far below -756.
logp_table <- c(NA, NaN, payload_nan, -Inf, Inf, 0, -0, -sub, -1e-300, -1e-20, -0.01,
                log(0.5), -0.6931471805599453, -1, -5, -50, -700, -756, -800, -1e5, -1e300,
                0.5, -runif(16) * 10)

# A mean and an sd per element, the special ones among them.
per_element <- function(n, special) {
  v <- round(rnorm(n) * 2, 2)
  v[seq(3L, n, by = 7L)] <- rep_len(special, length(seq(3L, n, by = 7L)))
  v
}
mean_specials <- c(NA, NaN, Inf, -Inf, 0, -0)
sd_specials <- c(0, -1, Inf, NA, NaN, sub, 1)

# The location-scale forms: each of mean and sd one value (with the special
# ones) or one per element; one case with both recycled from short arrays.
ls_forms <- function(n) {
  sd_vec <- abs(per_element(n, 1)) + 0.01
  at <- seq(5L, n, by = 11L)
  sd_vec[at] <- rep_len(sd_specials, length(at))
  forms <- list()
  for (m in list(0, -0, 1.5, Inf, NA_real_, NaN)) {
    for (s in list(1, 2.5, 0, -1, Inf, sub, NaN, NA_real_)) forms[[length(forms) + 1L]] <- list(mean = m, sd = s)
  }
  c(forms, list(
    list(mean = per_element(n, mean_specials), sd = 1),
    list(mean = per_element(n, mean_specials), sd = 2.5),
    list(mean = 0, sd = abs(per_element(n, 1)) + 0.5),
    list(mean = 1.5, sd = sd_vec),
    list(mean = per_element(n, mean_specials), sd = sd_vec),
    list(mean = c(0, 1, -2), sd = c(1, 0.5))
  ))
}

# The R function behind a member, with the warning "NaNs produced" (the
# random normals': "NAs produced") as the status the API gives. The random
# normals' R function is the routine behind quorvel's fast_rnorm().
r_reference <- function(s) {
  produced <- FALSE
  rnorm_ref <- function(mean, sd) {
    .Call(quorvel:::C_fast_rnorm, length(s$x), mean, sd, s$key, s$start, 1L)
  }
  f <- switch(sub("_std$", "", s$fn),
    sum_log_dnorm = function(x, m, sd) quorvel::sum_log_dnorm(x, m, sd, n_threads = 1L),
    sum_log_pnorm = function(x, m, sd) quorvel::sum_log_pnorm(x, m, sd, s$lower, n_threads = 1L),
    pnorm = function(x, m, sd) quorvel::fast_pnorm(x, m, sd, s$lower, s$log, n_threads = 1L),
    dnorm = function(x, m, sd) quorvel::fast_dnorm(x, m, sd, s$log, n_threads = 1L),
    qnorm = function(x, m, sd) quorvel::fast_qnorm(x, m, sd, s$lower, s$log, n_threads = 1L),
    rnorm = ,
    rnorm_ms = function(x, m, sd) rnorm_ref(m, sd)
  )
  value <- withCallingHandlers(
    if (grepl("_std$", s$fn)) {
      switch(s$fn,
        pnorm_std = quorvel::fast_pnorm(s$x, lower.tail = s$lower, log.p = s$log, n_threads = 1L),
        dnorm_std = quorvel::fast_dnorm(s$x, log = s$log, n_threads = 1L),
        qnorm_std = quorvel::fast_qnorm(s$x, lower.tail = s$lower, log.p = s$log, n_threads = 1L),
        rnorm_std = rnorm_ref(0, 1)
      )
    } else {
      f(s$x, s$mean, s$sd)
    },
    warning = function(w) {
      if (conditionMessage(w) %in% c("NaNs produced", "NAs produced")) {
        produced <<- TRUE
        invokeRestart("muffleWarning")
      }
    }
  )
  list(value = value, status = as.integer(produced))
}

api_call <- function(fn, x, mean = 0, sd = 1, lower = TRUE, log = FALSE, in_place = "no",
                 nthreads = 1L, key = c(0, 0), start = 0) {
  list(fn = fn, x = as.double(x), mean = as.double(mean), sd = as.double(sd),
       lower = lower, log = log, in_place = in_place, nthreads = as.integer(nthreads),
       key = as.double(key), start = as.double(start))
}

# The random normals: n elements (x is only their count) of keys with every
# bit clear, every bit set and some of each, from the stream's start, an odd
# element, across the carry into the counter's high word (counter 2^32 is
# element 2^33) and up to the stream's end (2^53), standard and with each
# location-scale form, in place of mean or sd too where in_place says so.
rnorm_calls <- function(n, nthreads, in_place = "no") {
  keys <- list(c(0, 0), c(2^32 - 1, 2^32 - 1), c(2654435769, 2135587861))
  starts <- c(0, 1, 2^33 - 7, 2^53 - n)
  out <- list()
  for (k in seq_along(keys)) {
    for (st in starts) {
      out[[length(out) + 1L]] <- api_call("rnorm_std", numeric(n), nthreads = nthreads,
                                          key = keys[[k]], start = st)
    }
    for (f in ls_forms(n)[seq(k, by = 3L, length.out = 18L)]) {
      for (ip in intersect(in_place, c("no", "mean", "sd"))) {
        if (ip == "mean" && length(f$mean) != n) next
        if (ip == "sd" && length(f$sd) != n) next
        out[[length(out) + 1L]] <- api_call("rnorm_ms", numeric(n), f$mean, f$sd,
                                            in_place = ip, nthreads = nthreads,
                                            key = keys[[k]], start = starts[(k %% 4L) + 1L])
      }
    }
  }
  out
}

# Every member, form, tail, scale and way in place over inputs x of the
# quantile (p_table/logp_table) or of the others (x_table).
all_calls <- function(n_x = NULL, nthreads = 1L, in_place = c("no", "x", "mean", "sd")) {
  out <- list()
  add <- function(s) out[[length(out) + 1L]] <<- s
  for (fn in c("pnorm", "dnorm", "qnorm")) {
    for (lower in if (fn == "dnorm") TRUE else c(TRUE, FALSE)) {
      for (lg in c(FALSE, TRUE)) {
        x <- if (fn != "qnorm") x_table else if (lg) logp_table else p_table
        if (!is.null(n_x)) x <- rep_len(x, n_x) * (1 + (seq_len(n_x) %% 5) * 1e-3)
        n <- length(x)
        for (ip in intersect(in_place, c("no", "x"))) {
          add(api_call(paste0(fn, "_std"), x, lower = lower, log = lg, in_place = ip,
                   nthreads = nthreads))
        }
        for (f in ls_forms(n)) {
          for (ip in in_place) {
            if (ip == "mean" && length(f$mean) != n) next
            if (ip == "sd" && length(f$sd) != n) next
            add(api_call(fn, x, f$mean, f$sd, lower, lg, ip, nthreads))
          }
        }
      }
    }
  }
  # The sums over x_table, and over it without NA and NaN, with finite terms
  # alone and with terms of the likelihood's usual size, so that not every
  # sum is NA: each form, tail and input.
  out <- c(out, rnorm_calls(if (is.null(n_x)) 37L else n_x, nthreads, in_place))
  x_sums <- list(x_table, x_table[!is.na(x_table)], x_table[is.finite(x_table) & abs(x_table) < 1e100],
                 x_table[is.finite(x_table) & abs(x_table) < 50])
  for (fn in c("sum_log_dnorm", "sum_log_pnorm")) {
    for (lower in if (fn == "sum_log_dnorm") TRUE else c(TRUE, FALSE)) {
      for (x in x_sums) {
        if (!is.null(n_x)) x <- rep_len(x, n_x) * (1 + (seq_len(n_x) %% 5) * 1e-3)
        for (f in ls_forms(length(x))) add(api_call(fn, x, f$mean, f$sd, lower, TRUE, "no", nthreads))
      }
    }
  }
  out
}

describe_call <- function(s) {
  sprintf("%s(n = %d, mean[%d] = %s, sd[%d] = %s, lower = %s, log = %s, in place %s, %d threads, key %s, start %s)",
          s$fn, length(s$x), length(s$mean), format(s$mean[1]), length(s$sd),
          format(s$sd[1]), s$lower, s$log, s$in_place, s$nthreads,
          paste(format(s$key, scientific = FALSE), collapse = ":"), format(s$start, scientific = FALSE))
}

# Compares results (a list parallel to calls) and statuses with the R
# functions, bit for bit; one failure message per differing call, at most a
# few.
expect_same_as_r <- function(calls, outs, status, refs = lapply(calls, r_reference)) {
  bad <- character()
  for (i in seq_along(calls)) {
    ref <- refs[[i]]
    if (!identical(bits(outs[[i]]), bits(ref$value))) {
      k <- which(bits(outs[[i]]) != bits(ref$value))[1] %/% 8 + 1
      bad <- c(bad, sprintf("%s: element %d differs (API %s, R %s)", describe_call(calls[[i]]),
                            k, format(outs[[i]][k], digits = 17), format(ref$value[k], digits = 17)))
    } else if (status[i] != ref$status) {
      bad <- c(bad, sprintf("%s: status %d, R warned: %s", describe_call(calls[[i]]),
                            status[i], ref$status == 1L))
    }
  }
  expect(length(bad) == 0L, paste(c(sprintf("%d of %d calls differ from R:", length(bad),
                                             length(calls)), head(bad, 5)), collapse = "\n"))
}
