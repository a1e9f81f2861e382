# The posterior density of the lift of one proportion over another
# (lift/density.h): ddiff().

# The accuracy the density states, relative to its value (as the warning
# for a result that may miss it shows it).
density_accuracy <- "a relative 1e-09"

lift_checks <- list(x = list(range = c(-Inf, Inf, 0, 0)))

#' Posterior Density of the Difference (or Relative Lift) of Two Proportions
#'
#' For two independent binomial samples under Beta priors (uniform by
#' default), the posterior density of \eqn{p_1 - p_2}{p1 - p2} at `x`, or on
#' the relative scale that of the relative lift \eqn{p_1/p_2 - 1}{p1/p2 - 1}:
#' the derivative of \eqn{-P(p_1 - p_2 \ge x)}{-P(p1 - p2 >= x)} that
#' [`pdiff`] computes.
#'
#' @param x the points at which to evaluate the density: any numbers.
#' @param succ1,succ2 numbers of successes of the two samples: whole numbers
#'   from 0 to `trials1` and `trials2`.  Required.
#' @param trials1,trials2 numbers of trials: whole numbers from 0 to
#'   `.Machine$integer.max`.  Required.
#' @param prior the Beta prior of the proportions: the shapes
#'   `c(alpha, beta)` shared by both samples, or a 2 x 2 matrix whose row
#'   \eqn{k} holds the shapes of sample \eqn{k}.  Each shape must lie
#'   between 0.001 and \eqn{10^9}{1e9}.  The default is the uniform prior.
#' @param scale `"absolute"` (the default) for the density of \eqn{p_1 -
#'   p_2}{p1 - p2}, `"relative"` for that of \eqn{p_1/p_2 - 1}{p1/p2 - 1}.
#' @param threads the number of native threads to compute on: one whole
#'   number of at least 1.  The default is the option `Tarvolen.threads`,
#'   or 1.  The results do not depend on it.
#' @details
#' With the posteriors \eqn{p_k \sim}{pk ~} Beta(\eqn{a_k, b_k}{ak, bk})
#' (`ak = alphak + succk`, `bk = betak + trialsk - succk`), independent,
#' \deqn{f_{p_1 - p_2}(x) = \int f_1(x + t) f_2(t)\, dt, \qquad
#' f_{p_1/p_2 - 1}(x) = \int f_1((1 + x) t)\, t\, f_2(t)\, dt,}{
#' f(x) = integral of f1(x + t) f2(t) dt, or of f1((1 + x) t) t f2(t) dt,}
#' over the values of \eqn{t}{t} that keep both arguments in \eqn{[0,
#' 1]}.  The integral is taken natively with adaptive Gauss-Kronrod panels
#' over the range where both posteriors hold their mass, to a relative
#' accuracy of about \eqn{10^{-9}}{1e-9}, from 0 to \eqn{10^9} trials; a
#' density spike (a shape below 1: no successes or no failures under a prior
#' shape below 1) is taken out of the integrand in closed form.  Far in a
#' tail, where the density is below about \eqn{10^{-16}}{1e-16} of the
#' posteriors' own peaks, it is 0; outside the support (\eqn{|x| > 1}{|x| >
#' 1} for the difference, \eqn{x < -1} for the relative lift) it is exactly
#' 0.  A result whose error estimate is above that accuracy comes with a
#' warning naming the elements.
#'
#' The density can be infinite.  At \eqn{x = 0}, when both proportions have
#' a spike at the same end that together is too steep (\eqn{a_1 + a_2 \le
#' 1}{a1 + a2 <= 1} or \eqn{b_1 + b_2 \le 1}{b1 + b2 <= 1}; on the relative
#' scale only the latter), the value is `Inf`.  At the ends of the support
#' (\eqn{x = \pm 1}{x = -1 or 1}, and \eqn{x = -1} on the relative scale) it is
#' the limit from inside: `Inf`, a finite number or 0.
#'
#' All arguments but `prior`, `scale` and `threads` are recycled to their
#' common length; a case with an `NA` gives `NA`.
#' @return A numeric vector of densities, one per case, named after `x` or
#'   else after the first count argument with one name per case.
#' @seealso [`pdiff`] (the tail probability whose derivative this is),
#'   [`pdiffCI`] (its plot draws this density with `type = "density"`).
#' @examples
#' ## Arm B (473 of 11289) against arm A (412 of 11342):
#' d <- seq(-0.005, 0.015, by = 0.005)
#' ddiff(d, 473, 11289, 412, 11342)
#'
#' ## The same as the slope of the tail probability:
#' h <- 1e-6
#' (pdiff(473, 11289, 412, 11342, delta = d - h) -
#'    pdiff(473, 11289, 412, 11342, delta = d + h)) / (2 * h)
#'
#' ## The relative lift, and a curve of it:
#' ddiff(0.15, 473, 11289, 412, 11342, scale = "relative")
#' curve(ddiff(x, 473, 11289, 412, 11342, scale = "relative"), -0.1, 0.4,
#'       xlab = "relative lift of B over A", ylab = "posterior density")
#' @keywords distribution
#' @export
ddiff <- function(x, succ1, trials1, succ2, trials2, prior = c(1, 1),
                  scale = c("absolute", "relative"),
                  threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  given <- c(x = !missing(x), succ1 = !missing(succ1), trials1 = !missing(trials1),
             succ2 = !missing(succ2), trials2 = !missing(trials2))
  if (!all(given)) missing_error(given, "ddiff", call)
  scale <- choice_arg(scale, "scale", difference_scales, call)
  shapes <- prior_arg(prior, 2L, call)
  counts <- list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2)
  p <- prepare(counts, list(x = x), lift_checks, 0, threads, call)
  cols <- p$cols
  rows <- p$rows
  out <- rep(NA_real_, p$n)
  if (is.null(rows) || length(rows)) {
    sh <- posterior_shapes(cols, rows, shapes)
    at <- as.double(at_rows(cols$x, rows))
    value <- run_batch(if (scale == "absolute") {
      .Call("diffDensityBatch", sh$a1, sh$b1, sh$a2, sh$b2, at, p$threads, PACKAGE = "Tarvolen")
    } else {
      .Call("ratioDensityBatch", sh$a1, sh$b1, sh$a2, sh$b2, at, p$threads, PACKAGE = "Tarvolen")
    }, rows, call, p$n, density_accuracy)
    if (is.null(rows)) out <- value else out[rows] <- value
  }
  nm <- names(x)
  names(out) <- if (!is.null(nm) && length(nm) == p$n) nm else case_names(counts, p$n)
  out
}
