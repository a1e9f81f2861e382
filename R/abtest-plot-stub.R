# A stand-in for lift_plot() (R/plot.R), until the picture of the lift is in:
# the posterior of each arm of one segment.
lift_plot <- function(succ, trials, arms, control = 1L, delta = 0, conf.level = 0.95,
                      scale = c("absolute", "relative"), prior = c(1, 1), ...) {
  shapes <- if (is.matrix(prior)) prior else matrix(prior, length(succ), 2L, byrow = TRUE)
  a <- shapes[, 1L] + succ
  b <- shapes[, 2L] + trials - succ
  lo <- max(0, min(stats::qbeta(5e-5, a, b)))
  hi <- min(1, max(stats::qbeta(5e-5, a, b, lower.tail = FALSE)))
  p <- seq(lo, hi, length.out = 401L)
  dens <- vapply(seq_along(a), function(k) stats::dbeta(p, a[k], b[k]), numeric(length(p)))
  cols <- grDevices::hcl.colors(max(3L, length(a)), "Dark 3")[seq_along(a)]
  graphics::matplot(p, dens, type = "l", lty = 1, lwd = 2, col = cols, xlab = "rate p",
                    ylab = "posterior density", main = "Posteriors of the arms", ...)
  graphics::legend("topright", legend = arms, col = cols, lwd = 2, bty = "n")
  invisible(data.frame(p = p, density = dens))
}
