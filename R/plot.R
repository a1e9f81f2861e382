# Plots of one row of an interval result, in base graphics.

# The row to plot, as a list of its values, after checking that it can be.
plot_row <- function(x, row, kind, call) {
  if (!is_complete_result(x, kind)) {
    input_error(sprintf("`x` must hold the columns of a %s result: %s", kind,
                        paste(result_columns[[kind]], collapse = ", ")), call)
  }
  if (nrow(x) == 0L) {
    input_error(sprintf("`x` has no rows: there is nothing to plot"), call)
  }
  ok <- is.numeric(row) && length(row) == 1L && is_whole(row) && row >= 1 && row <= nrow(x)
  if (!isTRUE(ok)) {
    input_error(sprintf("`row` must be a whole number between 1 and %d (the rows of `x`); got %s",
                        nrow(x), if (is.numeric(row) && length(row) == 1L) show_value(row)
                                 else describe(row)), call)
  }
  r <- lapply(unclass(x)[result_columns[[kind]]], `[[`, row)
  # The estimate alone may be undefined (a sample without trials, or a
  # ratio to no successes): the curve is plotted without its mark.
  if (anyNA(unlist(r[setdiff(names(r), "estimate")]))) {
    input_error(sprintf("row %d of `x` has missing values: there is nothing to plot", row), call)
  }
  r
}

# What the legend says of the estimate: `what` with its value, or why it has
# none.
estimate_label <- function(r, what) {
  if (is.finite(r$estimate)) return(sprintf("%s %s", what, format_number(r$estimate, 4L)))
  why <- if (!is.null(r$trials)) "0 trials"
         else if (r$trials1 == 0 || r$trials2 == 0) "a sample has 0 trials"
         else "sample 2 has no successes"
  sprintf("no %s: %s", what, why)
}

# The interval type of a singleCI result, in words.
interval_words <- c(centred = "centred", central = "equal-tailed", hpd = "highest-density")

# Plot arguments: the defaults, overridden by those the caller gave.
plot_args <- function(defaults, dots) {
  utils::modifyList(defaults, dots)
}

#' @rdname singleCI
#' @order 4
#' @export
plot.singleCI <- function(x, row = 1L, ...) {
  r <- plot_row(x, row, "singleCI", sys.call())
  # The posterior under the result's prior (uniform if it has none).
  prior <- attr(x, "prior")
  if (is.null(prior)) prior <- matrix(1, 1L, 2L)
  a <- prior[1L, 1L] + r$succ
  b <- prior[1L, 2L] + r$trials - r$succ
  sd <- sqrt(a * b / ((a + b)^2 * (a + b + 1)))
  # The interval, with room on each side for the posterior's tails.
  margin <- max(r$upper - r$lower, 8 * sd) * 0.5
  lo <- max(0, r$lower - margin)
  hi <- min(1, r$upper + margin)
  p <- sort(unique(c(seq(lo, hi, length.out = 401L), r$lower, r$upper,
                     if (is.finite(r$estimate)) r$estimate)))
  dens <- stats::dbeta(p, a, b)
  level <- 1 - r$alphaLevel
  type <- attr(x, "type")
  if (is.null(type)) type <- "centred"
  has_estimate <- is.finite(r$estimate)

  do.call(graphics::plot, plot_args(list(
    x = p, y = dens, type = "n", xlab = "p", ylab = "posterior density",
    # From 0, so that a flat posterior (no trials) is seen as one, with
    # room above it for the legend.
    ylim = c(0, max(dens[is.finite(dens)]) * 1.15),
    main = sprintf("Posterior of p: %d successes in %d trials", r$succ, r$trials)),
    list(...)))
  inside <- p >= r$lower & p <= r$upper
  graphics::polygon(c(r$lower, p[inside], r$upper), c(0, dens[inside], 0),
                    col = grDevices::adjustcolor("steelblue", alpha.f = 0.35), border = NA)
  graphics::lines(p, dens)
  if (has_estimate) graphics::abline(v = r$estimate, lty = 2, col = "firebrick")
  graphics::legend("topright", bty = "n",
                   legend = c(sprintf("%s %s interval [%s, %s]", format_percent(level),
                                      interval_words[[type]],
                                      format_number(r$lower, 4L), format_number(r$upper, 4L)),
                              estimate_label(r, "sample proportion")),
                   fill = c(grDevices::adjustcolor("steelblue", alpha.f = 0.35), NA),
                   border = c("black", NA), lty = c(0, if (has_estimate) 2 else 0),
                   col = c(NA, "firebrick"))
  invisible(data.frame(p = p, density = dens))
}

#' @rdname pdiffCI
#' @order 4
#' @export
plot.pdiffCI <- function(x, row = 1L, points = 101L, ...) {
  call <- sys.call()
  r <- plot_row(x, row, "pdiffCI", call)
  if (!(is.numeric(points) && length(points) == 1L && is_whole(points) && points >= 2)) {
    input_error("`points` must be a whole number of at least 2", call)
  }
  tail <- r$tailProb
  relative <- identical(attr(x, "scale"), "relative")
  # Both scales start at -1; the difference ends at 1, the relative lift
  # p1/p2 - 1 has no end.
  margin <- max(r$upper - r$lower, 1e-6) * 0.75
  from <- max(-1, r$lower - margin)
  to <- if (relative) r$upper + margin else min(1, r$upper + margin)
  # Take in 0, the reference a reader looks for, unless that would more than
  # double the range.
  if (from > 0 && from <= to - from) from <- 0
  if (to < 0 && -to <= to - from) to <- 0
  d <- seq(from, to, length.out = points)
  d <- sort(unique(c(d, r$lower, r$upper)))
  # The tail curve as the interval was computed.
  how <- attributes(x)[intersect(c("method", "prior", "scale"), names(attributes(x)))]
  prob <- do.call(pdiff, c(list(r$succ1, r$trials1, r$succ2, r$trials2, delta = d), how))
  dots <- list(...)
  # The shift's symbol on the y axis follows the x label.
  shift <- if (is.null(dots$xlab)) "d" else dots$xlab
  if (is.expression(shift)) shift <- shift[[1L]]
  ylab <- if (relative) bquote(P(p[1] / p[2] - 1 >= .(shift))) else bquote(P(p[1] - p[2] >= .(shift)))
  what <- if (relative) "relative lift" else "difference"

  do.call(graphics::plot, plot_args(list(
    x = d, y = prob, type = "l", ylim = c(0, 1), xlab = "d",
    ylab = as.expression(ylab),
    main = sprintf("Tail probability of the %s: %d/%d against %d/%d", what,
                   r$succ1, r$trials1, r$succ2, r$trials2)),
    dots))
  # Guides to each target run along the curve's own plateau (the upper one
  # from the left edge, the lower one to the right edge), clear of the
  # legend.
  usr <- graphics::par("usr")
  graphics::segments(c(usr[1L], r$upper), c(1 - tail, tail), c(r$lower, usr[2L]),
                     c(1 - tail, tail), lty = 3, col = "grey40")
  # No difference: where a reader looks first.  The estimate's mark rises
  # to the curve only, below the legend.
  zero <- min(d) <= 0 && max(d) >= 0
  if (zero) graphics::abline(v = 0, col = "grey20")
  has_estimate <- is.finite(r$estimate)
  if (has_estimate) {
    at_estimate <- do.call(pdiff, c(list(r$succ1, r$trials1, r$succ2, r$trials2,
                                         delta = r$estimate), how))
    graphics::segments(r$estimate, 0, r$estimate, at_estimate, lty = 2, col = "grey40")
  }
  graphics::segments(c(r$lower, r$upper), 0, c(r$lower, r$upper), c(1 - tail, tail),
                     col = "firebrick", lty = 2)
  graphics::points(c(r$lower, r$upper), c(1 - tail, tail), pch = 19, col = "firebrick")
  # The curve falls from left to right: the top right is free but for the
  # line at 0, which the legend's box covers.
  graphics::legend("topright", bty = "o", bg = "white", box.col = "grey80", inset = 0.01,
                   legend = c(sprintf("lower %s, target %s", format_number(r$lower, 4L),
                                      format_number(1 - tail)),
                              sprintf("upper %s, target %s", format_number(r$upper, 4L),
                                      format_number(tail)),
                              estimate_label(r, paste("observed", what)),
                              if (zero) sprintf("no %s (0)", what)),
                   pch = c(19, 19, NA, if (zero) NA),
                   lty = c(0, 0, if (has_estimate) 2 else 0, if (zero) 1),
                   col = c("firebrick", "firebrick", "grey40", if (zero) "grey20"))
  invisible(data.frame(d = d, prob = prob))
}
