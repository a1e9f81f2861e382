# The tail probability, the difference interval and the band probability
# against the independent references of helper-reference.R.

tail_native <- function(s1, n1, s2, n2, delta, tol = 1e-10) {
  native("pdiff", as.integer(s1), as.integer(n1), as.integer(s2), as.integer(n2),
         delta, tol)
}

# Samples from 1 to 10^6 trials, balanced and lopsided.
two_sample_table <- rbind(
  c(0, 1, 0, 1), c(1, 2, 1, 1), c(0, 3, 1, 1), c(0, 1, 0, 30), c(3, 10, 6, 20),
  c(9, 10, 1, 10), c(0, 50, 50, 50), c(120, 1000, 100, 1000), c(30, 100, 45, 100),
  c(1, 1e5, 0, 10), c(5000, 1e5, 4900, 1e5), c(20, 1e6, 15, 1e6),
  c(5e5, 1e6, 499000, 1e6), c(1e6, 1e6, 999990, 1e6)
)

test_that("the tail probability matches the closed form at delta = 0", {
  # The integrator's tolerance is 1e-10 relative to the integral (which is
  # at most 1); the closed form is accurate to ~1e-14.
  for (i in seq_len(nrow(two_sample_table))) {
    r <- two_sample_table[i, ]
    expect_lt(abs(tail_native(r[1], r[2], r[3], r[4], 0) - ref_tail_closed(r[1], r[2], r[3], r[4])),
              2e-10, label = paste(r, collapse = " "))
  }
})

test_that("the tail probability matches quadrature at other shifts", {
  for (i in seq_len(nrow(two_sample_table))) {
    r <- two_sample_table[i, ]
    centre <- r[1] / r[2] - r[3] / r[4]
    spread <- sqrt(0.25 / r[2] + 0.25 / r[4])
    for (delta in c(-0.5, -0.05, 0.01, 0.3, centre + c(-2, 0.5, 3) * spread)) {
      expect_lt(abs(tail_native(r[1], r[2], r[3], r[4], delta) - ref_tail(r[1], r[2], r[3], r[4], delta)),
                2e-10, label = sprintf("%s at delta %g", paste(r, collapse = " "), delta))
    }
  }
})

test_that("small samples come within 1e-9, also across the kink at delta + 1", {
  # For delta < 0 the integrand has a kink at delta + 1; a range that holds
  # it can fool the integrator's start into a loose tolerance (1 of 2 vs 1 of
  # 1 at delta = -0.05 was 2.5e-4 off before the main range was split there).
  expect_equal(tail_native(1, 2, 1, 1, -0.05), ref_tail(1, 2, 1, 1, -0.05), tolerance = 1e-12)
  worst <- 0
  for (n1 in c(1, 2, 3, 5)) for (n2 in c(1, 2, 4)) for (s1 in 0:n1) for (s2 in 0:n2) {
    for (delta in c(-0.7, -0.3, -0.05, 0.05, 0.4)) {
      worst <- max(worst, abs(tail_native(s1, n1, s2, n2, delta) - ref_tail(s1, n1, s2, n2, delta)))
    }
  }
  expect_lt(worst, 1e-9)
})

test_that("interval ends reach their targets, also beyond the observed difference", {
  # Each end's tail probability is within 1e-10 of its target by the
  # search, plus the integrations' error at tolerance 1e-10: 2e-9 in all.
  cases <- rbind(two_sample_table[c(1:9, 11), ],
                 c(1, 1, 0, 1), c(0, 1, 1, 1), c(5, 5, 0, 5), c(0, 5, 5, 5), c(0, 2, 0, 2))
  for (i in seq_len(nrow(cases))) {
    r <- cases[i, ]
    for (tail in c(0.025, 0.1)) {
      ab <- native("pdiffCI", as.integer(r[1]), as.integer(r[2]), as.integer(r[3]),
                   as.integer(r[4]), tail, 0L)
      label <- sprintf("%s, tail %g", paste(r, collapse = " "), tail)
      expect_lt(abs(ref_tail(r[1], r[2], r[3], r[4], ab$a) - (1 - tail)), 2e-9, label = label)
      expect_lt(abs(ref_tail(r[1], r[2], r[3], r[4], ab$b) - tail), 2e-9, label = label)
    }
  }
  # The example of the interval that used to end on the wrong side.
  ab <- native("pdiffCI", 0L, 3L, 1L, 1L, 0.1, 0L)
  expect_lt(abs(ref_tail(0, 3, 1, 1, ab$a) - 0.9), 1e-9)
  expect_lt(abs(ref_tail(0, 3, 1, 1, ab$b) - 0.1), 1e-9)
})

test_that("a NaN tail probability gives NaN ends", {
  # Not the searches' first trial values, (0.2 - 1) / 2 and (0.2 + 1) / 2,
  # which are the ends of no interval.
  ab <- native("pdiffCI", 3L, 10L, 1L, 10L, NaN, 0L)
  expect_identical(unlist(ab), c(a = NaN, b = NaN))
})

test_that("the band probability is the difference of two tails", {
  for (r in list(c(3, 10, 6, 20), c(120, 1000, 100, 1000), c(5000, 1e5, 4900, 1e5))) {
    for (h in c(0.01, 0.1, 0.5)) {
      got <- native("pdiffInRegion", as.integer(r[1]), as.integer(r[2]), as.integer(r[3]),
                    as.integer(r[4]), h)
      # Tails at tolerance 1e-16, against references good to ~1e-14.
      expect_lt(abs(got - ref_band(r[1], r[2], r[3], r[4], h)), 1e-12)
    }
  }
  expect_identical(native("pdiffInRegion", 3L, 10L, 6L, 20L, 0), 0)
})
