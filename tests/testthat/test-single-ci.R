# The one-proportion interval against R's own Beta distribution function.

ulp <- function(x) ifelse(x == 0, 0, 2^(floor(log2(abs(x))) - 52))

single <- function(succ, trials, alpha = 0.05, reserved = 0L) {
  unlist(native("singleCI", as.integer(succ), as.integer(trials), alpha, reserved))
}

test_that("posterior mass is 1 - alpha within the search tolerance", {
  # pbeta and the package's incomplete beta are independent implementations
  # agreeing to ~1e-14; the search stops within 1e-10 of the target mass.
  grid <- expand.grid(trials = c(1, 2, 5, 10, 30, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e9),
                      frac = c(0, 0.001, 0.1, 0.5, 0.77, 1))
  grid$succ <- round(grid$trials * grid$frac)
  grid <- unique(grid[c("succ", "trials")])
  for (alpha in c(0.05, 0.2, 0.01)) {
    for (i in seq_len(nrow(grid))) {
      s <- grid$succ[i]
      n <- grid$trials[i]
      ab <- single(s, n, alpha)
      mass <- pbeta(ab[["b"]], s + 1, n - s + 1) - pbeta(ab[["a"]], s + 1, n - s + 1)
      # Where an end is a double near 1 under a concentrated posterior, one
      # ulp of the end moves the mass by more than 1e-10; allow that step.
      step <- sum(dbeta(ab, s + 1, n - s + 1) * ulp(ab))
      expect_lt(abs(mass - (1 - alpha)), 1e-10 + 1e-13 + step,
                label = sprintf("mass for %g of %g at alpha %g", s, n, alpha))
    }
  }
})

test_that("unclipped intervals are centred on the sample proportion", {
  for (cs in list(c(120, 1000), c(100, 1000), c(3, 10), c(5e8, 1e9), c(7, 1e4))) {
    ab <- single(cs[1], cs[2])
    p <- cs[1] / cs[2]
    expect_gt(ab[["a"]], 0)
    expect_lt(ab[["b"]], 1)
    expect_equal(p - ab[["a"]], ab[["b"]] - p, tolerance = 1e-12)
  }
})

test_that("edge results: clipped ends, NaN and out-of-range alpha", {
  expect_identical(single(0, 10)[["a"]], 0)
  expect_identical(single(10, 10)[["b"]], 1)
  # A level that is not a number has no interval (not the search's first
  # trial interval, [0, 0.5] and [0, 1] here).
  expect_identical(single(0, 10, NaN), c(a = NaN, b = NaN))
  expect_identical(single(10, 10, NaN), c(a = NaN, b = NaN))
  expect_identical(single(3, 10, 1.5), c(a = 0.3, b = 0.3))
  expect_identical(single(0, 10, 2), c(a = 0, b = 2^-100))
  expect_identical(single(3, 10, -0.5), c(a = 0, b = 1))
  expect_identical(single(3, 10, 0.05, reserved = -7L), single(3, 10, 0.05))
})
