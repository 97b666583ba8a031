\name{quorvel-package}
\alias{quorvel-package}
\alias{quorvel}
\docType{package}
\title{Fast Multi-Threaded Normal Distribution Functions}
\description{
  Drop-in replacements for three functions of the normal family in
  \pkg{stats}, computed in compiled C++ code that splits long vectors over
  several OpenMP threads:
  \describe{
    \item{\code{\link{fast_pnorm}}}{the distribution function, as
      \code{\link[stats]{pnorm}};}
    \item{\code{\link{fast_dnorm}}}{the density, as
      \code{\link[stats]{dnorm}};}
    \item{\code{\link{fast_qnorm}}}{the quantile function, as
      \code{\link[stats]{qnorm}}.}
  }
  \code{\link{fast_rnorm}} draws normal random numbers as
  \code{\link[stats]{rnorm}} does in everything but the numbers: from a
  counter-based generator whose numbers for a key (\code{\link{rnorm_key}})
  are the same on every processor and thread count and for any split of
  the stream into pieces, computed anywhere.
  Each takes the arguments of its \pkg{stats} counterpart (and
  \code{n_threads}) and gives the same special values, attributes,
  warnings and errors. Values agree closely, not bit for bit: the relative
  difference from \code{\link[stats]{pnorm}} is at most
  \eqn{4.1 \times 10^{-15}}{4.1e-15} for \eqn{z \ge -5}{z >= -5} and
  \eqn{5.6 \times 10^{-15}}{5.6e-15} anywhere, and \code{fast_dnorm} and
  \code{fast_qnorm} are within \eqn{10^{-15}}{1e-15} and
  \eqn{2 \times 10^{-15}}{2e-15} of the exact values; each page's section
  on the differences says where \pkg{stats} itself is less accurate. The
  results are bit for bit the same whatever the number of threads and
  whatever the processor.

  \code{\link{default_threads}} is the number of threads a call asks for
  when \code{n_threads} is not given.
}
\section{Options}{
  \describe{
    \item{\code{quorvel.threads}}{the default number of threads of the
      three functions; unset, the environment variable
      \env{QUORVEL_NUM_THREADS}, or else the number of CPUs this process
      may use. See \code{\link{default_threads}}.}
  }
}
\seealso{
  \code{\link[stats]{Normal}}; \code{\link{fast_pnorm}},
  \code{\link{fast_dnorm}}, \code{\link{fast_qnorm}},
  \code{\link{fast_rnorm}}, \code{\link{default_threads}}.
}
\examples{
library(quorvel)
x <- c(-3, -1.5, 0, 1.5, 3)
p <- fast_pnorm(x)
all.equal(p, pnorm(x))
all.equal(fast_dnorm(x, log = TRUE), dnorm(x, log = TRUE))
all.equal(fast_qnorm(p), x)

# a probit log-likelihood, with each outcome's linear predictors apart
eta1 <- c(0.3, 1.2); eta0 <- c(-0.4, 0.8, -2)
sum(fast_pnorm(eta1, log.p = TRUE)) +
  sum(fast_pnorm(eta0, lower.tail = FALSE, log.p = TRUE))

default_threads()
}
\keyword{package}
