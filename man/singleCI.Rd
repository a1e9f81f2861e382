\name{singleCI}
\alias{singleCI}
\alias{print.singleCI}
\alias{format.singleCI}
\alias{plot.singleCI}
\alias{[.singleCI}
\alias{rbind.singleCI}
\title{Posterior Interval for a Binomial Proportion}
\description{
  For \code{succ} successes in \code{trials} trials under a Beta prior
  (uniform by default), a posterior interval for the proportion with
  posterior probability \code{1 - alphaLevel}: by default the interval
  \eqn{[\hat p - h, \hat p + h]}{[phat - h, phat + h]} about the sample
  proportion \eqn{\hat p}{phat}, clipped to \eqn{[0, 1]}; on request the
  equal-tailed or the highest-density interval.
}
\usage{
singleCI(succ, trials, alphaLevel = 0.05,
         threads = getOption("Tarvolen.threads", 1L),
         method = c("fast", "reference"), prior = c(1, 1),
         type = c("centred", "central", "hpd"), conf.level)

\method{print}{singleCI}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{format}{singleCI}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{plot}{singleCI}(x, row = 1L, \dots)
\method{[}{singleCI}(x, \dots)
\method{rbind}{singleCI}(\dots, deparse.level = 1)
}
\arguments{
  \item{succ}{numbers of successes: whole numbers from 0 to \code{trials}
    (doubles with whole values are accepted).  Required.}
  \item{trials}{numbers of trials: whole numbers from 1 to
    \code{.Machine$integer.max} for the centred interval, which is centred
    on the sample proportion and so needs a trial; from 0 for the other
    types (0 trials give the interval of the prior).  Required.}
  \item{alphaLevel}{the posterior probability left outside each interval,
    strictly between 0 and 1.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The default is the option
    \code{Tarvolen.threads}, or 1.  More than 256 are used as 256.  The
    results do not depend on it.}
  \item{method}{\code{"fast"} (the default) or \code{"reference"}; see
    Details.}
  \item{prior}{the Beta prior of the proportion: its shapes
    \code{c(alpha, beta)} (or a 1 x 2 matrix), finite and greater than 0.
    The default \code{c(1, 1)} is the uniform prior.}
  \item{type}{\code{"centred"} (the default): the interval about the
    sample proportion; \code{"central"}: the equal-tailed interval;
    \code{"hpd"}: the highest posterior density interval.}
  \item{conf.level}{the posterior probability of each interval, strictly
    between 0 and 1: another way to give the level, as \code{conf.level =
    1 - alphaLevel}.  Give \code{alphaLevel} or \code{conf.level}, not
    both.}
  \item{x}{a result of \code{singleCI}.}
  \item{digits}{the number of significant digits to print.}
  \item{row}{the row of \code{x} to plot.}
  \item{deparse.level}{as for \code{\link{rbind}}.}
  \item{\dots}{for \code{plot}, graphical parameters passed to
    \code{\link[graphics]{plot.default}} (such as \code{main} or \code{xlim});
    for \code{print} and \code{format}, passed to
    \code{\link{print.data.frame}}; for \code{rbind}, the results to bind;
    for \code{[}, the indices.}
}
\details{
  The posterior of the proportion \eqn{p} is Beta(\code{alpha + succ},
  \code{beta + trials - succ}), with \eqn{F} its distribution function.

  The centred interval (\code{type = "centred"}) has the half-width
  \eqn{h} with \eqn{F(\min(\hat p + h, 1)) - F(\max(\hat p - h, 0))}{F(min(phat
  + h, 1)) - F(max(phat - h, 0))} = \code{1 - alphaLevel}, where
  \eqn{\hat p}{phat} is \code{succ / trials}.  It is placed by distance
  from the sample proportion: it is \emph{not} equal-tailed, and it is not
  the highest-density interval either.  Where it is not clipped, both ends
  lie at the same distance from \eqn{\hat p}{phat}; at \code{succ = 0} it
  starts at 0 (so it holds \eqn{p = 0} even after a few successes in many
  trials, where \code{"central"} or \code{"hpd"} does not) and at
  \code{succ = trials} it ends at 1.  The equal-tailed interval
  (\code{"central"}) has \eqn{F(lower) = 1 - F(upper) =}{F(lower) = 1 -
  F(upper) =} \code{alphaLevel / 2}.  The highest-density interval
  (\code{"hpd"}) is the shortest one: the density is equal at both ends, or
  the interval touches 0 or 1 where the density's mode is.

  \code{method = "fast"} finds the centred half-width by Newton's method
  on the mass outside, computed as a lower plus an upper incomplete beta
  function (never as 1 minus the mass inside).  The mass comes within
  about \eqn{10^{-12}}{1e-12} of \code{1 - alphaLevel}; where an end is a
  double next to 0 or 1 whose one-ulp step moves the mass by more, it is
  met to that step.  Only the fast method takes a prior other than the
  uniform one and the types \code{"central"} and \code{"hpd"}.

  \code{method = "reference"} is the original computation, bit for bit:
  the centred interval under the uniform prior, with \eqn{h} found by
  bisection until the mass is within \eqn{10^{-10}}{1e-10} of
  \code{1 - alphaLevel}.  An \code{alphaLevel} below about
  \eqn{10^{-10}}{1e-10} is therefore resolved only to that tolerance.

  All of \code{succ}, \code{trials} and \code{alphaLevel} (or
  \code{conf.level}) are recycled to their common length (each must have
  length 1 or that length); element \eqn{i} in an error message is the
  \eqn{i}-th case after recycling.  A case with an \code{NA} (or
  \code{NaN}) input gives \code{NA} in \code{lower} and \code{upper};
  every other input is checked, and a value out of range stops the call
  with a message naming the argument and the element.

  The result is a data frame with class \code{"singleCI"}: subsetting
  rows (\code{[}, \code{\link[utils]{head}}) and \code{rbind} keep the class and
  update the attribute \code{level}; a subset without all the columns, or
  a binding of results computed differently (another method, prior or
  type), is a plain data frame.  \code{print} says what the intervals are
  (level, prior and type), with the level in the heading when all rows
  share it and in a column \code{level} otherwise; \code{format} returns
  those lines as a character vector.  The rows are named after the count
  vector (\code{succ}, else \code{trials}) that has one name per case,
  where those names are unique.

  \code{plot} draws the posterior density of one row with the interval
  shaded and the sample proportion marked (where there are trials), in
  base graphics; the legend names the interval's type (centred,
  equal-tailed or highest-density).
}
\value{
  \code{singleCI} returns a data frame of class \code{c("singleCI",
  "data.frame")} with one row per case and columns
  \item{succ, trials}{the counts (integer).}
  \item{alphaLevel}{the probability left outside the interval.}
  \item{estimate}{the sample proportion \code{succ / trials} (\code{NaN}
    for 0 trials).}
  \item{lower, upper}{the ends of the interval.}
  and the attribute \code{level}, the posterior probability of the
  intervals, \code{1 - alphaLevel}: a single number when all rows share it,
  else one per row.  The attributes \code{method}, \code{prior} (a 1 x 2
  matrix of shapes) and \code{type} say how it was computed.

  \code{print} returns \code{x} invisibly; \code{format} a character vector
  of lines; \code{plot} invisibly a data frame of the plotted points
  (\code{p}, \code{density}).
}
\references{
  Gelman, A., Carlin, J. B., Stern, H. S., Dunson, D. B., Vehtari, A. and
  Rubin, D. B. (2013). \emph{Bayesian Data Analysis}, 3rd edition. Chapman
  and Hall/CRC. (Chapter 2: the binomial model with a Beta prior.)
}
\seealso{
  \code{\link{pdiffCI}} for the difference of two proportions;
  \code{\link{qbeta}}, with which the equal-tailed interval can be checked.
}
\examples{
ci <- singleCI(c(120, 100, 0), c(1000, 1000, 20))
ci
attr(ci, "level")

## The posterior probability of each interval, from R's Beta distribution:
with(ci, pbeta(upper, succ + 1, trials - succ + 1) -
         pbeta(lower, succ + 1, trials - succ + 1))

## Levels may differ between rows; a missing count gives NA.
singleCI(c(12, NA), 40, alphaLevel = c(0.05, 0.2))

## Named arms, a 90\% level, and the equal-tailed and highest-density
## intervals under a Jeffreys Beta(1/2, 1/2) prior:
singleCI(c(A = 412, B = 473), c(11342, 11289), conf.level = 0.9)
singleCI(4, 500, type = "central", prior = c(0.5, 0.5))
singleCI(4, 500, type = "hpd", prior = c(0.5, 0.5))

plot(ci, row = 1)
}
\keyword{htest}
