\name{pdiffInRegion}
\alias{pdiffInRegion}
\title{Posterior Probability That the Difference of Two Proportions Lies in a Band}
\description{
  For two independent binomial samples under Beta priors (uniform by
  default), the posterior probability \eqn{P(-h \le p_1 - p_2 < h)}{P(-h
  <= p1 - p2 < h)} that the difference lies within \code{halfWidth} of
  zero.  With \eqn{h} the largest difference that does not matter in
  practice, this is the probability that the two proportions are
  practically equivalent.
}
\usage{
pdiffInRegion(succ1, trials1, succ2, trials2, halfWidth,
              threads = getOption("Tarvolen.threads", 1L),
              method = c("fast", "reference"), prior = c(1, 1))
}
\arguments{
  \item{succ1, succ2}{numbers of successes of the two samples: whole numbers
    from 0 to \code{trials1} and \code{trials2} (doubles with whole values
    are accepted).  Required.}
  \item{trials1, trials2}{numbers of trials: whole numbers from 0 to
    \code{.Machine$integer.max}.  Required.  A sample of 0 trials (and 0
    successes) leaves its proportion at its prior.}
  \item{halfWidth}{the half-width \eqn{h} of the band: a finite number of
    at least 0.  Required.  \code{halfWidth = 0} gives 0.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The default is the option
    \code{Tarvolen.threads}, or 1.  More than 256 are used as 256.  The
    results do not depend on it.}
  \item{method}{\code{"fast"} (the default) or \code{"reference"}; see
    Details.}
  \item{prior}{the Beta prior of the proportions: the shapes
    \code{c(alpha, beta)} shared by both samples, or a 2 x 2 matrix whose
    row \eqn{k} holds the shapes of sample \eqn{k}.  Shapes are finite and
    greater than 0.  The default \code{c(1, 1)} is the uniform prior.}
}
\details{
  The posteriors are \eqn{p_k \sim}{pk ~} Beta(\code{alphak + succk},
  \code{betak + trialsk - succk}), independent.  Since the difference has a
  continuous distribution, it makes no difference whether the ends of the
  band are included.

  \code{method = "fast"} computes the band as one integral over the
  narrower posterior of the other's probability of the band, formed without
  cancellation; its absolute error is at most about \eqn{10^{-12}}{1e-12}
  (see \code{\link{pdiff}} for the engine).  It is the only method that
  takes a prior other than the uniform one.

  \code{method = "reference"} is the original computation, bit for bit,
  under the uniform prior: \eqn{P(p_1 - p_2 \ge -h) - P(p_1 - p_2 \ge
  h)}{P(p1 - p2 >= -h) - P(p1 - p2 >= h)}, the two tail probabilities of
  \code{\link{pdiff}}'s reference computation at relative tolerance
  \eqn{10^{-16}}{1e-16}; a result within \eqn{10^{-10}}{1e-10} outside
  \eqn{[0, 1]} is moved onto the nearer end.  A narrow band between two
  tails near 1 loses digits to the subtraction, and with counts near
  \eqn{10^9} and a pinned posterior the tails themselves are off by up to
  about \eqn{10^{-8}}{1e-8} (see \code{\link{pdiff}}).

  With the reference method, each of the two tail probabilities stops
  refining its integral after 8,388,608 (\eqn{2^{23}}{2^23}) evaluations of
  the integrand, or after 20 seconds once 16,384 evaluations are made.
  Only a tolerance below the rounding noise of the integrand comes near
  this limit, such as the \eqn{10^{-16}}{1e-16} used here with a posterior
  pinned near 0 or 1 by \eqn{10^8}{10^8} or more trials.  The value
  returned is then the estimate reached so far, typically within
  \eqn{10^{-9}}{1e-9} of a fully refined value, but it may miss the
  requested tolerance; a limit reached by time can give slightly different
  values between runs and machines.  Such a call returns within about 45 s,
  and gives a warning that names the cases (counted among all cases) and
  suggests \code{method = "fast"}.  Calls below the limit are not affected.

  Either way the result is moved into \eqn{[0, 1]} where rounding places
  it just outside.

  Read against a region of practical equivalence (Kruschke, 2018): a
  probability near 1 says the proportions differ by less than \eqn{h}; one
  near 0 says they differ by more; in between, the data do not decide.

  All arguments but \code{threads}, \code{method} and \code{prior} are
  recycled to their common length (each must have length 1 or that
  length); element \eqn{i} in an error message is the \eqn{i}-th case after
  recycling.  A case with an \code{NA} (or \code{NaN}) input gives
  \code{NA}.
}
\value{
  A numeric vector, one probability in \eqn{[0, 1]} per case.  It carries
  the names of the first count argument that has one name per case, and no
  other attribute.
}
\references{
  Kruschke, J. K. (2018). Rejecting or accepting parameter values in
  Bayesian estimation. \emph{Advances in Methods and Practices in
  Psychological Science}, \bold{1}(2), 270--280.
  \doi{10.1177/2515245918771304}

  Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
  \emph{BIT Numerical Mathematics}, \bold{40}, 84--101.
  \doi{10.1023/A:1022318402393}
}
\seealso{
  \code{\link{pdiff}}, \code{\link{pdiffCI}}.
}
\examples{
## Are 540 of 10000 and 480 of 10000 within one percentage point?
pdiffInRegion(540, 10000, 480, 10000, halfWidth = c(0.005, 0.01, 0.02))

## The difference of two tail probabilities:
pdiff(540, 10000, 480, 10000, delta = -0.01) -
  pdiff(540, 10000, 480, 10000, delta = 0.01)

## Two empty samples: the difference of two uniform proportions is
## triangular, so the band holds 1 - (1 - h)^2.
pdiffInRegion(0, 0, 0, 0, halfWidth = 0.1)
}
\keyword{htest}
