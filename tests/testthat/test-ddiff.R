# The density of the difference and of the relative lift, ddiff(), against
# references computed without its code: an exact finite sum for whole
# shapes, the slope of pdiff() (its own quadrature, a different integral),
# and the total mass by R's integrate().

# The exact density of p1 - p2 for whole shapes: for x >= 0, with w = 1 - x,
#   f(x) = sum_{i < a1, j < b2} C(a1 - 1, i) x^(a1 - 1 - i) C(b2 - 1, j)
#          x^(b2 - 1 - j) w^(a2 + i + b1 + j - 1) B(a2 + i, b1 + j) / (B1 B2),
# from (x + t)^(a1 - 1) and (1 - t)^(b2 - 1) = ((w - t) + x)^(b2 - 1)
# expanded in powers; every term is positive, so the sum is exact to a few
# ulps per term.  For x < 0 it is the density of p2 - p1 at -x.
exact_diff_density <- function(x, a1, b1, a2, b2) {
  vapply(x, function(x) {
    if (x < 0) return(exact_diff_density(-x, a2, b2, a1, b1))
    if (x >= 1) return(0)
    w <- 1 - x
    s <- 0
    for (i in 0:(a1 - 1)) for (j in 0:(b2 - 1)) {
      s <- s + choose(a1 - 1, i) * x^(a1 - 1 - i) * choose(b2 - 1, j) * x^(b2 - 1 - j) *
        w^(a2 + i + b1 + j - 1) * beta(a2 + i, b1 + j)
    }
    s / (beta(a1, b1) * beta(a2, b2))
  }, 0)
}

test_that("the density equals the exact sum for whole shapes", {
  # Posterior shapes (a1, b1, a2, b2) under the uniform prior, as counts.
  cases <- rbind(c(0, 0, 0, 0), c(2, 6, 1, 7), c(4, 4, 0, 3), c(0, 5, 5, 5), c(9, 12, 3, 14),
                 c(20, 25, 18, 25))
  x <- c(-0.95, -0.4, -0.05, 0, 1e-3, 0.3, 0.8, 0.999)
  for (k in seq_len(nrow(cases))) {
    s <- cases[k, ]
    got <- ddiff(x, s[1], s[2], s[3], s[4])
    want <- exact_diff_density(x, s[1] + 1, s[2] - s[1] + 1, s[3] + 1, s[4] - s[3] + 1)
    # The stated relative accuracy (1e-9), plus an absolute 1e-13 for values
    # far in a tail that the terms' rounding (about 1e-15 of the largest
    # term) cannot resolve.
    expect_true(all(abs(got - want) <= 1e-9 * want + 1e-13), label = sprintf("case %d", k))
  }
  # Two uniforms: the triangle 1 - |x|.
  expect_equal(ddiff(c(-1, -0.5, 0, 0.25, 1), 0, 0, 0, 0), c(0, 0.5, 1, 0.75, 0),
               tolerance = 1e-14)
})

# The slope of pdiff() by a central difference at step h, against ddiff().
# Its truncation error is about h^2 f''/6, and D(h) - D(2h) is three times
# that, so |D(h) - D(2h)| bounds it; pdiff()'s own absolute accuracy of
# 1e-12 adds 1e-12 / h (two tails divided by 2h).
slope_check <- function(x, s, prior = c(1, 1), scale = "absolute", label) {
  slope <- function(h) {
    (pdiff(s[1], s[2], s[3], s[4], delta = x - h, prior = prior, scale = scale) -
       pdiff(s[1], s[2], s[3], s[4], delta = x + h, prior = prior, scale = scale)) / (2 * h)
  }
  got <- ddiff(x, s[1], s[2], s[3], s[4], prior = prior, scale = scale)
  # A step of a thousandth of the spread of the lift (the distance from the
  # median to the 16% point, about one standard deviation).
  spread <- abs(diff(pdiffCI(s[1], s[2], s[3], s[4], tailProb = c(0.16, 0.5), prior = prior,
                             scale = scale)$lower))
  # Within 8 steps of the end of the support at -1 (a spike there), a
  # smaller step.
  h <- pmin(1e-3 * spread, (x + 1) / 8)
  d1 <- slope(h)
  d2 <- slope(2 * h)
  tol <- abs(d1 - d2) + 2e-12 / h + 1e-9 * abs(got)
  expect_true(all(abs(got - d1) <= tol), label = label)
  invisible(cbind(got, d1, tol))
}

test_that("the density is the slope of pdiff(), on both scales, for any prior and up to 1e9 trials", {
  # counts, prior, scale: balanced, lopsided, a spike (no successes under a
  # prior shape of 1/2), small and huge samples.
  cases <- list(
    list(c(473, 11289, 412, 11342), c(1, 1)),
    list(c(3, 10, 40, 60), c(0.5, 0.5)),
    list(c(0, 50, 2, 40), c(0.5, 2)),
    list(c(5e8, 1e9, 499990000, 1e9), c(1, 1)),
    list(c(20, 1e9, 25, 1e9), c(1, 1)),
    list(c(7, 30, 9, 12), c(2, 3))
  )
  for (k in seq_along(cases)) {
    s <- cases[[k]][[1]]
    prior <- cases[[k]][[2]]
    for (scale in c("absolute", "relative")) {
      q <- pdiffCI(s[1], s[2], s[3], s[4], tailProb = c(0.01, 0.2, 0.5), prior = prior,
                   scale = scale)
      x <- unique(c(q$lower, q$upper))
      slope_check(x, s, prior, scale, label = sprintf("case %d, %s", k, scale))
    }
  }
})

test_that("the density integrates to 1 over its support", {
  mass <- function(s, prior, scale) {
    f <- function(x) ddiff(x, s[1], s[2], s[3], s[4], prior = prior, scale = scale)
    q <- pdiffCI(s[1], s[2], s[3], s[4], tailProb = 1e-12, prior = prior, scale = scale)
    # Split at 0, where a spike of both sides puts a singularity, and at the
    # interval's ends, outside which the mass is 2e-12; the relative lift's
    # right tail to Inf (under a spike of p2 at 0 it is heavy).
    top <- if (scale == "relative") Inf else q$upper
    at <- sort(unique(c(q$lower, if (q$lower < 0 && q$upper > 0) 0, top)))
    sum(vapply(seq_len(length(at) - 1L), function(i) {
      stats::integrate(f, at[i], at[i + 1L], rel.tol = 1e-11, subdivisions = 1000L)$value
    }, 0))
  }
  cases <- list(list(c(473, 11289, 412, 11342), c(1, 1)), list(c(0, 20, 0, 30), c(0.6, 0.6)),
                list(c(10, 10, 3, 8), c(1, 1)), list(c(123456, 1e6, 123000, 1e6), c(1, 1)))
  for (k in seq_along(cases)) {
    for (scale in c("absolute", "relative")) {
      # integrate()'s relative tolerance, and the 2e-12 left outside.
      expect_equal(mass(cases[[k]][[1]], cases[[k]][[2]], scale), 1, tolerance = 1e-8,
                   label = sprintf("case %d, %s", k, scale))
    }
  }
})

test_that("outside the support the density is 0, at its spikes Inf, and at its ends the limit", {
  # Uniform-uniform relative lift: U1/U2 has density 1/2 below 1 and
  # 1 / (2 z^2) above.
  expect_equal(ddiff(c(-2, -1, -0.5, 0, 1, 3, Inf), 0, 0, 0, 0, scale = "relative"),
               c(0, 0.5, 0.5, 0.5, 1 / 8, 1 / 32, 0), tolerance = 1e-13)
  expect_identical(ddiff(c(-Inf, -1.5, 1.5, Inf), 3, 10, 4, 10), c(0, 0, 0, 0))
  # A prior of 0.3 and no successes on both sides: a1 + a2 = 0.6 <= 1, the
  # density is infinite at 0 only; finite next to it.
  d <- ddiff(c(-1e-3, 0, 1e-3), 0, 5, 0, 5, prior = c(0.3, 1))
  expect_identical(d[2], Inf)
  expect_true(all(is.finite(d[-2]) & d[-2] > 0))
  # At x = 1 the spikes b1 and a2 meet: under Beta(0.3, 0.3) priors
  # without data they sum to 0.6, the density grows without bound.
  expect_identical(ddiff(c(-1, 1), 0, 0, 0, 0, prior = c(0.3, 0.3)), c(Inf, Inf))
  expect_identical(ddiff(c(-1, 1), 0, 0, 0, 0, prior = c(2, 2)), c(0, 0))
  # A sum of exactly 1 (b1 = a2 = 1/2): the finite limit B(1/2, 1/2) / (B1 B2).
  expect_equal(ddiff(1, 0, 0, 0, 0, prior = rbind(c(2, 0.5), c(0.5, 2))),
               beta(0.5, 0.5) / beta(2, 0.5)^2, tolerance = 1e-13)
  # Next to the spike the density is still its integral: against the exact
  # sum is not possible (shapes below 1), against the slope of pdiff() it is.
  slope_check(c(-0.2, 1e-3, 0.3), c(0, 5, 0, 5), c(0.3, 1), label = "spikes at 0")
})

test_that("ddiff() validates, recycles, names and gives NA for a missing input", {
  expect_error(ddiff(0, 11, 10, 4, 10),
               "`succ1` must be a whole number between 0 and `trials1`; element 1 is 11 but `trials1` is 10")
  expect_error(ddiff(succ1 = 1, trials1 = 10, succ2 = 2, trials2 = 10), "`x` is missing")
  expect_error(ddiff("a", 1, 10, 2, 10), "`x` must be")
  expect_error(ddiff(0, 1, 10, 2, 10, scale = "ratio"), "`scale` must be \"absolute\" or \"relative\"")
  expect_error(ddiff(0, 1, 10, 2, 10, prior = c(0, 1)), "`prior`")
  x <- c(a = -0.1, b = 0, c = NA)
  got <- ddiff(x, 3, 10, 4, 10)
  expect_named(got, c("a", "b", "c"))
  expect_identical(unname(got[1:2]), ddiff(c(-0.1, 0), 3, 10, 4, 10))
  expect_true(is.na(got[3]))
  # Counts recycle against x; names from the counts where x has none.
  expect_identical(ddiff(0.1, c(m = 3, d = 5), 10, 4, 10),
                   c(m = ddiff(0.1, 3, 10, 4, 10), d = ddiff(0.1, 5, 10, 4, 10)))
  expect_identical(ddiff(0.1, c(3, NA), 10, 4, 10)[2], NA_real_)
  # The thread count does not change a bit.
  x <- seq(-0.3, 0.5, length.out = 41)
  expect_identical(ddiff(x, 30, 100, 25, 90, threads = 3), ddiff(x, 30, 100, 25, 90))
})
