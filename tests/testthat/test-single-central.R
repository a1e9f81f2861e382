# The equal-tailed interval (singleCI(type = "central")): each end's tail
# against R's pbeta(), an independent implementation (TOMS 708), over
# trials from 0 to a billion, successes at the edges and in the middle,
# priors across their range and levels from 1e-10 to 1/2.

# The mass one double step moves the tail by at x, from either side: where
# an end is a double next to 0 or 1 (or the tail is steep there), no double
# meets the tail closer than that.  x = 1 steps down to 1 - 2^-53, x = 0 up
# to the smallest double.
step_mass <- function(x, a, b) {
  h <- pmax(x * 2^-52, 2^-1074)
  up <- pmin(1, x + h)
  down <- ifelse(x == 1, 1 - 2^-53, pmax(0, x - h))
  pmax(pbeta(up, a, b) - pbeta(x, a, b), pbeta(x, a, b) - pbeta(down, a, b))
}

test_that("each end of the equal-tailed interval holds its tail to 1e-12 against pbeta", {
  trials <- c(0, 1, 2, 7, 10, 100, 1000, 12345, 1e5, 1e6, 1e7, 1e8, 1e9)
  priors <- list(c(1, 1), c(0.5, 0.5), c(0.001, 0.001), c(0.001, 1e3), c(1e3, 0.001),
                 c(2.5, 7), c(1e3, 1e3))
  alphas <- c(1e-10, 1e-6, 0.01, 0.05, 0.3, 0.5)
  checked <- 0L
  for (n in trials) {
    succ <- unique(c(0, 1, floor(n / 2), floor(0.013 * n), n - 1, n))
    succ <- succ[succ >= 0 & succ <= n]
    for (pr in priors) {
      for (al in alphas) {
        ci <- singleCI(succ, n, alphaLevel = al, type = "central", prior = pr)
        a <- pr[1] + succ
        b <- pr[2] + n - succ
        lower <- pbeta(ci$lower, a, b)
        upper <- pbeta(ci$upper, a, b, lower.tail = FALSE)
        # The engine promises 1e-12 on each tail, or the mass of one double
        # step where that is larger; pbeta's own error is below 3e-13 here
        # (at a billion trials, where it is largest), well inside.
        allow <- pmax(1e-12, step_mass(ci$lower, a, b), step_mass(ci$upper, a, b))
        label <- sprintf("n = %g, prior (%g, %g), alphaLevel = %g", n, pr[1], pr[2], al)
        expect_true(all(abs(lower - al / 2) <= allow), label = paste("lower tail,", label))
        expect_true(all(abs(upper - al / 2) <= allow), label = paste("upper tail,", label))
        expect_true(all(ci$lower <= ci$upper), label = paste("order,", label))
        checked <- checked + length(succ)
      }
    }
  }
  expect_gt(checked, 2000L)
})

test_that("results of the default path share no attribute a later call changes", {
  # The default path keeps the level and the compact row names of the last
  # call for the next with the same ones: results must still be independent
  # values.
  a <- singleCI(3, 10, type = "central")
  b <- singleCI(3, 10, type = "central")
  c <- singleCI(c(3, 4), 10, alphaLevel = 0.2, type = "central")
  expect_identical(attr(a, "level"), 0.95)
  expect_identical(attr(c, "level"), 0.8)
  expect_identical(.row_names_info(c), -2L)
  attr(b, "level") <- 0.5
  b$lower <- 0
  expect_identical(attr(a, "level"), 0.95)
  expect_identical(attr(singleCI(3, 10, type = "central"), "level"), 0.95)
  expect_identical(a, singleCI(3, 10, type = "central"))
  expect_identical(.row_names_info(singleCI(3, 10)), -1L)
})

test_that("the default path is told by the arguments given, not by their number alone", {
  # singleCI() takes its default path from nargs() and missing(): an argument
  # passed on from a caller that did not get it counts in nargs() but is
  # missing, and must leave the call to the checks, as a call without it.
  pass_type <- function(s, n, type) singleCI(s, n, type = type)
  pass_method <- function(s, n, m) singleCI(s, n, method = m)
  pass_counts <- function(s, n) singleCI(s, n)
  expect_identical(pass_type(3, 10), singleCI(3, 10))
  expect_identical(pass_method(3, 10), singleCI(3, 10))
  expect_identical(pass_type(3, 10, "central"), singleCI(3, 10, type = "central"))
  expect_error(pass_counts(, 10), "`succ` is missing: singleCI() needs succ and trials", fixed = TRUE)
  # Three arguments, none of them succ or trials, or a blank one.
  expect_error(singleCI(type = "central", method = "fast", alphaLevel = 0.1),
               "`succ` and `trials` are missing", fixed = TRUE)
  expect_identical(singleCI(3, 10, ), singleCI(3, 10))
  # Two given, one of them not a count.
  expect_error(singleCI(3, type = "central"), "`trials` is missing", fixed = TRUE)
})
