\name{rnorm_key}
\alias{rnorm_key}
\alias{quorvel_key}
\alias{format.quorvel_key}
\alias{print.quorvel_key}
\title{Keys of the Random Normal Streams}
\description{
  A key names one stream of \code{\link{fast_rnorm}}: a 64-bit number,
  drawn from R's generator or made from a number the user chooses.
}
\usage{
rnorm_key(seed = NULL)

\method{format}{quorvel_key}(x, ...)
\method{print}{quorvel_key}(x, ...)
}
\arguments{
  \item{seed}{\code{NULL} to draw a key from R's generator; a whole number
    in \eqn{[0, 2^{53})}{[0, 2^53)} (double or integer), that number as the
    key; or a string of \code{"0x"} and 1 to 16 hexadecimal digits, any
    64-bit key (as \code{format()} shows it). A key is returned as it is.}
  \item{x}{a key.}
  \item{...}{ignored.}
}
\details{
  A key \eqn{K}{K} is stored as a double vector \code{c(hi, lo)} of two
  whole numbers in \eqn{[0, 2^{32})}{[0, 2^32)}, \eqn{K = hi \cdot 2^{32} +
  lo}{K = hi * 2^32 + lo}, with class \code{"quorvel_key"}: a 64-bit key
  fits neither an R integer nor a double. \code{format()} and
  \code{print()} show it in hexadecimal, a form that \code{rnorm_key()}
  takes back.

  \code{rnorm_key()} takes exactly 4 draws \eqn{u_1, \dots, u_4}{u1, ..., u4}
  from R's generator, \eqn{d_j = \lfloor 65536 u_j \rfloor}{d_j = floor(65536 u_j)}
  (exact under every \code{\link{RNGkind}}, the same draws whatever its
  \code{sample.kind} and \code{normal.kind}), and makes
  \eqn{K = d_1 2^{48} + d_2 2^{32} + d_3 2^{16} + d_4}{K = d1 2^48 + d2 2^32 + d3 2^16 + d4}:
  the key that \code{\link{fast_rnorm}} draws when it is given none. So
  \code{set.seed(s); k <- rnorm_key(); fast_rnorm(n, key = k)} gives the
  numbers of \code{set.seed(s); fast_rnorm(n)}, and \code{k} can be sent
  to the workers of a cluster, each computing a piece of the stream with
  \code{start}. The C API's \code{rnorm_key_draw} draws the same key (see
  \code{\link{quorvel-capi}}).

  Keys made from nearby numbers (0, 1, 2, \dots) give streams as
  independent as drawn keys do.
}
\value{
  A key: an object of class \code{"quorvel_key"}. \code{format()} gives a
  string \code{"0x"} and 16 hexadecimal digits.
}
\seealso{
  \code{\link{fast_rnorm}}; \code{\link{set.seed}}.
}
\examples{
rnorm_key(42)
set.seed(1)
k <- rnorm_key()
k
identical(rnorm_key(format(k)), k)
set.seed(1)
identical(fast_rnorm(3), fast_rnorm(3, key = k))
}
\keyword{distribution}
