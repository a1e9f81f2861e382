\name{singleCI}
\alias{singleCI}
\alias{print.singleCI}
\alias{format.singleCI}
\alias{plot.singleCI}
\alias{[.singleCI}
\alias{rbind.singleCI}
\title{Posterior Interval for a Binomial Proportion}
\description{
  For \code{succ} successes in \code{trials} trials under a uniform prior,
  the interval \eqn{[\hat p - h, \hat p + h]}{[phat - h, phat + h]} about
  the sample proportion \eqn{\hat p}{phat}, clipped to \eqn{[0, 1]}, whose
  posterior probability is \code{1 - alphaLevel}.
}
\usage{
singleCI(succ, trials, alphaLevel = 0.05,
         threads = getOption("Tarvolen.threads", 1L))

\method{print}{singleCI}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{format}{singleCI}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{plot}{singleCI}(x, row = 1L, \dots)
\method{[}{singleCI}(x, \dots)
\method{rbind}{singleCI}(\dots, deparse.level = 1)
}
\arguments{
  \item{succ}{numbers of successes: whole numbers from 0 to \code{trials}
    (doubles with whole values are accepted).}
  \item{trials}{numbers of trials: whole numbers from 1 to
    \code{.Machine$integer.max}.}
  \item{alphaLevel}{the posterior probability left outside each interval,
    strictly between 0 and 1.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The default is the option
    \code{Tarvolen.threads}, or 1.  More than 256 are used as 256.  The results do not depend on it.}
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
  The posterior of the proportion \eqn{p} is Beta(\code{succ + 1},
  \code{trials - succ + 1}).  The half-width \eqn{h} is found by bisection
  so that \eqn{F(\min(\hat p + h, 1)) - F(\max(\hat p - h, 0))}{F(min(phat +
  h, 1)) - F(max(phat - h, 0))} is within \eqn{10^{-10}}{1e-10} of
  \code{1 - alphaLevel}, where \eqn{F} is the posterior distribution
  function and \eqn{\hat p}{phat} is \code{succ / trials}.  An
  \code{alphaLevel} below about \eqn{10^{-10}}{1e-10} is therefore
  resolved only to that tolerance.

  The interval is placed by distance from the sample proportion: it is
  \emph{not} equal-tailed, and it is not the highest-density interval
  either.  Where it is not clipped, both ends lie at the same distance from
  \eqn{\hat p}{phat}; at \code{succ = 0} it starts at 0 and at
  \code{succ = trials} it ends at 1.

  All of \code{succ}, \code{trials} and \code{alphaLevel} are recycled to
  their common length (each must have length 1 or that length); element
  \eqn{i} in an error message is the \eqn{i}-th case after recycling.  A
  case with an \code{NA} (or \code{NaN}) input gives \code{NA} in
  \code{lower} and \code{upper}; every other input is checked, and a value
  out of range stops the call with a message naming the argument and the
  element.

  The result is a data frame with class \code{"singleCI"}: subsetting
  rows (\code{[}, \code{\link[utils]{head}}) and \code{rbind} keep the class and
  update the attribute \code{level}; a subset without all the columns is a
  plain data frame.  \code{print} says what the intervals are, with the
  level in the heading when all rows share it and in a column \code{level}
  otherwise; \code{format} returns those lines as a character vector.

  \code{plot} draws the posterior density of one row with the interval
  shaded and the sample proportion marked, in base graphics.
}
\value{
  \code{singleCI} returns a data frame of class \code{c("singleCI",
  "data.frame")} with one row per case and columns
  \item{succ, trials}{the counts (integer).}
  \item{alphaLevel}{the probability left outside the interval.}
  \item{estimate}{the sample proportion \code{succ / trials}.}
  \item{lower, upper}{the ends of the interval.}
  and the attribute \code{level}, the posterior probability of the
  intervals, \code{1 - alphaLevel}: a single number when all rows share it,
  else one per row.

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
  \code{\link{qbeta}} for equal-tailed posterior intervals.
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

plot(ci, row = 1)
}
\keyword{htest}
