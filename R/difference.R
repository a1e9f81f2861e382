# The difference of two proportions: tail probability, interval and band.

# How the further columns are checked (see prepare()).  A shift may be any
# number (plus or minus infinity is settled here, a missing one gives NA);
# the quick check takes finite ones.
difference_checks <- list(
  delta = list(range = c(-Inf, Inf, 0, 0)),
  tol = list(range = c(0, Inf, 0, 0), what = "a finite number greater than 0"),
  tailProb = list(range = c(0, 0.5, 0, 1), what = "a number greater than 0 and at most 0.5"),
  conf.level = list(range = c(0, 1, 1, 0), what = "a number of at least 0 and less than 1"),
  halfWidth = list(range = c(0, Inf, 1, 0), what = "a finite number of at least 0")
)

difference_scales <- c("absolute", "relative")

# The coarsest tolerance of the reference method's quadrature.  Its start
# rule can miss a narrow posterior's whole mass once the tolerance is loose
# enough to accept the first estimate: over 800 random pairs of samples (up
# to 10^7 trials) its error stayed below 0.5 * tol up to tol = 1e-6, reached
# 7.6 * tol at 1e-5, and from 3e-5 on it returned 2e-4 for a probability of 1
# (699 of 1235 against 11 of 109, delta = -0.05).
max_reference_tol <- 1e-6

# The required arguments of a two-sample function: an input error naming
# those not given.
two_sample_given <- function(given, fun, call) {
  if (!all(given)) missing_error(given, fun, call)
}

# The method, prior and scale of a two-sample call, checked together:
# list(method, shapes, scale).
difference_options <- function(method, prior, scale, call) {
  o <- method_options(method, prior, 2L, scale, "scale", difference_scales,
                      "on the absolute scale", call)
  list(method = o$method, shapes = o$shapes, scale = o$choice)
}

# The options when none is given: the fast method under the uniform prior,
# on the absolute scale.
difference_defaults <- list(method = "fast", shapes = matrix(1, 2L, 2L), scale = "absolute")
# The default path's prior shapes, looked up without a `$` call.
difference_shapes <- difference_defaults$shapes

# The posterior shapes of both samples at the cases `rows` (NULL: all):
# list(a1, b1, a2, b2), plain doubles.  Written out: it runs on every call.
posterior_shapes <- function(cols, rows, shapes) {
  s1 <- cols$succ1
  n1 <- cols$trials1
  s2 <- cols$succ2
  n2 <- cols$trials2
  if (!is.null(rows)) {
    s1 <- s1[rows]
    n1 <- n1[rows]
    s2 <- s2[rows]
    n2 <- n2[rows]
  }
  s1 <- as.double(s1)
  s2 <- as.double(s2)
  list(a1 = shapes[1L] + s1, b1 = shapes[3L] + (as.double(n1) - s1),
       a2 = shapes[2L] + s2, b2 = shapes[4L] + (as.double(n2) - s2))
}

# The accuracy the fast tail probability states for the tolerances `tol`
# (NULL: the default): the tolerance, used within [1e-15, 1e-12].
fast_accuracy <- function(tol) {
  if (is.null(tol)) return(stated_accuracy)
  pmin(pmax(as.double(tol), 1e-15), stated_accuracy)
}

# The counts at the cases `rows`, as the reference entry points take them.
reference_counts <- function(cols, rows) {
  list(s1 = as.integer(at_rows(cols$succ1, rows)), n1 = as.integer(at_rows(cols$trials1, rows)),
       s2 = as.integer(at_rows(cols$succ2, rows)), n2 = as.integer(at_rows(cols$trials2, rows)))
}

#' Posterior Probability That One Proportion Exceeds Another by a Shift
#'
#' For two independent binomial samples under Beta priors (uniform by
#' default), the posterior probability \eqn{P(p_1 - p_2 \ge \delta)}{P(p1 -
#' p2 >= delta)} that the first proportion exceeds the second by at least
#' `delta`, or on the relative scale \eqn{P(p_1/p_2 - 1 \ge
#' \delta)}{P(p1/p2 - 1 >= delta)}.
#'
#' @param succ1,succ2 numbers of successes of the two samples: whole numbers
#'   from 0 to `trials1` and `trials2` (doubles with whole values
#'   are accepted).  Required.
#' @param trials1,trials2 numbers of trials: whole numbers from 0 to
#'   `.Machine$integer.max`.  Required.  A sample of 0 trials (and 0
#'   successes) leaves its proportion at its prior.
#' @param delta the shift \eqn{\delta}{delta}: any number.  Since both
#'   \eqn{p_1 - p_2}{p1 - p2} and \eqn{p_1/p_2 - 1}{p1/p2 - 1} lie in
#'   \eqn{[-1, \infty)}{[-1, Inf)}, `delta = Inf` gives exactly 0 and
#'   `delta = -Inf` exactly 1 without any computation.
#' @param tol the tolerance of the quadrature: `NULL` (the method's
#'   default) or a finite number greater than 0.  For `"fast"` it is
#'   the target absolute accuracy of the integration, default
#'   \eqn{10^{-12}}{1e-12}; it is used within \eqn{[10^{-15},
#'   10^{-12}]}{[1e-15, 1e-12]}, so a coarser value still gets
#'   \eqn{10^{-12}}{1e-12}.  For `"reference"` it is the quadrature's
#'   relative tolerance, default \eqn{10^{-10}}{1e-10}, at most
#'   \eqn{10^{-6}}{1e-6}: a coarser tolerance lets the quadrature's first
#'   estimate stand, which can miss a narrow posterior's mass altogether
#'   (from about \eqn{3 \times 10^{-5}}{3e-5} it returned
#'   \eqn{2 \times 10^{-4}}{2e-4} for a probability of 1); values below
#'   about \eqn{10^{-18}}{1e-18} act as that floor.  The relative scale does
#'   not use it.
#' @param threads the number of native threads to compute on: one whole
#'   number of at least 1.  The default is the option
#'   `Tarvolen.threads`, or 1.  More than 256 are used as 256.  The
#'   results do not depend on it.
#' @param method `"fast"` (the default) or `"reference"`; see
#'   Details.
#' @param prior the Beta prior of the proportions: the shapes
#'   `c(alpha, beta)` shared by both samples, or a 2 x 2 matrix whose
#'   row \eqn{k} holds the shapes of sample \eqn{k}.
#'   Each shape must lie between 0.001 and \eqn{10^9}{1e9}, the range on
#'   which the computations are accurate (see [`Tarvolen`]).
#'   The default `c(1, 1)` is the uniform prior.
#' @param scale `"absolute"` (the default) for the difference \eqn{p_1 -
#'   p_2}{p1 - p2}, or `"relative"` for the relative lift
#'   \eqn{p_1/p_2 - 1}{p1/p2 - 1}.
#' @details
#' The posteriors are \eqn{p_k \sim}{pk ~} Beta(`alphak + succk`,
#' `betak + trialsk - succk`), independent, and
#' \deqn{P(p_1 - p_2 \ge \delta) = \int_0^1 f_1(t)\, F_2(t - \delta)\, dt,}{
#' P(p1 - p2 >= delta) = integral over [0, 1] of f1(t) F2(t - delta) dt,}
#' with \eqn{f_1}{f1} the posterior density of \eqn{p_1}{p1} and
#' \eqn{F_2}{F2} the posterior distribution function of \eqn{p_2}{p2}.  For
#' `delta = 0` it is the probability that the first proportion is the
#' larger.
#'
#' `method = "fast"` integrates over the narrower posterior, over the
#' window where its log density is within 32 of its peak, with adaptive
#' Gauss-Kronrod panels, and evaluates the Beta functions in double
#' precision (long double where double measurably loses accuracy).  At
#' `delta = 0`, where one posterior has a shape of exactly 1 (no
#' successes, or no failures, under the uniform prior) and the other a
#' whole shape up to 100 on the matching side (under 100 successes, for
#' instance), the probability is instead an exact moment of the other
#' posterior, a product of at most 100 factors.
#' Its absolute error is at most about \eqn{10^{-12}}{1e-12}, from 0 to
#' \eqn{10^9} trials, pinned and lopsided samples included.  Only the fast
#' method takes a prior other than the uniform one and the relative scale.
#'
#' `method = "reference"` is the original computation, bit for bit:
#' adaptive Gauss-Lobatto-Kronrod quadrature (Gander and Gautschi, 2000) of
#' the integral above over ranges of 25 posterior standard deviations, to
#' the relative tolerance `tol`, under the uniform prior.  Its error is
#' about `tol`, but with counts near \eqn{10^9} and a posterior pinned
#' at 0 or 1 it cannot place its nodes finely enough: there it is off by up
#' to about \eqn{1.3 \times 10^{-8}}{1.3e-8} (for two samples of
#' \eqn{10^9} successes in \eqn{10^9} trials it gives 0.5000000038 for 0.5,
#' and `pdiff(1e9, 1e9, 0, 1e9)` is 1.000000013 before it is moved onto
#' 1).  Use the fast method where that matters.
#'
#' With the reference method, each tail probability stops refining its
#' integral after 8,388,608 (\eqn{2^{23}}{2^23}) evaluations of the
#' integrand, or after 20 seconds once 16,384 evaluations are made.  Only a
#' tolerance below the rounding noise of the integrand comes near this
#' limit, such as `tol = 1e-16` with a posterior pinned near 0 or 1 by
#' \eqn{10^8}{10^8} or more trials.  The value returned is then the
#' estimate reached so far, typically within \eqn{10^{-9}}{1e-9} of a fully
#' refined value, but it may miss the requested tolerance; a limit reached
#' by time can give slightly different values between runs and machines.
#' Such a call returns within about 25 s, and gives a warning that names the
#' cases (counted among all cases) and suggests `method = "fast"`.
#' Calls below the limit are not affected.
#'
#' Either way, a probability that rounding places just outside \eqn{[0,
#' 1]} is moved onto the nearer end; the `.Call` entry points of the
#' reference computation keep their unmoved values.
#'
#' All arguments but `threads`, `method`, `prior` and
#' `scale` are recycled to their common length (each must have length
#' 1 or that length); element \eqn{i} in an error message is the \eqn{i}-th
#' case after recycling.  A case with an `NA` (or `NaN`) input
#' gives `NA`.
#' @return
#' A numeric vector, one probability in \eqn{[0, 1]} per case.  It carries
#' the names of the first count argument that has one name per case, and no
#' other attribute.
#' @references
#' Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
#' *BIT Numerical Mathematics*, **40**, 84--101.
#' \doi{10.1023/A:1022318402393}
#' @seealso
#' [`pdiffCI`], whose ends are where this probability reaches
#' given values; [`pdiffInRegion`].
#' @examples
#' ## Probability that arm B (540 of 10000) beats arm A (480 of 10000),
#' ## and that it does so by at least 0.2 and 0.5 percentage points:
#' pdiff(540, 10000, 480, 10000, delta = c(0, 0.002, 0.005))
#'
#' ## The same by simulation from the two posteriors:
#' set.seed(1)
#' mean(rbeta(1e5, 541, 9461) - rbeta(1e5, 481, 9521) >= 0.002)
#'
#' ## Named segments give named probabilities:
#' pdiff(c(mobile = 310, desktop = 230), c(5200, 4800), c(270, 210), c(5100, 4900))
#'
#' ## A relative lift of at least 5%, and a Beta(2, 38) prior for both arms:
#' pdiff(540, 10000, 480, 10000, delta = 0.05, scale = "relative")
#' pdiff(540, 10000, 480, 10000, prior = c(2, 38))
#'
#' ## Shifts beyond the range of p1 - p2:
#' pdiff(3, 10, 6, 20, delta = c(-Inf, Inf))
#' @keywords htest
#' @export
pdiff <- function(succ1, trials1, succ2, trials2, delta = 0, tol = NULL,
                  threads = getOption("Tarvolen.threads", 1L),
                  method = c("fast", "reference"), prior = c(1, 1),
                  scale = c("absolute", "relative")) {
  # The default path in one call (bindings/fast_cases.cpp): the quick check,
  # the computation and the named result; NULL sends the call on below.
  # With four arguments given, all of them counts, every other one is at its
  # default (the usual call, spared the other tests).
  if (nargs() == 4L) {
    if (!missing(succ1) && !missing(trials1) && !missing(succ2) && !missing(trials2)) {
      out <- .Call(C_pdiffDirect, succ1, trials1, succ2, trials2, 0, NULL, NULL,
                   difference_checks, difference_shapes)
      if (!is.null(out)) return(out)
    }
  } else if (missing(method) && missing(prior) && missing(scale) && !missing(succ1) &&
             !missing(trials1) && !missing(succ2) && !missing(trials2)) {
    out <- .Call(C_pdiffDirect, succ1, trials1, succ2, trials2, delta, tol,
                 if (missing(threads)) NULL else threads, difference_checks, difference_shapes)
    if (!is.null(out)) return(out)
  }
  if (missing(succ1) || missing(trials1) || missing(succ2) || missing(trials2)) {
    two_sample_given(c(succ1 = !missing(succ1), trials1 = !missing(trials1),
                       succ2 = !missing(succ2), trials2 = !missing(trials2)), "pdiff",
                     sys.call())
  }
  # The fast method's one native call on the absolute scale (see
  # bindings/fast_cases.cpp): the finished probabilities, named and in
  # [0, 1].  With quick = TRUE the columns are the user's, and the result is
  # NULL unless they pass the quick check and the computation succeeds (the
  # full checks then take over); with quick = FALSE they are the checked
  # columns, and `rows` the cases to compute (NULL: all; NA elsewhere).
  counts <- list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2)
  defaults <- missing(method) && missing(prior) && missing(scale)
  if (defaults) {
    # Written out (not through fast_cases()): this is the whole default path.
    out <- .Call("fastPdiffCases", counts,
                 list(delta = delta, tol = if (is.null(tol)) 1e-12 else tol),
                 difference_checks, difference_defaults$shapes, threads, NULL, TRUE,
                 PACKAGE = "Tarvolen")
    if (!is.null(out)) {
      if (is.null(attr(out, "inexact", exact = TRUE))) return(out)
      return(run_batch(out, NULL, sys.call(), accuracy = fast_accuracy(tol)))
    }
  }
  fast_cases <- function(counts, reals, shapes, threads, rows, quick) {
    .Call("fastPdiffCases", counts, reals, difference_checks, shapes, threads, rows, quick,
          PACKAGE = "Tarvolen")
  }
  call <- sys.call()
  opt <- if (defaults) difference_defaults else difference_options(method, prior, scale, call)
  if (is.null(tol)) tol <- if (opt$method == "fast") 1e-12 else 1e-10
  reals <- list(delta = delta, tol = tol)
  lane <- opt$method == "fast" && opt$scale == "absolute"
  p <- prepare(counts, reals, difference_checks, 0, threads, call)
  cols <- p$cols
  rows <- p$rows
  if (opt$method == "reference") {
    check_real(cols$tol, "tol", c(0, max_reference_tol, 0, 1),
               sprintf("a number greater than 0 and at most %s with method = \"reference\"",
                       show_bound(max_reference_tol)), call)
  }
  out <- NULL
  if (!is.null(rows)) {
    # Both scales have their values in [-1, Inf): no shift beyond plus or
    # minus infinity needs computing.
    out <- rep(NA_real_, p$n)
    shift <- recycle(cols$delta, p$n)[rows]
    out[rows[shift == Inf]] <- 0
    out[rows[shift == -Inf]] <- 1
    rows <- rows[is.finite(shift)]
  }
  if (lane) {
    value <- run_batch(fast_cases(cols[names(counts)], cols[names(reals)], opt$shapes,
                                  p$threads, rows, FALSE), rows, call, p$n,
                       fast_accuracy(recycle(cols$tol, p$n)))
    if (!is.null(out)) {
      out[rows] <- value[rows]
      value <- out
    }
    names(value) <- case_names(counts, p$n)
    return(value)
  }
  if (is.null(rows) || length(rows)) {
    d <- cols$delta
    e <- cols$tol
    if (!is.null(rows)) {
      d <- d[rows]
      e <- e[rows]
    }
    d <- as.double(d)
    e <- as.double(e)
    value <- if (opt$method == "reference") {
      k <- reference_counts(cols, rows)
      run_batch(.Call("pdiffBatch", k$s1, k$n1, k$s2, k$n2, d, e, p$threads,
                      PACKAGE = "Tarvolen"), rows, call, p$n)
    } else {
      sh <- posterior_shapes(cols, rows, opt$shapes)
      run_batch(.Call("relativeTailBatch", sh$a1, sh$b1, sh$a2, sh$b2, d, p$threads,
                      PACKAGE = "Tarvolen"), rows, call, p$n)
    }
    if (is.null(out)) out <- value else out[rows] <- value
  }
  names(out) <- case_names(counts, p$n)
  clamp_probability(out)
}

#' Posterior Interval for the Difference of Two Proportions
#'
#' For two independent binomial samples under Beta priors (uniform by
#' default), the interval for \eqn{p_1 - p_2}{p1 - p2}, or for the relative
#' lift \eqn{p_1/p_2 - 1}{p1/p2 - 1}, that leaves posterior probability
#' `tailProb` in each tail.
#'
#' @param succ1,succ2 numbers of successes of the two samples: whole numbers
#'   from 0 to `trials1` and `trials2` (doubles with whole values
#'   are accepted).  Required.
#' @param trials1,trials2 numbers of trials: whole numbers from 0 to
#'   `.Machine$integer.max`.  Required.  A sample of 0 trials (and 0
#'   successes) leaves its proportion at its prior.
#' @param tailProb the posterior probability in each tail: greater than 0
#'   and at most 0.5.  The interval holds `1 - 2 * tailProb`; the
#'   default gives a 95% interval.
#' @param threads the number of native threads to compute on: one whole
#'   number of at least 1.  The default is the option
#'   `Tarvolen.threads`, or 1.  With more than one, the two ends of a
#'   case are searched at the same time by the reference method.  More than
#'   256 are used as 256.  The results do not depend on it.
#' @param method `"fast"` (the default) or `"reference"`; see
#'   Details.
#' @param prior the Beta prior of the proportions: the shapes
#'   `c(alpha, beta)` shared by both samples, or a 2 x 2 matrix whose
#'   row \eqn{k} holds the shapes of sample \eqn{k}.
#'   Each shape must lie between 0.001 and \eqn{10^9}{1e9}, the range on
#'   which the computations are accurate (see [`Tarvolen`]).
#'   The default `c(1, 1)` is the uniform prior.
#' @param scale `"absolute"` (the default) for an interval for
#'   \eqn{p_1 - p_2}{p1 - p2}, or `"relative"` for one for
#'   \eqn{p_1/p_2 - 1}{p1/p2 - 1}.
#' @param conf.level the posterior probability of each interval, at least 0
#'   and less than 1: another way to give the level, as `conf.level =
#'   1 - 2 * tailProb`.  Give `tailProb` or `conf.level`, not
#'   both.
#' @param x a result of `pdiffCI`.
#' @param digits the number of significant digits to print.
#' @param row the row of `x` to plot.
#' @param points the number of shifts \eqn{d} at which the plot evaluates
#'   the tail probability, with [`pdiff`] (for `type = "density"`, the
#'   density with [`ddiff`] at 5 times as many).
#' @param type what `plot` draws: `"tail"` (the default), the tail
#'   probability, or `"density"`, the posterior density of the lift.
#' @param deparse.level as for [`rbind`].
#' @param ... for `plot`, graphical parameters passed to
#'   \code{\link[graphics]{plot.default}}; for `print` and
#'   `format`, passed to [`print.data.frame`]; for
#'   `rbind`, the results to bind; for `[`, the indices.
#' @details
#' With the posteriors \eqn{p_k \sim}{pk ~} Beta(`alphak + succk`,
#' `betak + trialsk - succk`), independent, the lower end is the shift
#' \eqn{d} with \eqn{P(p_1 - p_2 \ge d) = 1 - }{P(p1 - p2 >= d) = 1 -
#' }`tailProb` and the upper end the shift with \eqn{P(p_1 - p_2 \ge d)
#' = }{P(p1 - p2 >= d) = }`tailProb`: an equal-tailed interval that
#' holds `1 - 2 * tailProb` (on the relative scale the same with
#' \eqn{p_1/p_2 - 1}{p1/p2 - 1}).  With small samples the prior pulls both
#' proportions towards its mean, so an end can lie beyond the observed
#' difference.
#'
#' `method = "fast"` finds each end by Newton's method on \eqn{d},
#' with the density of the difference as the derivative, kept inside a
#' bracket with bisection as the fallback; the tail probability at each end
#' is within about \eqn{10^{-12}}{1e-12} of its target, computed as in
#' [`pdiff`].  Only the fast method takes a prior other than the
#' uniform one and the relative scale.
#'
#' `method = "reference"` is the original computation, bit for bit,
#' under the uniform prior: each end is found by bisection on \eqn{d}, to
#' within \eqn{10^{-10}}{1e-10} of its target probability, with the
#' reference tail probability of [`pdiff`] at tolerance
#' \eqn{10^{-10}}{1e-10}, so a `tailProb` below about
#' \eqn{10^{-10}}{1e-10} gives ends no further out than that tolerance
#' allows (and with counts near \eqn{10^9} and a pinned posterior, the tail
#' itself is off by up to about \eqn{10^{-8}}{1e-8}; see
#' [`pdiff`]).  The tail probabilities of the search, at
#' tolerance \eqn{10^{-10}}{1e-10}, stay far below the work limit of
#' [`pdiff`]'s reference method (some 1,000 evaluations of the
#' integrand each, where the limit is 8,388,608, even for posteriors pinned
#' by \eqn{2^{31} - 1}{2^31 - 1} trials), so no interval is cut short.
#'
#' All of `succ1`, `trials1`, `succ2`, `trials2` and
#' `tailProb` (or `conf.level`) are recycled to their common
#' length (each must have length 1 or that length); element \eqn{i} in an
#' error message is the \eqn{i}-th case after recycling.  A case with an
#' `NA` (or `NaN`) input gives `NA` in `lower` and
#' `upper`.
#'
#' The result is a data frame with class `"pdiffCI"`: subsetting rows
#' and `rbind` keep the class and update the attribute `level`; a
#' subset without all the columns, or a binding of results computed
#' differently (another method, prior or scale), is a plain data frame.
#' `print` says what the intervals are (level, scale and priors) and
#' which tail probability each end has; `format` returns those lines
#' as a character vector.  The rows are named after the first count vector
#' that has one name per case, where those names are unique.
#'
#' `plot` draws, for one row, the tail probability \eqn{P(p_1 - p_2 \ge
#' d)}{P(p1 - p2 >= d)} against \eqn{d} (computed with [`pdiff`]),
#' with the two ends, their target probabilities and the observed difference
#' marked; on the relative scale it draws \eqn{P(p_1/p_2 - 1 \ge d)}{P(p1/p2 - 1
#' >= d)} with the observed relative lift, over a range that may reach
#' beyond 1.  Title, axis and legend say which scale is shown.  A row whose
#' estimate is undefined (a sample without trials, or no successes in the
#' second sample on the relative scale) is drawn without its mark, and the
#' legend says why.  It returns the plotted curve, a data frame of `d`
#' and `prob`, invisibly.  With `type = "density"` it draws instead the
#' posterior density of the difference (or of the relative lift), computed
#' with [`ddiff`], with the interval shaded and the observed lift marked,
#' and returns the data frame of `d` and `density`.
#' @return
#' `pdiffCI` returns a data frame of class `c("pdiffCI",
#' "data.frame")` with one row per case and columns
#' \item{succ1, trials1, succ2, trials2}{the counts (integer).}
#' \item{tailProb}{the probability in each tail.}
#' \item{estimate}{the observed difference `succ1 / trials1 - succ2 /
#' trials2`, or on the relative scale `(succ1 / trials1) / (succ2 /
#' trials2) - 1` (`NaN` where a sample has no trials).}
#' \item{lower, upper}{the ends of the interval.}
#' and the attribute `level`, the posterior probability of the
#' intervals, `1 - 2 * tailProb`: a single number when all rows share
#' it, else one per row.  The attributes `method`, `prior` (a 2
#' x 2 matrix of shapes, one row per sample) and `scale` say how it
#' was computed.
#'
#' `print` returns `x` invisibly; `format` a character vector
#' of lines; `plot` invisibly a data frame of the plotted points
#' (`d`, `prob`).
#' @references
#' Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
#' *BIT Numerical Mathematics*, **40**, 84--101.
#' \doi{10.1023/A:1022318402393}
#'
#' Gelman, A., Carlin, J. B., Stern, H. S., Dunson, D. B., Vehtari, A. and
#' Rubin, D. B. (2013). *Bayesian Data Analysis*, 3rd edition. Chapman
#' and Hall/CRC.
#' @seealso
#' [`pdiff`], [`pdiffInRegion`], [`singleCI`].
#' @examples
#' ci <- pdiffCI(c(30, 45), 100, 40, 100)
#' ci
#'
#' ## Each end has its target tail probability:
#' pdiff(30, 100, 40, 100, delta = c(ci$lower[1], ci$upper[1]))
#'
#' ## A 90% interval, and two results bound together:
#' rbind(ci, pdiffCI(30, 100, 40, 100, conf.level = 0.9))
#'
#' ## The relative lift of arm B over arm A, and a sample without trials:
#' pdiffCI(473, 11289, 412, 11342, scale = "relative")
#' pdiffCI(0, 0, 412, 11342)
#'
#' plot(ci, row = 1)
#' @keywords htest
#' @order 1
#' @export
pdiffCI <- function(succ1, trials1, succ2, trials2, tailProb = 0.025,
                    threads = getOption("Tarvolen.threads", 1L),
                    method = c("fast", "reference"), prior = c(1, 1),
                    scale = c("absolute", "relative"), conf.level) {
  call <- sys.call()
  if (missing(succ1) || missing(trials1) || missing(succ2) || missing(trials2)) {
    two_sample_given(c(succ1 = !missing(succ1), trials1 = !missing(trials1),
                       succ2 = !missing(succ2), trials2 = !missing(trials2)), "pdiffCI", call)
  }
  opt <- if (missing(method) && missing(prior) && missing(scale)) difference_defaults
         else difference_options(method, prior, scale, call)
  by_conf <- !missing(conf.level)
  if (by_conf && !missing(tailProb)) {
    input_error("give `tailProb` or `conf.level`, not both (conf.level = 1 - 2 * tailProb)", call)
  }
  level <- if (by_conf) list(conf.level = conf.level) else list(tailProb = tailProb)
  counts <- list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2)
  # The ends are defined by tail probabilities, which a sample without
  # trials (its posterior is the prior) has too.
  p <- prepare(counts, level, difference_checks, 0, threads, call)
  cols <- p$cols
  if (by_conf) cols <- c(cols[names(counts)], list(tailProb = (1 - cols$conf.level) / 2))

  rows <- p$rows
  lower <- upper <- NULL
  if (is.null(rows) || length(rows)) {
    q <- as.double(at_rows(cols$tailProb, rows))
    res <- if (opt$method == "reference") {
      k <- reference_counts(cols, rows)
      run_batch(.Call("pdiffCIBatch", k$s1, k$n1, k$s2, k$n2, q, p$threads,
                      PACKAGE = "Tarvolen"), rows, call, p$n)
    } else {
      sh <- posterior_shapes(cols, rows, opt$shapes)
      run_batch(switch(opt$scale,
        absolute = .Call("fastPdiffCIBatch", sh$a1, sh$b1, sh$a2, sh$b2, q, p$threads,
                         PACKAGE = "Tarvolen"),
        relative = .Call("relativeCIBatch", sh$a1, sh$b1, sh$a2, sh$b2, q, p$threads,
                         PACKAGE = "Tarvolen")),
        rows, call, p$n)
    }
    lower <- res$lower
    upper <- res$upper
  }
  difference_result(cols, p$n, rows, lower, upper, case_names(counts, p$n),
                    list(method = opt$method, prior = opt$shapes, scale = opt$scale))
}

# The result frame from checked columns (each of length 1 or n; the counts
# whole, as doubles or integers), the ends of the intervals at the cases
# `rows` (NULL: all), the row names (or NULL) and what was computed.
difference_result <- function(cols, n, rows, lower, upper, row_names, info) {
  s1 <- recycle(as.integer(cols$succ1), n)
  n1 <- recycle(as.integer(cols$trials1), n)
  s2 <- recycle(as.integer(cols$succ2), n)
  n2 <- recycle(as.integer(cols$trials2), n)
  tail <- recycle(as.double(cols$tailProb), n)
  estimate <- switch(info$scale, absolute = s1 / n1 - s2 / n2, relative = (s1 / n1) / (s2 / n2) - 1)
  result_frame(list(succ1 = s1, trials1 = n1, succ2 = s2, trials2 = n2, tailProb = tail,
                    estimate = estimate,
                    lower = at_cases(lower, n, rows), upper = at_cases(upper, n, rows)),
               n, "pdiffCI", 1 - 2 * tail, row_names, info)
}

#' Posterior Probability That the Difference of Two Proportions Lies in a Band
#'
#' For two independent binomial samples under Beta priors (uniform by
#' default), the posterior probability \eqn{P(-h \le p_1 - p_2 < h)}{P(-h
#' <= p1 - p2 < h)} that the difference lies within `halfWidth` of
#' zero.  With \eqn{h} the largest difference that does not matter in
#' practice, this is the probability that the two proportions are
#' practically equivalent.
#'
#' @param succ1,succ2 numbers of successes of the two samples: whole numbers
#'   from 0 to `trials1` and `trials2` (doubles with whole values
#'   are accepted).  Required.
#' @param trials1,trials2 numbers of trials: whole numbers from 0 to
#'   `.Machine$integer.max`.  Required.  A sample of 0 trials (and 0
#'   successes) leaves its proportion at its prior.
#' @param halfWidth the half-width \eqn{h} of the band: a finite number of
#'   at least 0.  Required.  `halfWidth = 0` gives 0.
#' @param threads the number of native threads to compute on: one whole
#'   number of at least 1.  The default is the option
#'   `Tarvolen.threads`, or 1.  More than 256 are used as 256.  The
#'   results do not depend on it.
#' @param method `"fast"` (the default) or `"reference"`; see
#'   Details.
#' @param prior the Beta prior of the proportions: the shapes
#'   `c(alpha, beta)` shared by both samples, or a 2 x 2 matrix whose
#'   row \eqn{k} holds the shapes of sample \eqn{k}.
#'   Each shape must lie between 0.001 and \eqn{10^9}{1e9}, the range on
#'   which the computations are accurate (see [`Tarvolen`]).
#'   The default `c(1, 1)` is the uniform prior.
#' @details
#' The posteriors are \eqn{p_k \sim}{pk ~} Beta(`alphak + succk`,
#' `betak + trialsk - succk`), independent.  Since the difference has a
#' continuous distribution, it makes no difference whether the ends of the
#' band are included.
#'
#' `method = "fast"` computes the band as one integral over the
#' narrower posterior of the other's probability of the band, formed without
#' cancellation; its absolute error is at most about \eqn{10^{-12}}{1e-12}
#' (see [`pdiff`] for the engine).  It is the only method that
#' takes a prior other than the uniform one.
#'
#' `method = "reference"` is the original computation, bit for bit,
#' under the uniform prior: \eqn{P(p_1 - p_2 \ge -h) - P(p_1 - p_2 \ge
#' h)}{P(p1 - p2 >= -h) - P(p1 - p2 >= h)}, the two tail probabilities of
#' [`pdiff`]'s reference computation at relative tolerance
#' \eqn{10^{-16}}{1e-16}; a result within \eqn{10^{-10}}{1e-10} outside
#' \eqn{[0, 1]} is moved onto the nearer end.  A narrow band between two
#' tails near 1 loses digits to the subtraction, and with counts near
#' \eqn{10^9} and a pinned posterior the tails themselves are off by up to
#' about \eqn{10^{-8}}{1e-8} (see [`pdiff`]).
#'
#' With the reference method, each of the two tail probabilities stops
#' refining its integral after 8,388,608 (\eqn{2^{23}}{2^23}) evaluations of
#' the integrand, or after 20 seconds once 16,384 evaluations are made.
#' Only a tolerance below the rounding noise of the integrand comes near
#' this limit, such as the \eqn{10^{-16}}{1e-16} used here with a posterior
#' pinned near 0 or 1 by \eqn{10^8}{10^8} or more trials.  The value
#' returned is then the estimate reached so far, typically within
#' \eqn{10^{-9}}{1e-9} of a fully refined value, but it may miss the
#' requested tolerance; a limit reached by time can give slightly different
#' values between runs and machines.  Such a call returns within about 45 s,
#' and gives a warning that names the cases (counted among all cases) and
#' suggests `method = "fast"`.  Calls below the limit are not affected.
#'
#' Either way the result is moved into \eqn{[0, 1]} where rounding places
#' it just outside.
#'
#' Read against a region of practical equivalence (Kruschke, 2018): a
#' probability near 1 says the proportions differ by less than \eqn{h}; one
#' near 0 says they differ by more; in between, the data do not decide.
#'
#' All arguments but `threads`, `method` and `prior` are
#' recycled to their common length (each must have length 1 or that
#' length); element \eqn{i} in an error message is the \eqn{i}-th case after
#' recycling.  A case with an `NA` (or `NaN`) input gives
#' `NA`.
#' @return
#' A numeric vector, one probability in \eqn{[0, 1]} per case.  It carries
#' the names of the first count argument that has one name per case, and no
#' other attribute.
#' @references
#' Kruschke, J. K. (2018). Rejecting or accepting parameter values in
#' Bayesian estimation. *Advances in Methods and Practices in
#' Psychological Science*, **1**(2), 270--280.
#' \doi{10.1177/2515245918771304}
#'
#' Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
#' *BIT Numerical Mathematics*, **40**, 84--101.
#' \doi{10.1023/A:1022318402393}
#' @seealso
#' [`pdiff`], [`pdiffCI`].
#' @examples
#' ## Are 540 of 10000 and 480 of 10000 within one percentage point?
#' pdiffInRegion(540, 10000, 480, 10000, halfWidth = c(0.005, 0.01, 0.02))
#'
#' ## The difference of two tail probabilities:
#' pdiff(540, 10000, 480, 10000, delta = -0.01) -
#'   pdiff(540, 10000, 480, 10000, delta = 0.01)
#'
#' ## Two empty samples: the difference of two uniform proportions is
#' ## triangular, so the band holds 1 - (1 - h)^2.
#' pdiffInRegion(0, 0, 0, 0, halfWidth = 0.1)
#' @keywords htest
#' @export
pdiffInRegion <- function(succ1, trials1, succ2, trials2, halfWidth,
                          threads = getOption("Tarvolen.threads", 1L),
                          method = c("fast", "reference"), prior = c(1, 1)) {
  # The default path in one call, as in pdiff().
  if (missing(method) && missing(prior) && !missing(succ1) && !missing(trials1) &&
      !missing(succ2) && !missing(trials2) && !missing(halfWidth)) {
    out <- .Call(C_pdiffInRegionDirect, succ1, trials1, succ2, trials2, halfWidth,
                 if (missing(threads)) NULL else threads, difference_checks, difference_shapes)
    if (!is.null(out)) return(out)
  }
  if (missing(succ1) || missing(trials1) || missing(succ2) || missing(trials2) ||
      missing(halfWidth)) {
    two_sample_given(c(succ1 = !missing(succ1), trials1 = !missing(trials1),
                       succ2 = !missing(succ2), trials2 = !missing(trials2),
                       halfWidth = !missing(halfWidth)), "pdiffInRegion", sys.call())
  }
  # The fast method's one native call, as in pdiff().
  fast_cases <- function(counts, reals, shapes, threads, rows, quick) {
    .Call("fastPdiffInRegionCases", counts, reals, difference_checks, shapes, threads, rows,
          quick, PACKAGE = "Tarvolen")
  }
  counts <- list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2)
  reals <- list(halfWidth = halfWidth)
  defaults <- missing(method) && missing(prior)
  if (defaults) {
    out <- fast_cases(counts, reals, difference_defaults$shapes, threads, NULL, TRUE)
    if (!is.null(out)) {
      if (is.null(attr(out, "inexact", exact = TRUE))) return(out)
      return(run_batch(out, NULL, sys.call()))
    }
  }
  call <- sys.call()
  opt <- if (defaults) difference_defaults else difference_options(method, prior, "absolute", call)
  p <- prepare(counts, reals, difference_checks, 0, threads, call)
  cols <- p$cols
  rows <- p$rows
  if (opt$method == "fast") {
    out <- run_batch(fast_cases(cols[names(counts)], cols["halfWidth"], opt$shapes, p$threads,
                                rows, FALSE), rows, call, p$n)
    names(out) <- case_names(counts, p$n)
    return(out)
  }
  out <- NULL
  if (is.null(rows) || length(rows)) {
    h <- as.double(at_rows(cols$halfWidth, rows))
    k <- reference_counts(cols, rows)
    out <- run_batch(.Call("pdiffInRegionBatch", k$s1, k$n1, k$s2, k$n2, h, p$threads,
                           PACKAGE = "Tarvolen"), rows, call, p$n)
  }
  out <- at_cases(out, p$n, rows)
  names(out) <- case_names(counts, p$n)
  clamp_probability(out)
}
