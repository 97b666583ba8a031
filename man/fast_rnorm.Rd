\name{fast_rnorm}
\alias{fast_rnorm}
\title{Random Normal Numbers, the Same on Any Thread Count, Processor or
  Cluster Split}
\description{
  A drop-in replacement for \code{\link[stats]{rnorm}} in everything but
  the numbers: normal random numbers from a counter-based generator, in
  compiled code with long results split over several threads. Element
  \eqn{i}{i} of a key's stream depends on the key and \eqn{i}{i} alone, so
  pieces of the stream computed anywhere (threads, the workers of a
  cluster, other machines) are the numbers of one call, to the last bit.
}
\usage{
fast_rnorm(n, mean = 0, sd = 1, key = NULL, start = 0,
           n_threads = default_threads())
}
\arguments{
  \item{n}{number of observations, as for \code{\link[stats]{rnorm}}: if
    \code{length(n) > 1}, the length is taken to be the number required.}
  \item{mean}{vector of means.}
  \item{sd}{vector of standard deviations.}
  \item{key}{the stream: a key made by \code{\link{rnorm_key}}, or anything
    \code{rnorm_key} takes (a whole number in \eqn{[0, 2^{53})}{[0, 2^53)}
    or a string \code{"0x..."} of up to 16 hexadecimal digits). \code{NULL}
    (the default) draws a key from R's generator, as
    \code{rnorm_key()} does.}
  \item{start}{the index in the stream of the result's first element: a
    whole number \eqn{\ge 0}{>= 0}, with \code{start + n} at most
    \eqn{2^{53}}{2^53}.}
  \item{n_threads}{the number of threads to ask for: a single whole number
    of at least 1, by default \code{\link{default_threads}()}, as for
    \code{\link{fast_pnorm}} (see its section \sQuote{Threads}).}
}
\details{
  \code{n}, \code{mean} and \code{sd} are read as
  \code{\link[stats]{rnorm}} reads them: \code{n} is coerced and truncated
  (\code{"3"} gives 3 numbers, \code{TRUE} 1, \code{2.7} 2), and \code{NA},
  negative or infinite values, \code{NULL} and values beyond
  \eqn{2^{52}}{2^52} are refused with the error \dQuote{invalid arguments}.
  \code{mean} and \code{sd} are recycled; a \code{NA} or \code{NaN}
  \code{mean}, or an \code{sd} that is \code{NA}, \code{NaN}, negative or
  infinite, gives \code{NaN} with the warning \dQuote{NAs produced} (once
  per call); otherwise \code{sd = 0} or an infinite \code{mean} gives the
  mean. An empty \code{mean} or \code{sd} gives \code{NA} with the warning
  (none when \code{n} is 0); non-numeric ones are refused. The result is a
  double vector without attributes.

  Element \code{j} of the result is element \code{start + j - 1} of the
  key's stream of standard normals \eqn{z}{z}, scaled as
  \code{mean[j] + sd[j] * z} with \code{mean} and \code{sd} recycled from
  the result's first element: an element's random number does not depend
  on the other elements, nor on \code{n}, \code{mean}, \code{sd} or the
  thread count.

  The stream is Philox4x32-10 (Salmon et al., 2011), a counter-based
  generator with the rounds its authors recommend, which passes the
  TestU01 \emph{BigCrush} battery; each of its 64-bit words gives a sign
  and a 63-bit probability \eqn{p = (m + 1/2) 2^{-64}}{p = (m + 1/2) 2^-64},
  turned into a normal by the package's own quantile function (as
  \code{\link{fast_qnorm}}), so that both tails are alike, no value is
  infinite and the largest in size is
  \eqn{|\Phi^{-1}(2^{-65})| = 9.16}{|qnorm(2^-65)| = 9.16}.
}
\section{Reproducibility}{
  A key's numbers are a promise: from this first release on, the same key
  and \code{start} give the same numbers, bit for bit, on every processor
  (AVX-512, AVX2, 64-bit ARM or the portable code), for every thread
  count and for any split into pieces. A different method would come as a
  new choice selected by an argument, never as new numbers for old keys.

  Without a key, each call that returns numbers takes exactly 4 draws from
  R's generator, \code{floor(65536 * runif(4))}, and makes its key of them,
  under every \code{\link{RNGkind}} and \code{sample.kind} (its
  \code{normal.kind} does not matter): \code{set.seed(1); fast_rnorm(10)}
  gives the same numbers every time, two calls in a row are independent,
  and \code{set.seed(1); fast_rnorm(10, key = rnorm_key())} gives the same
  numbers as \code{set.seed(1); fast_rnorm(10)}. A call that returns no
  number (\code{n} of 0, an empty \code{mean} or \code{sd}) or that fails
  does not touch R's generator, nor does a call given a \code{key}, nor
  loading the package.
}
\section{Differences from stats::rnorm}{
  The numbers differ from \code{\link[stats]{rnorm}}'s. After the same
  \code{set.seed()}, \code{c(fast_rnorm(5), fast_rnorm(5))} is not
  \code{fast_rnorm(10)} (for \code{rnorm} it is): each call draws a key of
  its own. The numbers of one stream in pieces come from one key and
  \code{start}:
  \code{c(fast_rnorm(5, key = k), fast_rnorm(5, key = k, start = 5))} is
  \code{fast_rnorm(10, key = k)}. R's generator moves by 4 draws per call,
  not by 2 per number.
}
\value{
  A double vector of length \code{n} (as read above).
}
\references{
  Salmon, J. K., Moraes, M. A., Dror, R. O. and Shaw, D. E. (2011).
  Parallel random numbers: as easy as 1, 2, 3. \emph{Proceedings of the
  International Conference for High Performance Computing, Networking,
  Storage and Analysis (SC11)}.
}
\seealso{
  \code{\link{rnorm_key}}; \code{\link[stats]{rnorm}};
  \code{\link{fast_qnorm}}; \code{\link{quorvel-package}}.
}
\examples{
set.seed(42)
x <- fast_rnorm(5)
set.seed(42)
identical(fast_rnorm(5), x)

# a fixed key, and its stream in pieces
k <- rnorm_key(2024)
y <- fast_rnorm(10, mean = 3, sd = 2, key = k, n_threads = 1)
identical(c(fast_rnorm(4, 3, 2, key = k), fast_rnorm(6, 3, 2, key = k, start = 4)), y)

# the same pieces from the workers of a cluster
\donttest{
cl <- parallel::makeCluster(2)
invisible(parallel::clusterCall(cl, .libPaths, .libPaths()))  # this session's libraries
parts <- parallel::clusterApply(cl, list(c(0, 4), c(4, 6)), function(p, k)
  quorvel::fast_rnorm(p[2], 3, 2, key = k, start = p[1]), k)
parallel::stopCluster(cl)
identical(unlist(parts), y)
}
}
\keyword{distribution}
