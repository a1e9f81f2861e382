# Plots of one row of an interval result, in base graphics.

# The row to plot, as a list of its values, after checking that it can be.
plot_row <- function(x, row, kind, call) {
  if (!is_complete_result(x, kind)) {
    input_error(sprintf("`x` must hold the columns of a %s result: %s", kind,
                        paste(result_columns[[kind]], collapse = ", ")), call)
  }
  ok <- is.numeric(row) && length(row) == 1L && is_whole(row) && row >= 1 && row <= nrow(x)
  if (!isTRUE(ok)) {
    input_error(sprintf("`row` must be a whole number between 1 and %d (the rows of `x`); got %s",
                        nrow(x), if (is.numeric(row) && length(row) == 1L) show_value(row)
                                 else describe(row)), call)
  }
  r <- lapply(unclass(x)[result_columns[[kind]]], `[[`, row)
  if (anyNA(unlist(r))) {
    input_error(sprintf("row %d of `x` has missing values: there is nothing to plot", row), call)
  }
  r
}

# Plot arguments: the defaults, overridden by those the caller gave.
plot_args <- function(defaults, dots) {
  utils::modifyList(defaults, dots)
}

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
  p <- sort(unique(c(seq(lo, hi, length.out = 401L), r$lower, r$upper, r$estimate)))
  dens <- stats::dbeta(p, a, b)
  level <- 1 - r$alphaLevel

  do.call(graphics::plot, plot_args(list(
    x = p, y = dens, type = "n", xlab = "p", ylab = "posterior density",
    main = sprintf("Posterior of p: %d successes in %d trials", r$succ, r$trials)),
    list(...)))
  inside <- p >= r$lower & p <= r$upper
  graphics::polygon(c(r$lower, p[inside], r$upper), c(0, dens[inside], 0),
                    col = grDevices::adjustcolor("steelblue", alpha.f = 0.35), border = NA)
  graphics::lines(p, dens)
  graphics::abline(v = r$estimate, lty = 2, col = "firebrick")
  graphics::legend("topright", bty = "n",
                   legend = c(sprintf("%s interval [%s, %s]", format_percent(level),
                                      format_number(r$lower, 4L), format_number(r$upper, 4L)),
                              sprintf("sample proportion %s", format_number(r$estimate, 4L))),
                   fill = c(grDevices::adjustcolor("steelblue", alpha.f = 0.35), NA),
                   border = c("black", NA), lty = c(NA, 2), col = c(NA, "firebrick"))
  invisible(data.frame(p = p, density = dens))
}

plot.pdiffCI <- function(x, row = 1L, points = 101L, ...) {
  call <- sys.call()
  r <- plot_row(x, row, "pdiffCI", call)
  if (!(is.numeric(points) && length(points) == 1L && is_whole(points) && points >= 2)) {
    input_error("`points` must be a whole number of at least 2", call)
  }
  tail <- r$tailProb
  margin <- max(r$upper - r$lower, 1e-6) * 0.75
  d <- seq(max(-1, r$lower - margin), min(1, r$upper + margin), length.out = points)
  d <- sort(unique(c(d, r$lower, r$upper)))
  # The tail curve as the interval was computed.
  how <- attributes(x)[intersect(c("method", "prior", "scale"), names(attributes(x)))]
  prob <- do.call(pdiff, c(list(r$succ1, r$trials1, r$succ2, r$trials2, delta = d), how))

  do.call(graphics::plot, plot_args(list(
    x = d, y = prob, type = "l", ylim = c(0, 1), xlab = "d",
    ylab = expression(P(p[1] - p[2] >= d)),
    main = sprintf("Tail probability: %d/%d against %d/%d",
                   r$succ1, r$trials1, r$succ2, r$trials2)),
    list(...)))
  graphics::abline(h = c(1 - tail, tail), lty = 3, col = "grey40")
  graphics::abline(v = r$estimate, lty = 2, col = "grey40")
  graphics::segments(c(r$lower, r$upper), 0, c(r$lower, r$upper), c(1 - tail, tail),
                     col = "firebrick", lty = 2)
  graphics::points(c(r$lower, r$upper), c(1 - tail, tail), pch = 19, col = "firebrick")
  graphics::legend("topright", bty = "n",
                   legend = c(sprintf("lower %s, target %s", format_number(r$lower, 4L),
                                      format_number(1 - tail)),
                              sprintf("upper %s, target %s", format_number(r$upper, 4L),
                                      format_number(tail)),
                              sprintf("observed difference %s", format_number(r$estimate, 4L))),
                   pch = c(19, 19, NA), lty = c(NA, NA, 2),
                   col = c("firebrick", "firebrick", "grey40"))
  invisible(data.frame(d = d, prob = prob))
}
