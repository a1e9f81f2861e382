# The .Call entry points: argument conversion, result shapes, errors.

test_that("every position rejects bad values with the conversion's message", {
  bad <- list(
    list(value = NULL, msg = "expecting a single value"),
    list(value = integer(0), msg = "expecting a single value"),
    list(value = character(0), msg = "expecting a single value"),
    list(value = c(1, 2), msg = "expecting a single value"),
    list(value = c("a", "b"), msg = "expecting a single value"),
    list(value = list(1, 2), msg = "expecting a single value"),
    list(value = "3", msg = "not compatible with %s"),
    list(value = list(3), msg = "not compatible with %s"),
    list(value = sum, msg = "not compatible with %s")
  )
  target <- c(int = "INTSXP", double = "REALSXP")
  for (name in names(entry_points)) {
    ep <- entry_points[[name]]
    for (pos in seq_along(ep$args)) {
      for (b in bad) {
        args <- ep$args
        args[pos] <- list(b$value)
        want <- if (grepl("%s", b$msg, fixed = TRUE))
          sprintf(b$msg, target[[ep$types[[pos]]]]) else b$msg
        expect_identical(call_message(name, args), want,
                         label = sprintf("%s, position %d, %s", name, pos,
                                         deparse(b$value)[1]))
      }
    }
  }
})

test_that("the first bad argument in position order decides", {
  expect_identical(call_message("singleCI", list(NULL, 10L, "x", 0L)),
                   "expecting a single value")
  expect_identical(call_message("singleCI", list(3L, "n", NULL, 0L)),
                   "not compatible with INTSXP")
  expect_identical(call_message("pdiffCI", list(3L, 10L, 6L, 20L, "p", 1:2)),
                   "not compatible with REALSXP")
  # A bad conversion wins over invalid counts in earlier positions: nothing
  # is computed before all arguments are converted.
  expect_identical(call_message("pdiff", list(11L, 10L, 6L, 20L, 0, "t")),
                   "not compatible with REALSXP")
})

test_that("logical, double, complex, raw and factor values are coerced", {
  ref <- native("singleCI", 1L, 10L, 0.05, 0L)
  expect_identical(native("singleCI", TRUE, 10, 0.05, 0L), ref)
  expect_identical(native("singleCI", 1.0, 10.0, 0.05, 0L), ref)
  expect_identical(native("singleCI", 1 + 0i, as.raw(10), 0.05, 0L), ref)
  expect_identical(native("singleCI", factor("a"), 10L, 0.05, 0L), ref)
  expect_identical(native("singleCI", c(x = 1L), 10L, 0.05, 0L), ref)
  # Doubles truncate as R's coercion does; the reserved value is unused.
  expect_identical(native("singleCI", 1.9, 10L, 0.05, 99L), ref)
  expect_identical(native("pdiff", 3L, 10L, 6L, 20L, 0L, 1L),
                   native("pdiff", 3L, 10L, 6L, 20L, 0, 1))
})

test_that("interval results are lists of two numeric scalars named a and b", {
  for (name in c("singleCI", "pdiffCI")) {
    res <- do.call(native, c(list(name), entry_points[[name]]$args))
    expect_type(res, "list")
    expect_identical(names(attributes(res)), "names")
    expect_identical(names(res), c("a", "b"))
    expect_type(res$a, "double")
    expect_type(res$b, "double")
    expect_length(res$a, 1)
    expect_length(res$b, 1)
    expect_lt(res$a, res$b)
  }
  for (name in c("pdiff", "pdiffInRegion")) {
    res <- do.call(native, c(list(name), entry_points[[name]]$args))
    expect_type(res, "double")
    expect_length(res, 1)
    expect_null(attributes(res))
  }
})

test_that("invalid counts fail with the Beta distribution's message", {
  alpha <- "Alpha argument is %s, but must be > 0 !"
  beta <- "Beta argument is %s, but must be > 0 !"
  cases <- list(
    list("singleCI", list(-1L, 10L, 0.05, 0L), sprintf(alpha, 0)),
    list("singleCI", list(11L, 10L, 0.05, 0L), sprintf(beta, 0)),
    list("singleCI", list(0L, 0L, 0.05, 0L), "x argument is -nan"),
    # NA_integer_ arrives as INT_MIN; its shape parameter is formed in 64 bits.
    list("singleCI", list(NA_integer_, 10L, 0.05, 0L), sprintf(alpha, -2147483647)),
    list("pdiff", list(11L, 10L, 3L, 10L, 0, 1e-10), sprintf(beta, 0)),
    list("pdiff", list(3L, 10L, -1L, 10L, 0, 1e-10), sprintf(alpha, 0)),
    list("pdiff", list(3L, 10L, 3L, NA_integer_, 0, 1e-10), sprintf(beta, -2147483650)),
    list("pdiffCI", list(3L, 10L, 30L, 20L, 0.025, 0L), sprintf(beta, -9)),
    list("pdiffInRegion", list(3L, 10L, -2L, 20L, 0.1), sprintf(alpha, -1))
  )
  for (cs in cases) {
    msg <- call_message(cs[[1]], cs[[2]])
    expect_true(grepl(cs[[3]], msg, fixed = TRUE),
                label = sprintf("%s: '%s' holds '%s'", cs[[1]], msg, cs[[3]]))
  }
})

test_that("a tolerance that is not a number ends like the floor", {
  floor <- native("pdiff", 3L, 10L, 6L, 20L, 0.05, 0)
  expect_identical(native("pdiff", 3L, 10L, 6L, 20L, 0.05, NaN), floor)
  expect_identical(native("pdiff", 3L, 10L, 6L, 20L, 0.05, -1), floor)
  expect_identical(native("pdiff", 3L, 10L, 6L, 20L, 0.05, 1.0842021724855044e-18), floor)
})

test_that("the session survives hundreds of failed calls", {
  for (i in seq_len(300)) {
    expect_error(native("singleCI", NULL, 10L, 0.05, 0L))
    expect_error(native("singleCI", -1L, 10L, 0.05, 0L))
    expect_error(native("pdiff", 11L, 10L, 3L, 10L, 0, 1e-10))
    expect_error(native("pdiffCI", 3L, 10L, 6L, 20L, "p", 0L))
  }
  gc()
  ok <- native("singleCI", 120L, 1000L, 0.05, 0L)
  expect_equal(pbeta(ok$b, 121, 881) - pbeta(ok$a, 121, 881), 0.95, tolerance = 1e-9)
})

test_that("warnings turned into errors by coercion leave cleanly", {
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(native("singleCI", 3e10, 10L, 0.05, 0L), "NAs introduced")
  expect_error(native("singleCI", 1 + 2i, 10L, 0.05, 0L), "imaginary parts")
  options(old)
  expect_identical(native("singleCI", 1L, 10L, 0.05, 0L)$a, 0)
})

# Arguments that the computations have no meaning for are settled at the
# entry points: a value that is not a number gives NaN, a shift of +Inf the
# probability 0, a band of negative half-width (it is empty) 0 and one of
# infinite half-width 1.  Before, a NaN tail probability or level returned
# the search's first trial values (pdiffCI(3, 10, 1, 10, NaN) gave [-0.4,
# 0.6]), a negative half-width the negative of the band (-1 for h = -1), a
# NaN shift about 1, and an infinite shift or half-width failed inside the
# Beta functions ("x argument is -nan").
test_that("arguments without a meaning give NaN or the probability's limit", {
  nan2 <- list(a = NaN, b = NaN)
  cases <- list(
    list("pdiffCI", list(3L, 10L, 1L, 10L, NaN, 0L), nan2),
    list("pdiffCI", list(0L, 0L, 0L, 0L, NaN, 0L), nan2),
    list("pdiffCI", list(5L, 5L, 0L, 5L, NA_real_, 0L), nan2),
    list("singleCI", list(3L, 10L, NaN, 0L), nan2),
    list("singleCI", list(0L, 10L, NA_real_, 0L), nan2),
    list("pdiff", list(3L, 10L, 6L, 20L, NaN, 1e-10), NaN),
    list("pdiff", list(0L, 0L, 0L, 0L, NA_real_, 1e-10), NaN),
    list("pdiff", list(3L, 10L, 6L, 20L, Inf, 1e-10), 0),
    list("pdiff", list(1000000L, 1000000L, 0L, 1000000L, Inf, 1e-16), 0),
    list("pdiffInRegion", list(3L, 10L, 6L, 20L, -1), 0),
    list("pdiffInRegion", list(3L, 10L, 6L, 20L, -0.05), 0),
    list("pdiffInRegion", list(3L, 10L, 6L, 20L, -.Machine$double.xmin), 0),
    list("pdiffInRegion", list(3L, 10L, 6L, 20L, -Inf), 0),
    list("pdiffInRegion", list(0L, 0L, 0L, 0L, -0.5), 0),
    list("pdiffInRegion", list(3L, 10L, 6L, 20L, Inf), 1),
    list("pdiffInRegion", list(0L, 1000000000L, 5L, 7L, Inf), 1),
    list("pdiffInRegion", list(3L, 10L, 6L, 20L, NaN), NaN)
  )
  for (cs in cases) {
    got <- do.call(native, c(list(cs[[1]]), cs[[2]]))
    expect_identical(got, cs[[3]], label = paste(cs[[1]], deparse(unlist(cs[[2]]))))
  }
  # They meet the values next to them: the band's zero width and widths of
  # 1 and more, the tail beyond any finite shift.
  expect_identical(native("pdiffInRegion", 3L, 10L, 6L, 20L, -0), 0)
  expect_identical(native("pdiffInRegion", 3L, 10L, 6L, 20L, 0), 0)
  expect_equal(native("pdiffInRegion", 3L, 10L, 6L, 20L, 2), 1, tolerance = 1e-12)
  expect_identical(native("pdiff", 3L, 10L, 6L, 20L, 1e300, 1e-10), 0)
})

test_that("invalid counts still fail first, with the computation's own message", {
  # Each row: an entry point, counts that are invalid (in the order that the
  # band integrates them, too), a valid further argument and meaningless
  # ones.  The message must be the same for all of them.
  rows <- list(
    list("pdiffCI", c(3L, 10L, 30L, 20L), list(0.025, 0L), list(list(NaN, 0L))),
    list("singleCI", c(-1L, 10L), list(0.05, 0L), list(list(NaN, 0L))),
    list("singleCI", c(NA_integer_, 10L), list(0.05, 0L), list(list(NA_real_, 0L))),
    list("pdiff", c(3L, 10L, -1L, 10L), list(0, 1e-10), list(list(NaN, 1e-10), list(Inf, 1e-10))),
    list("pdiff", c(11L, 10L, 3L, 10L), list(0.5, 1e-10), list(list(Inf, 1e-10))),
    list("pdiffInRegion", c(3L, 10L, -2L, 20L), list(0.1), list(list(-1), list(NaN), list(Inf))),
    # 11/10 has the larger observed proportion: the band passes it first.
    list("pdiffInRegion", c(2L, 10L, 11L, 10L), list(0.1), list(list(-1), list(Inf)))
  )
  for (r in rows) {
    counts <- as.list(r[[2]])
    want <- call_message(r[[1]], c(counts, r[[3]]))
    expect_match(want, "must be > 0", fixed = TRUE)
    for (extra in r[[4]]) {
      expect_identical(call_message(r[[1]], c(counts, extra)), want,
                       label = paste(r[[1]], deparse(r[[2]]), deparse(unlist(extra))))
    }
  }
})

test_that("valid arguments reach the computation unchanged", {
  # The entry points and the reference batches run the same computations;
  # the batches do not settle any argument, so for valid ones the two agree
  # bit for bit.
  for (k in list(c(3L, 10L, 6L, 20L), c(0L, 0L, 4L, 9L), c(50L, 50L, 0L, 50L))) {
    for (d in c(-1, -0.2, 0, 0.3)) {
      expect_identical(native("pdiff", k[1], k[2], k[3], k[4], d, 1e-10),
                       as.vector(native("pdiffBatch", k[1], k[2], k[3], k[4], d, 1e-10, 1L)))
    }
    for (h in c(0, 0.05, 1)) {
      expect_identical(native("pdiffInRegion", k[1], k[2], k[3], k[4], h),
                       as.vector(native("pdiffInRegionBatch", k[1], k[2], k[3], k[4], h, 1L)))
    }
    ci <- native("pdiffCI", k[1], k[2], k[3], k[4], 0.025, 0L)
    batch <- native("pdiffCIBatch", k[1], k[2], k[3], k[4], 0.025, 1L)
    expect_identical(unname(unlist(ci)), c(batch$lower, batch$upper))
    if (k[2] > 0) {
      s <- native("singleCI", k[1], k[2], 0.05, 0L)
      sb <- native("singleCIBatch", k[1], k[2], 0.05, 1L)
      expect_identical(unname(unlist(s)), c(sb$lower, sb$upper))
    }
  }
})

test_that("work_count() counts the shared integrator's and root finder's work on R's thread", {
  # The benchmarks' evaluation counts (bench/experts.R).  Each count starts
  # afresh; a call without an integral (the finite sum of pdiff() at delta
  # = 0 with whole shapes) counts nothing; an interval's searches run many
  # integrals; and counting changes no result.
  wc <- asNamespace("Tarvolen")$work_count
  zero <- c(integrals = 0, panels = 0, searches = 0, evaluations = 0)
  expect_identical(wc(pdiff(3, 10, 4, 10)), zero)
  one <- wc(p <- pdiff(120, 1000, 100, 1000, delta = 0.01))
  expect_identical(one[["integrals"]], 1)
  expect_gte(one[["panels"]], 1)
  expect_identical(p, pdiff(120, 1000, 100, 1000, delta = 0.01))
  expect_identical(wc(pdiff(120, 1000, 100, 1000, delta = 0.01)), one)
  ci <- wc(pdiffCI(120, 1000, 100, 1000))
  expect_gt(ci[["integrals"]], 2)
  expect_gt(ci[["panels"]], one[["panels"]])
  if (is.loaded("probBestCall", PACKAGE = "Tarvolen")) {
    # probBest()'s range searches go through the root finder (three arms:
    # two with whole shapes and few terms take the finite sums, and count
    # nothing).
    pb <- wc(probBest(c(120, 100, 110), 1000))
    expect_gt(pb[["searches"]], 0)
    expect_gte(pb[["evaluations"]], pb[["searches"]])
    expect_identical(wc(probBest(c(120, 100), 1000)), zero)
  }
})
