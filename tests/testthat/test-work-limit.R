# The reference method's work limit, as the caller sees it: the tail and
# band batches mark each element whose tail probability reached the limit
# (an attribute "cut"), and the R functions give one warning naming those
# elements among all cases.  No case reaches the limit in under a few
# seconds (a cut takes 20 s of refining), so the path from the attribute to
# the warning is tested through a stand-in for .Call, and one real cut case
# runs in the sanitizer stage.

ns <- asNamespace("Tarvolen")

# A copy of an R function whose .Call is `stand_in`.
with_native <- function(fun, stand_in) {
  env <- new.env(parent = ns)
  env$.Call <- stand_in
  f <- get(fun, envir = ns)
  environment(f) <- env
  f
}

# A stand-in for an entry point that returns 0.5 for each element passed
# down, marking those at `cut` (positions among them) as reaching the limit.
# `seen` gets the number of elements passed down.
cut_at <- function(cut, attach = TRUE) {
  seen <- NULL
  f <- function(name, ...) {
    n <- max(lengths(list(...)[1:5]))
    seen <<- c(seen, n)
    out <- rep(0.5, n)
    if (attach) attr(out, "cut") <- seq_len(n) %in% cut
    out
  }
  list(call = f, seen = function() seen)
}

# The warnings of evaluating `expr`, and its value.
warnings_of <- function(expr) {
  got <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    got[[length(got) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = got)
}

limit_message <- function(shown) {
  sprintf(paste0("the reference method reached its work limit at %s: the value returned is the ",
                 "estimate reached so far and may miss the requested tolerance; ",
                 "method = \"fast\" computes such cases in well under a second"), shown)
}

test_that("a case at the work limit gives one warning that names it among all cases", {
  # Each row: the function, its call (cases with a missing count or an
  # infinite shift are not passed down), the cut positions among the cases
  # passed down, and the elements the warning names.
  cases <- list(
    list("pdiff", quote(f(3, 10, 4, 20, method = "reference")), 1L, "element 1"),
    list("pdiff", quote(f(c(3, NA, 3, 3, 3), 10, 4, 20, delta = c(0, 0, Inf, 0.1, -Inf),
                          method = "reference")), 2L, "element 4"),
    list("pdiff", quote(f(c(NA, 1, 2, 3), 10, 4, 20, method = "reference")), c(1L, 3L),
         "elements 2 and 4"),
    list("pdiffInRegion", quote(f(c(1, NA, 2, 3), 10, 4, 20, halfWidth = 0.1,
                                  method = "reference")), 1:3, "elements 1, 3 and 4"),
    # Beyond ten, the rest are counted.
    list("pdiffInRegion", quote(f(0:11, 20, 4, 20, halfWidth = 0.1, method = "reference")),
         1:12, "elements 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more")
  )
  for (case in cases) {
    native <- cut_at(case[[3]])
    f <- with_native(case[[1]], native$call)
    out <- warnings_of(eval(case[[2]]))
    expect_length(out$warnings, 1L)
    expect_identical(conditionMessage(out$warnings[[1]]), limit_message(case[[4]]))
    # Reported against the user's call.
    expect_identical(conditionCall(out$warnings[[1]]), case[[2]])
    # The values are those returned, without the attribute.
    expect_null(attr(out$value, "cut"))
    expect_identical(unname(out$value[!is.na(out$value)][1]), 0.5)
  }
})

test_that("no warning where no case reached the limit, or the entry point does not say", {
  # All FALSE; no attribute (the interval batch and the fast engine).
  for (attach in c(TRUE, FALSE)) {
    native <- cut_at(integer(0), attach)
    out <- warnings_of(with_native("pdiff", native$call)(1:3, 10, 4, 20, method = "reference"))
    expect_length(out$warnings, 0L)
    expect_identical(out$value, rep(0.5, 3))
  }
  native <- cut_at(integer(0))
  out <- warnings_of(with_native("pdiffInRegion", native$call)(1, 10, 4, 20, 0.1,
                                                              method = "reference"))
  expect_length(out$warnings, 0L)
  expect_identical(out$value, 0.5)
})

test_that("the reference tail and band batches mark each element, without changing a value", {
  # Cases well below the limit (a few thousand evaluations at most): each
  # element is FALSE, and the values are those of the documented entry
  # points, bit for bit.
  s1 <- c(3L, 0L, 473L, 1000000L)
  n1 <- c(10L, 0L, 11289L, 2000000L)
  s2 <- c(6L, 4L, 412L, 999000L)
  n2 <- c(20L, 10L, 11342L, 2000000L)
  d <- c(0, -0.2, 0.001, 0)
  tail <- .Call("pdiffBatch", s1, n1, s2, n2, d, 1e-10, 1L, PACKAGE = "Tarvolen")
  band <- .Call("pdiffInRegionBatch", s1, n1, s2, n2, 0.01, 2L, PACKAGE = "Tarvolen")
  expect_identical(attr(tail, "cut"), rep(FALSE, 4))
  expect_identical(attr(band, "cut"), rep(FALSE, 4))
  for (i in seq_along(s1)) {
    expect_identical(tail[i], .Call("pdiff", s1[i], n1[i], s2[i], n2[i], d[i], 1e-10,
                                    PACKAGE = "Tarvolen"))
    expect_identical(band[i], .Call("pdiffInRegion", s1[i], n1[i], s2[i], n2[i], 0.01,
                                    PACKAGE = "Tarvolen"))
  }
  # The R functions return plain named or unnamed vectors.
  expect_identical(attributes(pdiff(s1, n1, s2, n2, d, method = "reference")), NULL)
  expect_identical(attributes(pdiffInRegion(s1, n1, s2, n2, 0.01, method = "reference")), NULL)
  # The interval batch has no such attribute: its searches evaluate tails
  # at tolerance 1e-10, which no case brings near the limit.
  expect_null(attributes(.Call("pdiffCIBatch", s1[1], n1[1], s2[1], n2[1], 0.025, 1L,
                               PACKAGE = "Tarvolen")$lower))
})

test_that("a real case at the limit is marked and warned about (slow: about 20 s)", {
  # A posterior pinned at 1 by 10^9 trials, with a tolerance below the
  # rounding noise of the integrand: the tail stops refining after its
  # 20 seconds (the batch's attribute is what the warning comes from).  Off
  # the test command, which it would make a third longer: the sanitizer
  # stage runs it (or TARVOLEN_SLOW_TESTS=1).
  skip_if_not(identical(Sys.getenv("TARVOLEN_CHECK_STAGE"), "sanitize") ||
                identical(Sys.getenv("TARVOLEN_SLOW_TESTS"), "1"),
              "slow (20 s): run by the sanitizer stage")
  n <- 1000000000L
  out <- warnings_of(pdiff(n, n, 900000000L, n, delta = 0.1, tol = 1e-16, method = "reference"))
  expect_length(out$warnings, 1L)
  expect_identical(conditionMessage(out$warnings[[1]]), limit_message("element 1"))
  # The estimate reached is close to the value: within 1e-9 on a plain build
  # here, 1.07e-9 off on the sanitizer build, which is several times slower and so
  # refines less before the limit by time; 1e-7 leaves room for slower
  # machines and still tells a refined estimate from none.  The value is
  # taken from R's integrate() over
  # u = 1 - p1, whose density is (n + 1)(1 - u)^n, times pbeta at
  # p1 - 0.1; the mass beyond u = 60 / n is below e^-60.  integrate()
  # reports an error below 1e-14.
  f <- function(u) (n + 1) * exp(n * log1p(-u)) * pbeta(1 - u - 0.1, 9e8 + 1, 1e8 + 1)
  ref <- integrate(f, 0, 60 / n, rel.tol = 1e-13, subdivisions = 1000L)$value
  expect_lt(abs(out$value - ref), 1e-7)
})
