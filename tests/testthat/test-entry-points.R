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
