# Decision quantities for A/B and A/B/n tests: the expected loss of choosing
# an arm, and the probability that each of several arms is best.  The
# posteriors are Beta(alpha + succ, beta + trials - succ) for a Beta(alpha,
# beta) prior; the computations are native (decision_batch.cpp).

#' Expected Loss of Choosing the First of Two Arms
#'
#' For two independent binomial samples (arms), the posterior expected loss
#' \eqn{E[\max(p_2 - p_1, 0)]}{E[max(p2 - p1, 0)]} of choosing arm 1: how much
#' rate, in proportion units, is given up on average by choosing arm 1 when
#' arm 2 may be better.  It is 0 when arm 1 is surely the better one and
#' grows with the chance and the size of arm 2's advantage.  The loss of
#' choosing arm 2 instead is the same function with the arms swapped.
#'
#' @param succ1,succ2 numbers of successes of the two arms: whole numbers
#'   from 0 to `trials1` and `trials2`.
#' @param trials1,trials2 numbers of trials: whole numbers from 0 to
#'   `.Machine$integer.max`.  An arm with 0 trials keeps its prior.
#' @param prior the shapes \eqn{(\alpha, \beta)}{(alpha, beta)} of a Beta
#'   prior: `c(alpha, beta)`, shared by both arms, or a matrix of 2
#'   columns and 2 rows, row \eqn{k} for arm \eqn{k}.
#'   Each shape must lie between 0.001 and \eqn{10^9}{1e9}, the range on
#'   which the computations are accurate (see [`Tarvolen`]).
#'   The default is the uniform prior.
#' @param threads the number of native threads to compute on: one whole
#'   number of at least 1.  The results do not depend on it.
#' @param x a result of `expectedLoss`.
#' @param digits significant digits to print.
#' @param ... passed on to `print`.
#' @details
#' The posterior of arm \eqn{k} is Beta(\eqn{\alpha_k + s_k}{alpha_k + s_k},
#' \eqn{\beta_k + n_k - s_k}{beta_k + n_k - s_k}), independent of the other.
#' The loss is one integral over the narrower posterior, whose inner
#' expectation is closed-form in incomplete beta functions:
#' \deqn{E[\max(p_2 - p_1, 0)] = \int f_1(x) \{m_2 S_2^+(x) - x S_2(x)\} dx,}{
#' E[max(p2 - p1, 0)] = integral of f1(x) (m2 S2+(x) - x S2(x)) dx,}
#' with \eqn{m_2}{m2} the posterior mean of arm 2, \eqn{S_2}{S2} its upper
#' tail and \eqn{S_2^+}{S2+} the upper tail of Beta(\eqn{a_2 + 1, b_2}{a2 + 1, b2}).
#' It is taken by Gauss-Kronrod quadrature over the window that holds all but
#' \eqn{10^{-18}}{1e-18} of each posterior; the result is accurate to about
#' \eqn{10^{-12}}{1e-12} in absolute terms (the tests check it against exact
#' sums and independent quadrature).
#'
#' A common stopping rule (Stucchio's) picks arm 1 once its expected loss is
#' below a "threshold of caring": the smallest difference in rate worth
#' acting on.
#'
#' All count arguments are recycled to their common length; a case with an
#' `NA` count gives `NA`.
#' @return
#' A numeric vector of class `"expectedLoss"`, one loss per case, which
#' prints with a line saying which way the loss points.  Arithmetic and
#' comparisons on it give plain numbers; `unclass()` drops the class.
#' @seealso
#' [`probBest`] for the losses of K arms; [`pdiff`].
#' @examples
#' ## Arm A: 412 of 11342; arm B: 473 of 11289.
#' ## Loss of choosing A (B may be better), and of choosing B:
#' expectedLoss(412, 11342, 473, 11289)
#' expectedLoss(473, 11289, 412, 11342)
#'
#' ## Against a threshold of caring of 0.1 percentage points:
#' expectedLoss(473, 11289, 412, 11342) < 0.001
#'
#' ## An informative prior per arm (rows), e.g. from earlier tests:
#' expectedLoss(412, 11342, 473, 11289, prior = rbind(c(36, 964), c(36, 964)))
#'
#' ## The same by simulation:
#' set.seed(1)
#' mean(pmax(rbeta(1e5, 474, 10817) - rbeta(1e5, 413, 10931), 0))
#' @keywords htest
#' @order 1
#' @export
expectedLoss <- function(succ1, trials1, succ2, trials2, prior = c(1, 1),
                         threads = getOption("Tarvolen.threads", 1L)) {
  # The default path (uniform prior, valid complete counts) in one call
  # (bindings/decision_batch.cpp): the quick check, the losses, their names
  # and class; NULL sends the call through the checks below.
  # With four arguments given, all of them counts, the others are at their
  # defaults (the usual call, spared the other tests).
  if (nargs() == 4L) {
    if (!missing(succ1) && !missing(trials1) && !missing(succ2) && !missing(trials2)) {
      out <- .Call(C_expectedLossDirect, succ1, trials1, succ2, trials2, NULL)
      if (!is.null(out)) return(out)
    }
  } else if (missing(prior) && !missing(succ1) && !missing(trials1) && !missing(succ2) &&
             !missing(trials2)) {
    out <- .Call(C_expectedLossDirect, succ1, trials1, succ2, trials2,
                 if (missing(threads)) NULL else threads)
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  given <- c(succ1 = !missing(succ1), trials1 = !missing(trials1),
             succ2 = !missing(succ2), trials2 = !missing(trials2))
  if (!all(given)) missing_error(given, "expectedLoss", call)
  # Valid complete counts (most calls) skip the full checks; the native
  # code recycles columns of length 1.
  n <- quick_check(list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2),
                   list(), list(), 0, threads)
  if (n > 0L) {
    shapes <- prior_arg(prior, 2L, call)
    out <- run_batch(.Call("expectedLossBatch", shapes[1L, 1L] + as.double(succ1),
                           shapes[1L, 2L] + (as.double(trials1) - as.double(succ1)),
                           shapes[2L, 1L] + as.double(succ2),
                           shapes[2L, 2L] + (as.double(trials2) - as.double(succ2)),
                           as.integer(threads), PACKAGE = "Tarvolen"),
                     NULL, call, n)
    names(out) <- case_names(list(succ1, trials1, succ2, trials2), n)
    return(structure(out, class = "expectedLoss"))
  }
  cols <- list(succ1 = numeric_arg(succ1, "succ1", call),
               trials1 = numeric_arg(trials1, "trials1", call),
               succ2 = numeric_arg(succ2, "succ2", call),
               trials2 = numeric_arg(trials2, "trials2", call))
  shapes <- prior_arg(prior, 2L, call)
  threads <- check_threads(threads, call)
  cols <- recycle_columns(cols, call)
  check_trials(cols$trials1, "trials1", 0, call)
  check_succ(cols$succ1, cols$trials1, "succ1", "trials1", call)
  check_trials(cols$trials2, "trials2", 0, call)
  check_succ(cols$succ2, cols$trials2, "succ2", "trials2", call)

  out <- rep(NA_real_, length(cols$succ1))
  rows <- which(complete_rows(cols))
  if (length(rows)) {
    s1 <- cols$succ1[rows]
    s2 <- cols$succ2[rows]
    out[rows] <- run_batch(.Call("expectedLossBatch", shapes[1L, 1L] + s1,
                                 shapes[1L, 2L] + (cols$trials1[rows] - s1),
                                 shapes[2L, 1L] + s2,
                                 shapes[2L, 2L] + (cols$trials2[rows] - s2), threads,
                                 PACKAGE = "Tarvolen"),
                           rows, call, length(out))
  }
  names(out) <- case_names(list(succ1, trials1, succ2, trials2), length(out))
  structure(out, class = "expectedLoss")
}

#' @rdname expectedLoss
#' @order 2
#' @export
print.expectedLoss <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  s <- text_symbols()
  writeLines(c(sprintf("Expected loss of choosing arm 1: E[max(p2 %s p1, 0)], in proportion units",
                       s$minus),
               "(the rate given up, on average, by choosing arm 1 where arm 2 may be better)"))
  print(unclass(x), digits = digits, ...)
  invisible(x)
}

#' @rdname expectedLoss
#' @order 3
#' @param row.names,optional as for [`as.data.frame`]: a result is one
#'   column, named `nm`, keeping its class (so it prints as a loss), with
#'   the names of the cases as row names.
#' @param nm the name of the column.
#' @export
as.data.frame.expectedLoss <- function(x, row.names = NULL, optional = FALSE, ...,
                                       nm = deparse1(substitute(x))) {
  as.data.frame.vector(x, row.names = row.names, optional = optional, ..., nm = nm)
}

#' @rdname expectedLoss
#' @usage NULL
#' @export
format.expectedLoss <- function(x, ...) format(unclass(x), ...)

#' @rdname expectedLoss
#' @usage NULL
#' @export
`[.expectedLoss` <- function(x, ...) structure(unclass(x)[...], class = "expectedLoss")

#' @rdname expectedLoss
#' @usage NULL
#' @export
# Arithmetic and comparisons give plain numbers: a scaled loss is no longer
# the loss the header describes.
Ops.expectedLoss <- function(e1, e2) {
  if (inherits(e1, "expectedLoss")) e1 <- unclass(e1)
  if (!missing(e2) && inherits(e2, "expectedLoss")) e2 <- unclass(e2)
  if (missing(e2)) get(.Generic)(e1) else get(.Generic)(e1, e2)
}

# The names of K arms: `names` if given, else the names of `succ` or
# `trials`, else "arm 1", "arm 2", ...
arm_names <- function(names, succ, trials, k, call) {
  if (is.null(names)) {
    from <- if (!is.null(base::names(succ))) "succ" else "trials"
    names <- base::names(if (from == "succ") succ else trials)
    # Made natively, where an interrupt is seen (paste() of a million takes
    # half a second and sees none).
    if (is.null(names) || length(names) != k) return(.Call(C_armNames, as.double(k)))
    if (!anyNA(names) && anyDuplicated(names)) {
      input_error(sprintf(paste0("the arms' names (the names of `%s`) must be distinct; %s; ",
                                 "give `names` to name the arms otherwise"),
                          from, repeated_names(names)), call)
    }
  }
  if (is.factor(names)) names <- as.character(names)
  if (!(is.character(names) || is.numeric(names)) || length(names) != k ||
      anyNA(names) || anyDuplicated(names)) {
    input_error(sprintf("`names` must be %s distinct names, one per arm; got %s", show_count(k),
                        if (is.atomic(names)) sprintf("%s of length %s", describe(names),
                                                      show_count(length(names)))
                        else describe(names)), call)
  }
  as.character(names)
}

# Which names are repeated, for a message: "\"a\" is repeated", "\"a\" and
# \"b\" are repeated" (up to 5 of them).
repeated_names <- function(names) {
  dups <- unique(names[duplicated(names)])
  shown <- sprintf("\"%s\"", dups[seq_len(min(5L, length(dups)))])
  if (length(dups) > 5L) shown <- c(shown, sprintf("%s more", show_count(length(dups) - 5L)))
  sprintf("%s %s repeated", and_list(shown), if (length(dups) == 1L) "is" else "are")
}

#' Probability That Each of Several Arms Is Best, and the Loss of Choosing It
#'
#' For one experiment of \eqn{K \ge 2}{K >= 2} independent binomial arms, the
#' posterior probability that each arm has the highest rate, and the expected
#' loss \eqn{E[\max_j p_j - p_k]}{E[max_j p_j - p_k]} of choosing arm
#' \eqn{k}: the rate given up on average by choosing it.
#'
#' @param succ numbers of successes, one per arm: whole numbers from 0 to
#'   `trials`.
#' @param trials numbers of trials, one per arm (a single number is used for
#'   every arm): whole numbers from 0 to `.Machine$integer.max`.
#' @param prior the shapes \eqn{(\alpha, \beta)}{(alpha, beta)} of a Beta
#'   prior: `c(alpha, beta)` shared by every arm, or a matrix of 2
#'   columns and one row per arm.
#'   Each shape must lie between 0.001 and \eqn{10^9}{1e9}, the range on
#'   which the computations are accurate (see [`Tarvolen`]).
#'   The default is the uniform prior.
#' @param names the arms' names, for the rows: `NULL` takes the names of
#'   `succ` (or of `trials`), else "arm 1", "arm 2", ...
#' @param threads the number of native threads (the arms are computed in
#'   parallel): one whole number of at least 1.  The results do not depend
#'   on it.
#' @param x a result of `probBest`.
#' @param points the number of points of each density curve.
#' @param digits significant digits to print.
#' @param ... passed on to `print`, or to `plot` (for example
#'   `main`, `xlim`).
#' @details
#' The posterior of arm \eqn{k} is Beta(\eqn{a_k, b_k}) with \eqn{a_k =
#' \alpha_k + s_k}{a_k = alpha_k + s_k} and \eqn{b_k = \beta_k + n_k -
#' s_k}{b_k = beta_k + n_k - s_k}.  Then
#' \deqn{P(\mathrm{arm}\ k\ \mathrm{best}) = \int f_k(t) \prod_{j \ne k} F_j(t)\, dt,}{
#' P(arm k best) = integral of f_k(t) prod_{j != k} F_j(t) dt,}
#' and the mean of the highest rate is the sum over \eqn{k} of the same
#' integrals with an extra factor \eqn{t}, from which each arm's loss
#' follows by subtracting its posterior mean.  Each integral is taken by
#' Gauss-Kronrod quadrature where arm \eqn{k} can be best; the results are
#' accurate to about \eqn{10^{-12}}{1e-12} in absolute terms, and
#' `probBest` sums to 1 within that.  With two arms, `probBest` is
#' \eqn{P(p_1 > p_2)}{P(p1 > p2)} and `expectedLoss` is
#' [`expectedLoss`] in each direction.
#'
#' An arm with an `NA` count makes every arm's result `NA`.
#' @return
#' A data frame of class `"probBest"`, one row per arm, named after the
#' arms, with columns `succ`, `trials`, `mean` (posterior
#' mean), `probBest` and `expectedLoss`.  A subset of its rows is
#' a plain data frame.  `plot` overlays the posterior densities, with
#' each arm's probability of being best in the legend, and returns the
#' curves invisibly.
#' @seealso
#' [`expectedLoss`], [`pdiff`].
#' @examples
#' ## Three checkout pages:
#' pb <- probBest(c(A = 412, B = 473, C = 450), c(11342, 11289, 11300))
#' pb
#' plot(pb)
#'
#' ## Equal arms are equally likely to be best:
#' probBest(c(5, 5, 5), 10)$probBest
#'
#' ## The same by simulation:
#' set.seed(1)
#' draws <- cbind(rbeta(1e5, 413, 10931), rbeta(1e5, 474, 10817), rbeta(1e5, 451, 10851))
#' table(max.col(draws)) / 1e5
#' @keywords htest
#' @order 1
#' @export
probBest <- function(succ, trials, prior = c(1, 1), names = NULL,
                     threads = getOption("Tarvolen.threads", 1L)) {
  # The default path (uniform prior, the arms named from the counts, valid
  # complete counts of at least 2 arms) in one call
  # (bindings/decision_batch.cpp): the quick check, the computation and the
  # frame; NULL sends the call through the checks below.
  # With two arguments given, both of them counts, the others are at their
  # defaults (the usual call, spared the other tests).
  if (nargs() == 2L) {
    if (!missing(succ) && !missing(trials)) {
      out <- .Call(C_probBestDirect, succ, trials, NULL)
      if (!is.null(out)) return(out)
    }
  } else if (missing(prior) && missing(names) && !missing(succ) && !missing(trials)) {
    out <- .Call(C_probBestDirect, succ, trials, if (missing(threads)) NULL else threads)
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  given <- c(succ = !missing(succ), trials = !missing(trials))
  if (!all(given)) missing_error(given, "probBest", call)
  # Valid complete counts of at least 2 arms (most calls) skip the full
  # checks, which give the same columns.
  k <- quick_check(list(succ = succ, trials = trials), list(), list(), 0, threads)
  if (k >= 2L) {
    s <- recycle(as.double(succ), k)
    n <- recycle(as.double(trials), k)
    threads <- as.integer(threads)
    complete <- TRUE
  } else {
    cols <- list(succ = numeric_arg(succ, "succ", call),
                 trials = numeric_arg(trials, "trials", call))
    threads <- check_threads(threads, call)
    cols <- recycle_columns(cols, call)
    k <- length(cols$succ)
    if (k < 2L) {
      input_error(sprintf("`succ` and `trials` must hold at least 2 arms; got %s", show_count(k)),
                  call)
    }
    check_trials(cols$trials, "trials", 0, call)
    check_succ(cols$succ, cols$trials, "succ", "trials", call)
    s <- cols$succ
    n <- cols$trials
    # An arm without counts leaves the whole experiment undecided.
    complete <- all(complete_rows(cols))
  }
  shapes <- prior_arg(prior, k, call)
  arms <- arm_names(names, succ, trials, k, call)

  a <- shapes[, 1L] + s
  b <- shapes[, 2L] + (n - s)
  if (complete) {
    res <- run_batch(.Call("probBestCall", a, b, threads, PACKAGE = "Tarvolen"), NULL, call,
                     elements = FALSE)
    best <- clamp_probability(res$probBest)
    loss <- res$expectedLoss
  } else {
    best <- loss <- rep(NA_real_, k)
  }
  # The data frame built directly: data.frame() costs more than the
  # computation.
  out <- list(succ = as.integer(s), trials = as.integer(n), mean = a / (a + b),
              probBest = best, expectedLoss = loss)
  attr(out, "row.names") <- arms
  attr(out, "shapes") <- cbind(shape1 = a, shape2 = b)
  attr(out, "prior") <- shapes
  class(out) <- c("probBest", "data.frame")
  out
}

is_complete_probbest <- function(x) {
  is.data.frame(x) && all(c("succ", "trials", "mean", "probBest", "expectedLoss") %in% names(x)) &&
    is.matrix(attr(x, "shapes")) && nrow(attr(x, "shapes")) == nrow(x)
}

#' @rdname probBest
#' @usage NULL
#' @export
# A subset of the arms is no longer one experiment: a plain data frame.
`[.probBest` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) {
    attr(out, "shapes") <- NULL
    attr(out, "prior") <- NULL
    class(out) <- "data.frame"
  }
  out
}

# How the prior reads in a header: one shared Beta, or one per arm.
prior_text <- function(prior) {
  if (is.null(prior)) return("")
  if (nrow(unique(prior)) == 1L) {
    sprintf("prior Beta(%s, %s)", format_number(prior[1L, 1L]), format_number(prior[1L, 2L]))
  } else "a prior per arm"
}

#' @rdname probBest
#' @order 4
#' @param row.names,optional as for [`as.data.frame`].
#' @export
as.data.frame.probBest <- function(x, row.names = NULL, optional = FALSE, ...) {
  plain_frame(x, row.names)
}

#' @rdname probBest
#' @usage NULL
#' @export
format.probBest <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  if (!is_complete_probbest(x)) return(format.data.frame(x, digits = digits, ...))
  s <- text_symbols()
  c(sprintf("Which of %s arms has the highest rate (%s)", show_count(nrow(x)),
            prior_text(attr(x, "prior"))),
    "probBest: posterior probability that the arm's rate is the highest",
    sprintf(paste0("expectedLoss: E[highest rate %s the arm's rate], the rate given up on ",
                   "average by choosing this arm"), s$minus),
    utils::capture.output(print.data.frame(as.data.frame(unclass(x), optional = TRUE,
                                                         row.names = row.names(x)),
                                           digits = digits, ...)))
}

#' @rdname probBest
#' @order 2
#' @export
print.probBest <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  if (!is_complete_probbest(x)) return(NextMethod())
  writeLines(format(x, digits = digits, ...))
  invisible(x)
}

#' @rdname probBest
#' @order 3
#' @export
plot.probBest <- function(x, points = 401L, ...) {
  call <- sys.call()
  if (!is_complete_probbest(x)) {
    input_error("`x` must be a result of probBest(), with all of its arms", call)
  }
  if (!(is.numeric(points) && length(points) == 1L && is_whole(points) && points >= 2)) {
    input_error("`points` must be a whole number of at least 2", call)
  }
  if (anyNA(x$probBest)) {
    input_error("`x` has missing values: there is nothing to plot", call)
  }
  shapes <- attr(x, "shapes")
  a <- shapes[, 1L]
  b <- shapes[, 2L]
  # A common range that holds all but 1e-4 of every posterior.
  lo <- max(0, min(stats::qbeta(5e-5, a, b)))
  hi <- min(1, max(stats::qbeta(5e-5, a, b, lower.tail = FALSE)))
  p <- seq(lo, hi, length.out = points)
  dens <- vapply(seq_along(a), function(k) stats::dbeta(p, a[k], b[k]), numeric(length(p)))
  finite <- dens[is.finite(dens)]
  top <- if (length(finite)) max(finite) else 1
  cols <- grDevices::hcl.colors(max(3L, length(a)), "Dark 3")[seq_along(a)]

  do.call(graphics::plot, plot_args(list(
    x = range(p), y = c(0, top * 1.08), type = "n", xlab = "rate p", ylab = "posterior density",
    main = sprintf("Posteriors of %s arms", show_count(length(a)))), list(...)))
  for (k in seq_along(a)) graphics::lines(p, dens[, k], col = cols[k], lwd = 2)
  graphics::legend("topright", bty = "n", col = cols, lwd = 2,
                   legend = sprintf("%s: P(best) %s", row.names(x),
                                    vapply(x$probBest, format_number, "", 3L)))
  invisible(data.frame(p = p, density = dens))
}
