# Regression tests for faults that the fuzzers found, each named after what
# it caught.  The inputs that found them are kept for the libFuzzer
# harnesses too, under fuzz/regressions/.

test_that("pdiffCI with an empty sample gives numbers, not NaN, for any tail probability", {
  # An empty sample has no observed difference (0/0).  The search started
  # from that NaN and returned it whenever the tail probability at a NaN
  # shift (about 1) was within 1e-10 of the target 1 - tailProb.
  cases <- list(c(0, 0, 0, 0, 0), c(0, 0, 0, 0, 1e-11), c(0, 0, 3, 10, 0),
                c(0, 0, 3, 10, 1e-11), c(3, 10, 0, 0, 0), c(0, 0, 0, 0, 0.025))
  for (cs in cases) {
    n <- as.integer(cs[1:4])
    res <- native("pdiffCI", n[1], n[2], n[3], n[4], cs[5], 0L)
    label <- paste(cs, collapse = ", ")
    expect_false(is.na(res$a), label = paste(label, ": a is a number"))
    expect_false(is.na(res$b), label = paste(label, ": b is a number"))
    expect_true(-1 <= res$a && res$a <= 1 && -1 <= res$b && res$b <= 1, label = label)
  }
  # The whole-range search still finds the ends: two uniform posteriors
  # give a triangular difference, whose 2.5% quantile is sqrt(0.05) - 1.
  # Its tail is within 1e-10 of the target, and the density there is
  # sqrt(0.05) = 0.22, so the end is within 1e-9 of it.
  res <- native("pdiffCI", 0L, 0L, 0L, 0L, 0.025, 0L)
  expect_equal(res$a, sqrt(0.05) - 1, tolerance = 1e-9)
  # A tail probability that is not a number has no ends, empty sample or
  # not (test-entry-points.R).
  expect_identical(unlist(native("pdiffCI", 0L, 0L, 0L, 0L, NaN, 0L)), c(a = NaN, b = NaN))
  expect_equal(res$b, 1 - sqrt(0.05), tolerance = 1e-9)
  # With tailProb = 0 the ends are where the tail is within 1e-10 of 1 and
  # of 0: at most sqrt(2e-10) = 1.5e-5 inside -1 and 1.
  res <- native("pdiffCI", 0L, 0L, 0L, 0L, 0, 0L)
  expect_true(res$a >= -1 && res$a <= -1 + 1.5e-5)
  expect_true(res$b <= 1 && res$b >= 1 - 1.5e-5)
})

test_that("pdiff sees the rise of a second posterior much narrower than the first", {
  # The integration range is set by the first posterior; a narrow second
  # one rises from 0 to 1 in a sliver of it that no quadrature node hit, so
  # pdiff(1, 5, 2, 301) came out as 1 - 3e-11 instead of 0.99813.  The
  # closed form is exact to ~1e-14 (helper-reference.R); 1e-9 is the
  # integration's relative tolerance of 1e-10 with room for its start rule.
  cases <- list(c(1, 5, 2, 301), c(1, 1, 0, 4050), c(1, 3, 2, 301), c(1, 2, 1, 301),
                c(0, 0, 2, 301), c(1, 5, 0, 1000), c(3, 10, 1, 100000))
  for (cs in cases) {
    n <- as.integer(cs)
    got <- native("pdiff", n[1], n[2], n[3], n[4], 0, 1e-10)
    expect_equal(got, ref_tail_closed(cs[1], cs[2], cs[3], cs[4]), tolerance = 1e-9,
                 label = paste("pdiff", paste(cs, collapse = ", ")))
  }
  # With a shift, against the piecewise quadrature reference (~1e-14).
  for (cs in list(c(1, 5, 2, 301, 0.05), c(3, 10, 0, 2000, 0.1), c(1, 5, 2, 301, -0.1))) {
    n <- as.integer(cs[1:4])
    got <- native("pdiff", n[1], n[2], n[3], n[4], cs[5], 1e-10)
    expect_equal(got, ref_tail(cs[1], cs[2], cs[3], cs[4], cs[5]), tolerance = 1e-9,
                 label = paste("pdiff", paste(cs, collapse = ", ")))
  }
})
