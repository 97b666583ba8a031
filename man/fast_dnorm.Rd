\name{fast_dnorm}
\alias{fast_dnorm}
\title{The Normal Density on Several Threads}
\description{
  A drop-in replacement for \code{\link[stats]{dnorm}}: the density of the
  normal distribution with mean \code{mean} and standard deviation
  \code{sd},
  \eqn{\phi(z)/\sigma = e^{-z^2/2}/(\sqrt{2\pi}\,\sigma)}{phi(z)/sd = exp(-z^2/2)/(sqrt(2 pi) sd)}
  for \eqn{z = (x - \mu)/\sigma}{z = (x - mean)/sd}, or its log, computed
  in compiled code with long vectors split over several threads.
}
\usage{
fast_dnorm(x, mean = 0, sd = 1, log = FALSE, n_threads = default_threads())
}
\arguments{
  \item{x}{vector of quantiles: a double, integer or logical vector, as
    for \code{\link[stats]{dnorm}}.}
  \item{mean}{vector of means.}
  \item{sd}{vector of standard deviations.}
  \item{log}{logical; if \code{TRUE} the log density is returned.}
  \item{n_threads}{the number of threads to ask for: a single whole number
    of at least 1, by default \code{\link{default_threads}()}, as for
    \code{\link{fast_pnorm}} (see its section \sQuote{Threads}).}
}
\details{
  The arguments behave as in \code{\link[stats]{dnorm}}: \code{x},
  \code{mean} and \code{sd} are recycled to the length of the longest (any
  of length zero gives \code{numeric(0)}), and the result takes the
  attributes of the first of them that is as long as the result. An
  \code{NA} in any argument gives \code{NA}, otherwise a \code{NaN} gives
  \code{NaN}. A negative \code{sd}, or an infinite \code{x} equal to
  \code{mean}, gives \code{NaN} with the warning \dQuote{NaNs produced}
  (once per call). \code{sd = 0} gives \code{Inf} at \code{x == mean} (on
  either scale) and 0 (\code{-Inf} on the log scale) elsewhere; an
  infinite \code{sd}, or an infinite \eqn{z}, gives 0 (\code{-Inf}).
  Character, factor, complex and list arguments are refused with the error
  \dQuote{Non-numeric argument to mathematical function}; \code{log} is
  read from its first element, \code{NA} counting as \code{TRUE}.

  \eqn{z^2/2}{z^2/2} is split exactly into two doubles, so its rounding
  never reaches the result: wherever the density is a normal double (down
  to about \eqn{2 \times 10^{-308}}{2e-308}, \eqn{|z| \le 37.5}{|z| <= 37.5}
  for \code{sd = 1}) it is within \eqn{10^{-15}}{1e-15} relative of the
  density at \eqn{z}{z}, and so is the log density; below, the subnormal
  values are rounded once. \eqn{z = (x - \mu)/\sigma}{z = (x - mean)/sd}
  itself is the double that \code{\link[stats]{dnorm}} forms, so the two
  agree wherever their arithmetic does.

  The results are bit for bit the same whatever the number of threads and
  whatever the processor (AVX-512, AVX2, 64-bit ARM or the portable code).
}
\value{
  A double vector of densities (or log densities), with the attributes
  described under \sQuote{Details}.
}
\section{Differences from stats::dnorm}{
  Values agree with \code{\link[stats]{dnorm}} to within the accuracy
  above (\code{\link[stats]{dnorm}} is within about
  \eqn{8 \times 10^{-16}}{8e-16} of the reference there); subnormal
  densities, rounded once here, may differ in their last bits. Where the log
  density with \code{sd} other than 1 passes through 0, both lose the
  relative accuracy of a difference of nearly equal terms; the error here
  stays within \eqn{10^{-15}}{1e-15} of the size of those terms.
}
\seealso{
  \code{\link[stats]{dnorm}}; \code{\link{fast_pnorm}};
  \code{\link{quorvel-package}}.
}
\examples{
x <- c(-2, -1, 0, 1, 2, NA)
fast_dnorm(x, n_threads = 1)
fast_dnorm(x, mean = 1, sd = 2, log = TRUE, n_threads = 1)

# the gradient of a probit log-likelihood needs both
eta <- c(-1.2, 0.3, 2.5)
fast_dnorm(eta, n_threads = 1) / fast_pnorm(eta, n_threads = 1)

y <- rnorm(1e5)
d <- fast_dnorm(y)
max(abs(d - dnorm(y)) / dnorm(y))
}
\keyword{distribution}
