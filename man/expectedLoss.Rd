\name{expectedLoss}
\alias{expectedLoss}
\alias{print.expectedLoss}
\alias{format.expectedLoss}
\alias{[.expectedLoss}
\alias{Ops.expectedLoss}
\title{Expected Loss of Choosing the First of Two Arms}
\description{
  For two independent binomial samples (arms), the posterior expected loss
  \eqn{E[\max(p_2 - p_1, 0)]}{E[max(p2 - p1, 0)]} of choosing arm 1: how much
  rate, in proportion units, is given up on average by choosing arm 1 when
  arm 2 may be better.  It is 0 when arm 1 is surely the better one and
  grows with the chance and the size of arm 2's advantage.  The loss of
  choosing arm 2 instead is the same function with the arms swapped.
}
\usage{
expectedLoss(succ1, trials1, succ2, trials2, prior = c(1, 1),
             threads = getOption("Tarvolen.threads", 1L))

\method{print}{expectedLoss}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{succ1, succ2}{numbers of successes of the two arms: whole numbers
    from 0 to \code{trials1} and \code{trials2}.}
  \item{trials1, trials2}{numbers of trials: whole numbers from 0 to
    \code{.Machine$integer.max}.  An arm with 0 trials keeps its prior.}
  \item{prior}{the shapes \eqn{(\alpha, \beta)}{(alpha, beta)} of a Beta
    prior: \code{c(alpha, beta)}, shared by both arms, or a matrix of 2
    columns and 2 rows, row \eqn{k} for arm \eqn{k}.  Shapes are finite and
    greater than 0.  The default is the uniform prior.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The results do not depend on it.}
  \item{x}{a result of \code{expectedLoss}.}
  \item{digits}{significant digits to print.}
  \item{\dots}{passed on to \code{print}.}
}
\details{
  The posterior of arm \eqn{k} is Beta(\eqn{\alpha_k + s_k}{alpha_k + s_k},
  \eqn{\beta_k + n_k - s_k}{beta_k + n_k - s_k}), independent of the other.
  The loss is one integral over the narrower posterior, whose inner
  expectation is closed-form in incomplete beta functions:
  \deqn{E[\max(p_2 - p_1, 0)] = \int f_1(x) \{m_2 S_2^+(x) - x S_2(x)\} dx,}{
        E[max(p2 - p1, 0)] = integral of f1(x) (m2 S2+(x) - x S2(x)) dx,}
  with \eqn{m_2}{m2} the posterior mean of arm 2, \eqn{S_2}{S2} its upper
  tail and \eqn{S_2^+}{S2+} the upper tail of Beta(\eqn{a_2 + 1, b_2}{a2 + 1, b2}).
  It is taken by Gauss-Kronrod quadrature over the window that holds all but
  \eqn{10^{-18}}{1e-18} of each posterior; the result is accurate to about
  \eqn{10^{-12}}{1e-12} in absolute terms (the tests check it against exact
  sums and independent quadrature).

  A common stopping rule (Stucchio's) picks arm 1 once its expected loss is
  below a "threshold of caring": the smallest difference in rate worth
  acting on.

  All count arguments are recycled to their common length; a case with an
  \code{NA} count gives \code{NA}.
}
\value{
  A numeric vector of class \code{"expectedLoss"}, one loss per case, which
  prints with a line saying which way the loss points.  Arithmetic and
  comparisons on it give plain numbers; \code{unclass()} drops the class.
}
\seealso{
  \code{\link{probBest}} for the losses of K arms; \code{\link{pdiff}}.
}
\examples{
## Arm A: 412 of 11342; arm B: 473 of 11289.
## Loss of choosing A (B may be better), and of choosing B:
expectedLoss(412, 11342, 473, 11289)
expectedLoss(473, 11289, 412, 11342)

## Against a threshold of caring of 0.1 percentage points:
expectedLoss(473, 11289, 412, 11342) < 0.001

## An informative prior per arm (rows), e.g. from earlier tests:
expectedLoss(412, 11342, 473, 11289, prior = rbind(c(36, 964), c(36, 964)))

## The same by simulation:
set.seed(1)
mean(pmax(rbeta(1e5, 474, 10817) - rbeta(1e5, 413, 10931), 0))
}
\keyword{htest}
