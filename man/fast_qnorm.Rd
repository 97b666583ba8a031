\name{fast_qnorm}
\alias{fast_qnorm}
\title{The Normal Quantile Function on Several Threads}
\description{
  A drop-in replacement for \code{\link[stats]{qnorm}}: the quantile
  function of the normal distribution with mean \code{mean} and standard
  deviation \code{sd}, \eqn{\mu + \sigma\,\Phi^{-1}(p)}{mean + sd * Phi^-1(p)},
  in either tail, of a probability or of its log, computed in compiled
  code with long vectors split over several threads.
}
\usage{
fast_qnorm(p, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE,
           n_threads = default_threads())
}
\arguments{
  \item{p}{vector of probabilities (or log probabilities when
    \code{log.p}): a double, integer or logical vector, as for
    \code{\link[stats]{qnorm}}.}
  \item{mean}{vector of means.}
  \item{sd}{vector of standard deviations.}
  \item{lower.tail}{logical; if \code{TRUE} the probabilities are
    \eqn{P[X \le x]}{P[X <= x]}, otherwise \eqn{P[X > x]}.}
  \item{log.p}{logical; if \code{TRUE} probabilities are given as their
    logs.}
  \item{n_threads}{the number of threads to ask for: a single whole number
    of at least 1, by default \code{\link{default_threads}()}, as for
    \code{\link{fast_pnorm}} (see its section \sQuote{Threads}).}
}
\details{
  The arguments behave as in \code{\link[stats]{qnorm}}: \code{p},
  \code{mean} and \code{sd} are recycled to the length of the longest (any
  of length zero gives \code{numeric(0)}), and the result takes the
  attributes of the first of them that is as long as the result. An
  \code{NA} in any argument gives \code{NA}, otherwise a \code{NaN} gives
  \code{NaN}. Then, whatever \code{mean} and \code{sd} are, \code{p} at
  the ends of its scale (0 or 1; \code{-Inf} or 0 on the log scale) gives
  \code{-Inf} or \code{Inf}, and \code{p} beyond them (outside
  \eqn{[0, 1]}{[0, 1]}, or a log above 0) gives \code{NaN} with the
  warning \dQuote{NaNs produced} (once per call). Otherwise a negative
  \code{sd} gives \code{NaN} with the warning, \code{sd = 0} gives
  \code{mean}, and the result is \code{mean + sd * x} for the standard
  quantile \eqn{x}{x}, with the infinities and \code{NaN} (warned of) that
  this gives for an infinite \code{mean} or \code{sd}. Character, factor,
  complex and list arguments are refused with the error
  \dQuote{Non-numeric argument to mathematical function};
  \code{lower.tail} and \code{log.p} are read from their first elements,
  \code{NA} counting as \code{TRUE}.

  The standard quantile is within \eqn{2 \times 10^{-15}}{2e-15} relative
  of the exact quantile of the double given, for every \code{p} in
  \eqn{(0, 1)}{(0, 1)} down to the smallest subnormal, in both tails, and
  for every log probability down to \eqn{-10^{300}}{-1e300} (measured
  against 320-bit arithmetic: at most about \eqn{8 \times
  10^{-16}}{8e-16}). The upper tail's quantile is exactly minus the lower
  tail's. In the centre and out to \eqn{p = 10^{-300}}{p = 1e-300} and
  beyond it is Wichura's algorithm AS 241, the one
  \code{\link[stats]{qnorm}} uses, evaluated with fused multiply-adds and
  the package's own logarithm; on the log scale the centre works from
  \eqn{\log p + \log 2}{log p + log 2}, so that no digit is lost near
  \eqn{p = 1/2}{p = 1/2}, and below \eqn{\log p = -756}{log p = -756},
  where the rational functions end, from the asymptotic expansion of
  \eqn{\log \Phi}{log Phi} with one Newton step.

  The results are bit for bit the same whatever the number of threads and
  whatever the processor (AVX-512, AVX2, 64-bit ARM or the portable code).
}
\value{
  A double vector of quantiles, with the attributes described under
  \sQuote{Details}.
}
\section{Differences from stats::qnorm}{
  In the lower tail on the probability scale the two agree to within the
  accuracy above (\code{\link[stats]{qnorm}} is within about \eqn{7 \times
  10^{-16}}{7e-16} of the reference there). In three places this R's
  \code{\link[stats]{qnorm}} is farther from the exact quantile than that,
  and \code{fast_qnorm} follows the exact value instead (all figures
  measured with R 4.2):
  \itemize{
    \item in the upper tail (\code{lower.tail = FALSE}) for \code{p}
      between about 0.075 and 1/2, it forms \eqn{1 - p}{1 - p}, which
      rounds, and loses digits as \code{p} nears 1/2: the relative
      difference grows to about \eqn{6 \times 10^{-17} / (1/2 -
      p)}{6e-17 / (1/2 - p)} (\eqn{5.6 \times 10^{-14}}{5.6e-14} at
      \eqn{1/2 - p = 10^{-3}}{1/2 - p = 1e-3}, \eqn{5.2 \times
      10^{-11}}{5.2e-11} at \eqn{10^{-6}}{1e-6}; over the p-values
      \code{pnorm(rnorm(1e6))} the largest was \eqn{1.1 \times
      10^{-11}}{1.1e-11}), while the absolute difference stays below
      \eqn{1.2 \times 10^{-15}}{1.2e-15}. At
      \code{p = 0.49999999999999994}, the double just below 1/2, it gives
      0 and \code{fast_qnorm} \eqn{1.39 \times 10^{-16}}{1.39e-16}. Here
      the upper tail's quantile is exactly minus the lower tail's;
    \item on the log scale below \eqn{\log p = -756}{log p = -756} its
      error grows (about \eqn{10^{-14}}{1e-14} at \eqn{-900}{-900},
      \eqn{10^{-8}}{1e-8} at \eqn{-10^{4}}{-1e4}, \eqn{4 \times
      10^{-6}}{4e-6} at \eqn{-10^{6}}{-1e6}), where \code{fast_qnorm}
      stays within \eqn{2 \times 10^{-15}}{2e-15};
    \item on the log scale near \eqn{\log p = \log(1/2)}{log p = log(1/2)}
      it forms \eqn{e^{\log p} - 1/2}{exp(log p) - 1/2} and loses digits to
      cancellation; in particular \code{qnorm(log(0.5), log.p = TRUE)} is 0
      there but \eqn{2.9 \times 10^{-17}}{2.9e-17} here, the quantile of
      the double \code{log(0.5)}, which lies just above
      \eqn{\log(1/2)}{log(1/2)}. With \code{sd = Inf} that element is
      \code{Inf} here, where \code{\link[stats]{qnorm}} gives \code{NaN}.
  }
  So compare the two with \code{\link{all.equal}}, not
  \code{\link{identical}}.
}
\seealso{
  \code{\link[stats]{qnorm}}; \code{\link{fast_pnorm}},
  \code{\link{fast_dnorm}}; \code{\link{quorvel-package}}.
}
\examples{
p <- c(0, 0.025, 0.5, 0.975, 1, NA)
fast_qnorm(p, n_threads = 1)
fast_qnorm(p, mean = 10, sd = 2, lower.tail = FALSE, n_threads = 1)

# z-scores from p-values far beyond the doubles, on the log scale
fast_qnorm(c(-1e3, -1e10), log.p = TRUE, n_threads = 1)

# the upper tail just below p = 1/2, where stats::qnorm rounds 1 - p
p <- 0.5 - 2^-54
c(fast = fast_qnorm(p, lower.tail = FALSE), stats = qnorm(p, lower.tail = FALSE))

# inverse-transform sampling
u <- runif(1e5)
x <- fast_qnorm(u)
max(abs(x - qnorm(u)) / abs(qnorm(u)))
}
\keyword{distribution}
