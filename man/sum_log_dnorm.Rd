\name{sum_log_dnorm}
\alias{sum_log_dnorm}
\alias{sum_log_pnorm}
\alias{combine_sums}
\alias{print.quorvel_partial_sum}
\title{Log-Likelihoods in One Pass: Exact Sums of Log Densities and Log Probabilities}
\description{
  \code{sum_log_dnorm(x, mean, sd)} equals
  \code{sum(dnorm(x, mean, sd, log = TRUE))} and
  \code{sum_log_pnorm(q, mean, sd, lower.tail)} equals
  \code{sum(pnorm(q, mean, sd, lower.tail, log.p = TRUE))}: the
  log-likelihood of a normal model, and of probit and censored (tobit)
  models. Each element's term is computed as \code{\link{fast_dnorm}} and
  \code{\link{fast_pnorm}} compute it and added at once, on several
  threads, without making the vector of terms. The sum is exact and
  rounded once, so it is the same to the last bit whatever the number of
  threads, the processor, and the way the data are split between calls:
  with \code{partial = TRUE} each call returns its sum unrounded, and
  \code{combine_sums()} adds such partial sums (from the workers of a
  cluster, say) and rounds once.
}
\usage{
sum_log_dnorm(x, mean = 0, sd = 1, partial = FALSE, n_threads = default_threads())
sum_log_pnorm(q, mean = 0, sd = 1, lower.tail = TRUE, partial = FALSE,
              n_threads = default_threads())
combine_sums(...)

\method{print}{quorvel_partial_sum}(x, ...)
}
\arguments{
  \item{x, q}{vector of quantiles: a double, integer or logical vector, as
    for \code{\link[stats]{dnorm}} and \code{\link[stats]{pnorm}}; for
    \code{print}, a partial sum, printed with its rounded value.}
  \item{mean}{vector of means.}
  \item{sd}{vector of standard deviations.}
  \item{lower.tail}{logical; if \code{TRUE} the terms are
    \eqn{\log P[X \le q]}{log P[X <= q]}, otherwise
    \eqn{\log P[X > q]}{log P[X > q]}.}
  \item{partial}{logical; if \code{TRUE} the exact sum is returned
    unrounded, as a partial sum for \code{combine_sums()}.}
  \item{n_threads}{the number of threads to ask for, as for
    \code{\link{fast_pnorm}} (see its section \sQuote{Threads}).}
  \item{...}{partial sums, each from a call with \code{partial = TRUE},
    or lists of them (nested lists too), as \code{\link[parallel]{clusterApply}}
    and \code{\link[base]{lapply}} return them; for \code{print}, ignored.}
}
\details{
  The arguments behave as in \code{\link{fast_dnorm}} and
  \code{\link{fast_pnorm}} (and so as in \code{\link[stats]{dnorm}} and
  \code{\link[stats]{pnorm}}): recycling to the longest, integer and
  logical input, the same errors, and the warning \dQuote{NaNs produced}
  where the elementwise function gives it. The terms are the elementwise
  function's results bit for bit; the result is their sum as
  \code{\link[base]{sum}} treats them: \code{NA} if any term is \code{NA},
  else \code{NaN} if any is \code{NaN} or the terms include both
  \code{Inf} and \code{-Inf}, else \code{-Inf} (or \code{Inf}) if such a
  term occurs, else the sum of the finite terms, which is \code{Inf} or
  \code{-Inf} only where that sum is beyond the doubles. An empty
  argument gives 0.

  \code{\link[base]{sum}} adds in order in extended precision where the
  platform has it (and in double where it does not), so its last bits
  depend on the order of the terms and on the machine; these functions
  give the exact sum of the terms rounded to the nearest double (ties to
  even), which is at least as close. An optimiser or a sampler that
  evaluates the likelihood thousands of times then takes the same path on
  every machine, with any number of threads.
}
\section{Partial sums}{
  A partial sum is a short double vector of class
  \code{"quorvel_partial_sum"}, holding the exact sum (as whole numbers of
  32 bits each) and which special terms occurred. It can be saved, sent to
  another R process and combined there: \code{combine_sums()} of the
  partial sums of any split of the data gives the bits of one call on all
  of it. Partial sums of log densities and of log probabilities can be
  combined with each other, as the two parts of a censored model's
  likelihood are. \code{combine_sums()} refuses anything that is not such
  a partial sum; with none it gives 0.
}
\value{
  A single double; with \code{partial = TRUE}, a partial sum (see above).
  \code{combine_sums()} returns a single double.
}
\seealso{
  \code{\link{fast_dnorm}}, \code{\link{fast_pnorm}},
  \code{\link[stats]{optim}}.
}
\examples{
set.seed(1)
y <- rnorm(1000, 2, 3)
sum_log_dnorm(y, 2, 3, n_threads = 1)
sum(dnorm(y, 2, 3, log = TRUE))

# a probit log-likelihood: log P[y = 1] = log Phi(eta), log P[y = 0] =
# log Phi(-eta)
eta <- rnorm(1000)
obs <- rbinom(1000, 1, pnorm(eta))
sum_log_pnorm(eta[obs == 1], n_threads = 1) +
  sum_log_pnorm(eta[obs == 0], lower.tail = FALSE, n_threads = 1)

# the same bits from any split of the data
parts <- split(y, rep(1:3, c(10, 500, 490)))
p <- lapply(parts, sum_log_dnorm, mean = 2, sd = 3, partial = TRUE)
identical(combine_sums(p), sum_log_dnorm(y, 2, 3))

\donttest{
# on the workers of a socket cluster
cl <- parallel::makeCluster(2)
chunks <- split(y, rep(1:2, c(300, 700)))
p <- parallel::clusterApply(cl, chunks, function(v)
  quorvel::sum_log_dnorm(v, 2, 3, partial = TRUE))
parallel::stopCluster(cl)
identical(combine_sums(p), sum_log_dnorm(y, 2, 3))
}
}
