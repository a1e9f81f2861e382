# The R functions' results: agreement with the scalar .Call entry points,
# recycling and missing values, the result classes, printing and plots.

# Cases across the counts' range, including empty and full samples.
r_cases <- data.frame(
  succ1 = c(30, 45, 0, 10, 120, 1, 5e5, 0),
  trials1 = c(100, 100, 10, 10, 1000, 1, 1e6, 2147483647),
  succ2 = c(40, 40, 5, 0, 100, 0, 499000, 3),
  trials2 = c(100, 100, 10, 10, 1000, 1, 1e6, 2147483647)
)

test_that("every element equals the scalar entry point's result, bit for bit", {
  n <- nrow(r_cases)
  alpha <- rep_len(c(0.05, 0.1, 0.01), n)
  tail <- rep_len(c(0.025, 0.05, 0.5), n)
  delta <- rep_len(c(0, -0.05, 0.1, -1.5), n)
  tol <- rep_len(c(1e-10, 1e-6, 1e-14), n)
  h <- rep_len(c(0.01, 0.1, 0), n)
  ci1 <- singleCI(r_cases$succ1, r_cases$trials1, alpha, method = "reference")
  p <- with(r_cases, pdiff(succ1, trials1, succ2, trials2, delta, tol, method = "reference"))
  ci2 <- with(r_cases, pdiffCI(succ1, trials1, succ2, trials2, tail, method = "reference"))
  band <- with(r_cases, pdiffInRegion(succ1, trials1, succ2, trials2, h, method = "reference"))
  for (i in seq_len(n)) {
    s1 <- as.integer(r_cases$succ1[i]); n1 <- as.integer(r_cases$trials1[i])
    s2 <- as.integer(r_cases$succ2[i]); n2 <- as.integer(r_cases$trials2[i])
    one <- native("singleCI", s1, n1, alpha[i], 0L)
    expect_identical(c(ci1$lower[i], ci1$upper[i]), c(one$a, one$b), label = paste("singleCI", i))
    # The R function moves a probability into [0, 1] (case 8, pinned at
    # 2^31 - 1 trials, is 1.000000001 from the entry point).
    expect_identical(p[i], min(1, max(0, native("pdiff", s1, n1, s2, n2, delta[i], tol[i]))),
                     label = paste("pdiff", i))
    two <- native("pdiffCI", s1, n1, s2, n2, tail[i], 0L)
    expect_identical(c(ci2$lower[i], ci2$upper[i]), c(two$a, two$b), label = paste("pdiffCI", i))
    expect_identical(band[i], min(1, max(0, native("pdiffInRegion", s1, n1, s2, n2, h[i]))),
                     label = paste("band", i))
  }
  # The number of threads changes nothing.
  expect_identical(with(r_cases, pdiffCI(succ1, trials1, succ2, trials2, tail, threads = 3, method = "reference")), ci2)
})

available_methods <- c("fast", "reference")

# A copy of one of the package's R functions whose preparation step sees
# `quick` for its quick check (a function of the quick check's arguments);
# `native_call`, if given, replaces .Call.  singleCI()'s direct path is
# refused, so the copy takes the R checks.
with_quick <- function(fun, quick, native_call = NULL) {
  ns <- asNamespace("Tarvolen")
  env <- new.env(parent = ns)
  env$quick_check <- quick
  env$prepare <- ns$prepare
  environment(env$prepare) <- env
  env$.Call <- without_direct(if (is.null(native_call)) .Call else native_call)
  f <- get(fun, envir = ns)
  environment(f) <- env
  f
}

# The copy in which the quick check never passes, so that every call takes
# the full checks.
full_path <- function(fun, native_call = NULL) with_quick(fun, function(...) 0L, native_call)

test_that("valid complete calls give the same result with or without the full checks", {
  # The quick check takes these (plain numbers, no NA, recycling, integer
  # and named or dimensioned input, several threads, either level argument,
  # priors, empty samples); the full checks must agree to the bit, class
  # and attributes included.
  calls <- list(
    list("singleCI", list(3, 10)),
    list("singleCI", list(c(a = 0L, b = 5L), 10L, c(0.05, 0.2))),
    list("singleCI", list(matrix(c(1, 2, 3, 4), 2), 10, 0.1, threads = 2)),
    list("singleCI", list(c(A = 412, B = 473), c(11342, 11289), conf.level = 0.9)),
    list("pdiff", list(45, 100, 30, 100)),
    list("pdiff", list(c(1, 2, 3), 10L, 4, 10, delta = c(-0.1, 0, 0.2), tol = 1e-8, threads = 3L)),
    list("pdiff", list(c(x = 0, y = 3), c(0, 10), 4, 10)),
    list("pdiffCI", list(c(30, 45), 100, 40, 100)),
    list("pdiffCI", list(3L, 10, 4, c(x = 10), tailProb = c(0.025, 0.05, 0.5))),
    list("pdiffCI", list(c(0, 3), c(0, 10), 4, 10, conf.level = c(0.9, 0))),
    list("pdiffInRegion", list(3, 10, c(4, 6), 20, 0.1)),
    list("pdiffInRegion", list(0, 0, 5, 5, c(0, 1L), threads = 2))
  )
  fast_only <- list(
    list("singleCI", list(c(0, 3), c(1, 10), prior = c(2, 3))),
    list("singleCI", list(3, 10, prior = matrix(c(0.5, 0.5), 1))),
    list("pdiff", list(3, 10, 4, 10, prior = rbind(c(1, 1), c(2, 5)))),
    list("pdiffCI", list(3, 10, 4, 10, prior = c(0.5, 0.5))),
    list("pdiffInRegion", list(0, 0, 5, 5, 0.1, prior = c(3, 3)))
  )
  # The interval types and the relative scale, where their engines are built.
  if (is.loaded("centralCIBatch", PACKAGE = "Tarvolen")) {
    fast_only <- c(fast_only, list(
      list("singleCI", list(c(0, 3), c(0, 10), prior = c(2, 3), type = "central")),
      list("singleCI", list(3, 10, prior = matrix(c(0.5, 0.5), 1), type = "hpd")),
      list("pdiff", list(3, 10, 4, 10, delta = c(-0.5, 0.2), scale = "relative")),
      list("pdiffCI", list(3, 10, 4, 10, scale = "relative", prior = c(0.5, 0.5)))))
  }
  taken <- 0L
  count <- function(...) {
    n <- asNamespace("Tarvolen")$quick_check(...)
    taken <<- taken + (n > 0L)
    n
  }
  for (method in available_methods) {
    tried <- c(calls, if (method == "fast") fast_only)
    for (cs in tried) {
      args <- c(cs[[2]], list(method = method))
      expect_identical(do.call(with_quick(cs[[1]], count), args),
                       do.call(full_path(cs[[1]]), args),
                       label = paste(cs[[1]], method, deparse(cs[[2]])))
    }
    # Every one of them took the quick branch.
    expect_identical(taken, length(tried), label = paste("quick calls,", method))
    taken <- 0L
  }
})

test_that("the fast tail and band's quick attempt gives what their full path gives", {
  # With the default method and prior, pdiff() and pdiffInRegion() first
  # hand the user's columns to the native quick attempt; the full path is
  # the copy in which that attempt refuses (returns NULL).  The two must
  # agree to the bit, names included, and the attempt must have been taken.
  quick_taken <- 0L
  lane <- function(refuse) {
    function(name, ...) {
      quick <- name %in% c("fastPdiffCases", "fastPdiffInRegionCases") && isTRUE(list(...)[[7]])
      if (quick && refuse) return(NULL)
      out <- .Call(name, ...)
      if (quick && !is.null(out)) quick_taken <<- quick_taken + 1L
      out
    }
  }
  calls <- list(
    list("pdiff", list(45, 100, 30, 100)),
    list("pdiff", list(c(1, 2, 3), 10L, 4, 10, delta = c(-0.1, 0, 0.2), tol = 1e-8, threads = 3L)),
    list("pdiff", list(c(x = 0, y = 3), c(0, 10), 4, 10)),
    list("pdiff", list(matrix(c(1, 2, 3, 4), 2), 10, 4:7, 10)),
    list("pdiff", list(0, 1e9, 1, 1e9, delta = -1e-9)),
    list("pdiffInRegion", list(3, 10, c(4, 6), 20, 0.1)),
    list("pdiffInRegion", list(c(a = 0, b = 0), 0, 5, 5, c(0, 1L), threads = 2))
  )
  for (cs in calls) {
    expect_identical(do.call(with_quick(cs[[1]], asNamespace("Tarvolen")$quick_check, lane(FALSE)),
                             cs[[2]]),
                     do.call(full_path(cs[[1]], lane(TRUE)), cs[[2]]),
                     label = paste(cs[[1]], deparse(cs[[2]])))
  }
  expect_identical(quick_taken, length(calls))
})

test_that("the quick check passes plain valid input only, and raises nothing on anything else", {
  # Each row is one change to a valid two-sample call (counts 3/10 and 4/10,
  # delta 0, tol 1e-12, one thread); the quick check must pass the valid
  # ones with their case count and give 0 (the full checks decide) for the
  # rest.  It is native, so garbage in any argument must come back as 0.
  quick <- asNamespace("Tarvolen")$quick_check
  checks <- asNamespace("Tarvolen")$difference_checks
  counts <- list(succ1 = 3, trials1 = 10, succ2 = 4, trials2 = 10)
  reals <- list(delta = 0, tol = 1e-12)
  run <- function(counts = list(), reals = list(), low = 0, threads = 1L) {
    quick(modifyList(list(succ1 = 3, trials1 = 10, succ2 = 4, trials2 = 10), counts),
          modifyList(list(delta = 0, tol = 1e-12), reals), checks, low, threads)
  }
  passed <- list(
    list(1L, run()),
    list(3L, run(list(succ1 = c(0, 5, 10)))),
    list(2L, run(list(succ1 = c(a = 1L, b = 2L), trials2 = matrix(10, 1, 1)), list(delta = c(-1, 1) / 3))),
    list(1L, run(list(trials1 = 2147483647), threads = 4)),
    list(1L, run(list(succ1 = 0, trials1 = 0)))
  )
  for (p in passed) expect_identical(p[[2]], p[[1]])
  refused <- list(
    run(list(succ1 = NA)), run(list(trials2 = NA_integer_)), run(list(succ1 = 11)),
    run(list(succ1 = -1)), run(list(succ1 = 2.5)), run(list(trials1 = 2147483648)),
    run(list(trials1 = Inf)), run(list(succ1 = "3")), run(list(succ1 = factor(3))),
    run(list(succ1 = list(3))), run(list(succ1 = TRUE)), run(list(succ1 = numeric(0))),
    run(list(succ1 = c(1, 2), succ2 = c(1, 2, 3))), run(list(succ1 = as.Date("2020-01-01"))),
    run(reals = list(delta = Inf)), run(reals = list(delta = NaN)), run(reals = list(tol = 0)),
    run(reals = list(tol = -1e-12)), run(reals = list(delta = "0")),
    run(list(trials1 = 0), low = 1), run(threads = 0), run(threads = 1.5), run(threads = NA),
    run(threads = c(1, 2)), run(threads = "1"), run(threads = NULL),
    quick(NULL, NULL, NULL, NULL, NULL), quick(list(3), list(), checks, 0, 1L),
    quick(counts, list(delta = 0, other = 1), checks, 0, 1L),
    quick(counts, list(0, 1e-12), checks, 0, 1L), quick(counts, reals, list(), 0, 1L),
    quick(counts, reals, list(delta = list(range = 1), tol = 2), 0, 1L),
    quick(counts, reals, checks, "0", 1L), quick(counts, reals, checks, 0, sum)
  )
  for (i in seq_along(refused)) expect_identical(refused[[i]], 0L, label = paste("refused", i))
  # The ranges of the checks hold: tailProb may be 0.5 but not 0, conf.level
  # 0 but not 1, halfWidth 0.
  cases <- list(list("tailProb", 0.5, 1L), list("tailProb", 0, 0L), list("conf.level", 0, 1L),
                list("conf.level", 1, 0L), list("halfWidth", 0, 1L), list("halfWidth", Inf, 0L))
  for (cs in cases) {
    expect_identical(quick(counts, setNames(list(cs[[2]]), cs[[1]]), checks, 0, 1L), cs[[3]],
                     label = paste(cs[[1]], cs[[2]]))
  }
})

test_that("a native failure on valid input is reported as the package's fault, against the user's call", {
  # The batch entry point stands in for a fault in the core; the element is
  # counted among all the cases, including those left out as missing.
  fail <- function(...) stop("element 2: the core went wrong")
  # The fast tail's quick attempt reports a failure as NULL (the full path
  # then computes again and reports it).
  fail_full <- function(name, ...) if (isTRUE(list(...)[[7]])) NULL else fail()
  pd <- full_path("pdiff", fail_full)
  e <- tryCatch(pd(c(1, NA, 2, 3), 10, 4, 10), error = identity)
  expect_identical(conditionMessage(e), paste(
    "the native computation failed for valid input; please report this:",
    "element 3: the core went wrong"))
  expect_identical(conditionCall(e), quote(pd(c(1, NA, 2, 3), 10, 4, 10)))

  # And without missing values, on the quick path.
  env <- new.env(parent = asNamespace("Tarvolen"))
  env$.Call <- without_direct(fail)
  ci <- get("singleCI", envir = asNamespace("Tarvolen"))
  environment(ci) <- env
  e <- tryCatch(ci(c(1, 2), 10), error = identity)
  expect_identical(conditionMessage(e), paste(
    "the native computation failed for valid input; please report this:",
    "element 2: the core went wrong"))
  expect_identical(conditionCall(e), quote(ci(c(1, 2), 10)))
})

test_that("singleCI's direct path gives the result of its R checks, bit for bit", {
  # The default path (fast method, uniform prior) computes the intervals and
  # builds the frame natively; it must agree with the R checks and
  # constructor in values, class, attributes and their order, and row names.
  # Calls it refuses (NA, conf.level, a partial type, another prior) take the
  # R path and are included to check that they still give its result.
  counted <- counting_direct("singleCI")
  ci <- counted$singleCI
  full <- full_path("singleCI")
  taken <- list(
    list(3, 10), list(120L, 1000L), list(c(A = 412, B = 473), c(11342, 11289)),
    list(c(a = 1, a = 2), 10), list(c(a = 1, 2), c(x = 10, y = 20)), list(3, c(n = 10)),
    list(c(1, 5, 0, 10), 10, c(0.05, 0.1, 0.05, 0.2)), list(c(0, 3), 10, 0.5),
    list(5e8, 1e9), list(3:5, 10L, 0.5, threads = 2), list(matrix(c(1, 2, 3, 4), 2), 10),
    list(7, 7), list(0, 1), list(1:20, 40L, threads = 3))
  refused <- list(list(3, 10, conf.level = 0.9), list(c(3, NA), 10), list(3, 10, type = "hp"),
                  list(3, 10, prior = c(1, 1)), list(0, 0), list(3, 10, threads = 0))
  for (type in c("default", "centred", "central", "hpd")) {
    for (cs in c(taken, refused)) {
      args <- if (type == "default") cs else c(cs, list(type = type))
      got <- tryCatch(do.call(ci, args), error = conditionMessage)
      want <- tryCatch(do.call(full, args), error = conditionMessage)
      expect_identical(got, want, label = paste(type, deparse(cs)))
      expect_identical(names(attributes(got)), names(attributes(want)))
    }
  }
  # Every call of `taken` went the direct way, and so did 0 of 0 for the
  # central and hpd intervals (the centred one needs a trial).
  expect_identical(counted$direct(), 4L * length(taken) + 2L)
})

test_that("pdiff's and pdiffInRegion's direct paths give the results of their R checks, bit for bit", {
  # The default path (fast method, uniform prior, absolute scale) checks,
  # computes and names in one native call; it must agree with the R checks
  # to the bit, names and attributes included, and a call it refuses (NA, a
  # prior, the relative scale, invalid input) must give the R path's result
  # or message.
  counted <- counting_direct(c("pdiff", "pdiffInRegion"))
  pd <- counted$pdiff
  pr <- counted$pdiffInRegion
  full_pd <- full_path("pdiff")
  full_pr <- full_path("pdiffInRegion")
  taken <- list(
    list(3, 10, 4, 10), list(c(A = 412, B = 473), c(11342, 11289), 400, 11000),
    list(c(a = 1, a = 2), 10, c(x = 3, y = 4), 10), list(1:20, 40L, 7L, 30L),
    list(c(0, 3), c(0, 10), 0, 0), list(5e8, 1e9, 4.9e8, 1e9), list(123456789, 987654321, 9e8, 1e9),
    list(0, 10, 10, 10), list(matrix(c(1, 2, 3, 4), 2), 10, 5, 10),
    list(3:5, 10L, 4, 10, threads = 2))
  refused <- list(list(c(3, NA), 10, 4, 10), list(3, 10, 11, 10), list(-1, 10, 4, 10),
                  list(3.5, 10, 4, 10), list("3", 10, 4, 10), list(3, 10, 4, 10, threads = 0),
                  list(3, 10, 4, 10, prior = c(0.5, 0.5)), list(3, 10, 4, 10, method = "fast"),
                  list(3, 10, 4, c(10, 20, 30)), list(3, c(10, 20), 4, c(10, 20, 30)))
  # The further arguments: pdiff's shifts on both scales and tolerances,
  # pdiffInRegion's half widths (recycled, infinite, NA, out of range).
  extra_pd <- list(list(), list(delta = 0.05), list(delta = c(-0.2, 0, 0.3)),
                   list(delta = -Inf), list(delta = Inf), list(delta = NA),
                   list(delta = 0.1, tol = 1e-10), list(delta = 2), list(tol = 0),
                   list(delta = 0.5, scale = "relative"), list(delta = -0.5, scale = "absolute"))
  extra_pr <- list(list(halfWidth = 0.05), list(halfWidth = c(0, 0.1, 1)),
                   list(halfWidth = Inf), list(halfWidth = NA), list(halfWidth = -0.1))
  for (cs in c(taken, refused)) {
    for (x in extra_pd) {
      args <- c(cs, x)
      got <- tryCatch(do.call(pd, args), error = conditionMessage)
      want <- tryCatch(do.call(full_pd, args), error = conditionMessage)
      expect_identical(got, want, label = paste("pdiff", deparse(args)))
    }
    for (x in extra_pr) {
      args <- c(cs[1:4], x, cs[-(1:4)])
      got <- tryCatch(do.call(pr, args), error = conditionMessage)
      want <- tryCatch(do.call(full_pr, args), error = conditionMessage)
      expect_identical(got, want, label = paste("pdiffInRegion", deparse(args)))
    }
  }
  # The default calls of `taken` went the direct way.
  expect_gte(counted$direct(), 2L * length(taken))
  # A refused input gives the R path's message (the full checks' own words).
  expect_error(pd(3, 10, 11, 10), "trials2", fixed = TRUE)
})

test_that("expectedLoss's direct path gives the result of its R checks, bit for bit", {
  # The default path (uniform prior) checks, computes, names and classes in
  # one native call; it must agree with the R checks to the bit, names and
  # class included, and a call it refuses (NA, a prior, invalid counts or
  # threads, lengths that do not recycle, no case) must give the R path's
  # result or message.
  counted <- counting_direct("expectedLoss")
  el <- counted$expectedLoss
  full <- full_path("expectedLoss")
  taken <- list(
    list(3, 10, 4, 10), list(c(A = 412, B = 473), c(11342, 11289), 400, 11000),
    list(c(a = 1, a = 2), 10, c(x = 3, y = 4), 10), list(3, c(n = 10, m = 20), c(s = 1), 20),
    list(1:20, 40L, 7L, 30L), list(c(0, 3), c(0, 10), 0, 0), list(5e8, 1e9, 4.9e8, 1e9),
    list(0, 10, 10, 10), list(10, 10, 0, 10), list(matrix(c(1, 2, 3, 4), 2), 10, 5, 10),
    list(3:5, 10L, 4, 10, threads = 2), list(c(5, 500, 5e5), c(10, 1000, 1e6), 1, 1e3),
    list(3, 10, 4, c(10, 20, 30)), list(3, 2e9, 4, 10))
  refused <- list(list(c(3, NA), 10, 4, 10), list(3, 10, 11, 10), list(-1, 10, 4, 10),
                  list(3.5, 10, 4, 10), list("3", 10, 4, 10), list(3, 10, 4, 10, threads = 0),
                  list(3, 10, 4, 10, prior = c(0.5, 0.5)), list(3, 10, 4, 10, prior = c(1, 1)),
                  list(3, c(10, 20), 4, c(10, 20, 30)), list(factor(3), 10, 4, 10),
                  list(numeric(0), 10, 4, 10))
  for (cs in c(taken, refused)) {
    got <- tryCatch(do.call(el, cs), error = conditionMessage)
    want <- tryCatch(do.call(full, cs), error = conditionMessage)
    expect_identical(got, want, label = paste("expectedLoss", deparse(cs)))
    expect_identical(names(attributes(got)), names(attributes(want)))
  }
  # Every call of `taken` went the direct way, none of `refused`.
  expect_identical(counted$direct(), length(taken))
  # The option sets the default thread count there too.
  withr::local_options(Tarvolen.threads = 3L)
  expect_identical(el(1:5, 10, 2, 10), full(1:5, 10, 2, 10))
  withr::local_options(Tarvolen.threads = 0L)
  expect_identical(tryCatch(el(1, 10, 2, 10), error = conditionMessage),
                   tryCatch(full(1, 10, 2, 10), error = conditionMessage))
  expect_identical(counted$direct(), length(taken) + 1L)
})

test_that("probBest's direct path gives the result of its R checks, bit for bit", {
  # The default path (uniform prior, arms named from the counts) checks,
  # computes and builds the frame in one native call; it must agree with
  # the R checks to the bit, row names, attributes and their order
  # included, and a call it refuses (NA, one arm, a prior, `names`,
  # repeated or missing names, invalid counts or threads) must give the R
  # path's result or message.
  counted <- counting_direct("probBest")
  pb <- counted$probBest
  full <- full_path("probBest")
  taken <- list(
    list(c(3, 5), 10), list(c(A = 412, B = 473, C = 450), c(11342, 11289, 11300)),
    list(c(1, 2), c(x = 10, y = 20)), list(c(a = 1, 2), c(x = 10, y = 20)),
    list(c(s = 1), c(10, 20, 30)), list(c(0, 0), 0), list(1:12, 40L),
    list(c(5e8, 4.9e8), 1e9), list(c(0, 1e9), 1e9), list(1:3, 10L, threads = 2),
    list(array(c(u = 1, v = 2), 2, list(c("u", "v"))), 10), list(c(a = 1, b = 2), 10, threads = 1L))
  refused <- list(list(c(3, NA), 10), list(3, 10), list(c(3, 5), 10, prior = c(1, 1)),
                  list(c(3, 5), 10, names = c("p", "q")), list(c(a = 1, a = 2), 10),
                  list(stats::setNames(c(1, 2), c("a", NA)), 10), list(c(3, 11), 10),
                  list(c(3, 5), 10, threads = 0), list(c(3.5, 5), 10), list(c(1, 2, 3), c(10, 20)),
                  list(factor(c(1, 2)), 10))
  for (cs in c(taken, refused)) {
    got <- tryCatch(do.call(pb, cs), error = conditionMessage)
    want <- tryCatch(do.call(full, cs), error = conditionMessage)
    expect_identical(got, want, label = paste("probBest", deparse(cs)))
    expect_identical(names(attributes(got)), names(attributes(want)))
  }
  # Every call of `taken` went the direct way, none of `refused`.
  expect_identical(counted$direct(), length(taken))
  # The option sets the default thread count there too.
  withr::local_options(Tarvolen.threads = 3L)
  expect_identical(pb(1:5, 10), full(1:5, 10))
})

test_that("the usual call's shortcut to the direct paths leaves every other call to them", {
  # pdiff() and expectedLoss() with four arguments given, probBest() with
  # two, go to the direct call without testing the others; the same number
  # of arguments with a count left out (another argument given in its
  # place, a blank, or a wrapper's missing argument passed on) must still
  # give the R path's message, and the option Tarvolen.threads must still
  # be read.
  counted <- counting_direct(c("pdiff", "expectedLoss", "probBest"))
  full <- list(pdiff = full_path("pdiff"), expectedLoss = full_path("expectedLoss"),
               probBest = full_path("probBest"))
  two_sample <- list(list(3, 10, 4, delta = 0.1), list(3, 10, trials2 = 10, delta = 0),
                     list(3, 10, 4, threads = 1), list(succ1 = 3, 10, 4, tol = NULL),
                     list(3, 10, 4, 10, tol = NULL), list(3, 10, 4, 10, threads = 1L),
                     list(trials2 = 10, succ2 = 4, trials1 = 10, succ1 = 3))
  one_sample <- list(list(c(3, 5), threads = 1), list(c(3, 5), names = c("p", "q")),
                     list(trials = 10, succ = c(3, 5)), list(c(3, 5), 10, threads = 1L))
  cases <- c(lapply(two_sample, function(a) list("pdiff", a)),
             lapply(two_sample[-(4:5)], function(a) list("expectedLoss", a)),
             lapply(one_sample, function(a) list("probBest", a)))
  for (cs in cases) {
    got <- tryCatch(do.call(counted[[cs[[1]]]], cs[[2]]), error = conditionMessage)
    want <- tryCatch(do.call(full[[cs[[1]]]], cs[[2]]), error = conditionMessage)
    expect_identical(got, want, label = paste(cs[[1]], deparse(cs[[2]])))
  }
  # Of these, the complete calls went the direct way: the last three of
  # `two_sample` for pdiff(), the last two for expectedLoss() (it has no
  # `tol`), the last two of `one_sample`.
  expect_identical(counted$direct(), 3L + 2L + 2L)
  blank <- list(pdiff = quote(f(3, 10, 4, )), expectedLoss = quote(f(3, 10, 4, )),
                probBest = quote(f(c(3, 5), )))
  for (fun in names(blank)) {
    # A blank argument, and a wrapper's missing one, are missing to the R
    # path too.
    got <- tryCatch(eval(blank[[fun]], list(f = counted[[fun]])), error = conditionMessage)
    want <- tryCatch(eval(blank[[fun]], list(f = full[[fun]])), error = conditionMessage)
    expect_identical(got, want, label = paste(fun, "blank"))
    wrap <- function(f) function(a, b, c, d) if (fun == "probBest") f(a, b) else f(a, b, c, d)
    args <- if (fun == "probBest") list(c(3, 5)) else list(3, 10, 4)
    got <- tryCatch(do.call(wrap(counted[[fun]]), args), error = conditionMessage)
    want <- tryCatch(do.call(wrap(full[[fun]]), args), error = conditionMessage)
    expect_identical(got, want, label = paste(fun, "wrapped"))
  }
  expect_identical(counted$direct(), 7L)
  withr::local_options(Tarvolen.threads = 0L)
  for (cs in list(list("pdiff", list(3, 10, 4, 10)), list("expectedLoss", list(3, 10, 4, 10)),
                  list("probBest", list(c(3, 5), 10)))) {
    expect_identical(tryCatch(do.call(counted[[cs[[1]]]], cs[[2]]), error = conditionMessage),
                     tryCatch(do.call(full[[cs[[1]]]], cs[[2]]), error = conditionMessage))
  }
  withr::local_options(Tarvolen.threads = 3L)
  expect_identical(counted$pdiff(1:5, 10, 2, 10), full$pdiff(1:5, 10, 2, 10))
  expect_identical(counted$direct(), 8L)
})

test_that("probBest frames that share their constant parts stay apart when one is changed", {
  # The direct path's row names, shapes' dimensions and prior are shared by
  # the frames of as many arms (up to 16; more are made afresh): a change to
  # one frame leaves the next as the R path makes it.
  full <- full_path("probBest")
  for (k in c(2L, 16L, 17L)) {
    x <- probBest(seq_len(k), 40L)
    rownames(x)[1] <- "changed"
    attr(x, "prior")[1, 1] <- 7
    shapes <- attr(x, "shapes")
    dim(shapes) <- NULL
    attr(x, "shapes") <- shapes
    expect_identical(probBest(seq_len(k), 40L), full(seq_len(k), 40L), label = paste(k, "arms"))
  }
})

test_that("assurance's direct path gives the result of its R checks, bit for bit", {
  # The default path (rates, the default rule, valid complete trials)
  # checks, sums and builds the result in one native call, its words kept
  # for the last rates; it must agree with the R checks to the bit, class,
  # attributes and their order included, under other print options and
  # locales' words too, and a call it refuses (NA, a matrix design, any rule
  # argument, invalid trials, rates or threads, lengths that do not recycle,
  # no case) must give the R path's result or message.
  counted <- counting_direct("assurance")
  as_ <- counted$assurance
  full <- full_path("assurance")
  p <- c(0.05, 0.04)
  taken <- list(
    list(1000, 1000, p), list(1000L, 1000L, p), list(c(a = 10, b = 500), c(x = 20, y = 400), p),
    list(c(10, 100, 1000), 500, p), list(0, 0, p), list(5, 0, c(0.3, 0.3)),
    list(200, 300, c(a = 0.2, b = 0.1)), list(50, 50, c(0L, 1L)), list(40, 60, c(1, 0)),
    list(matrix(c(100, 200, 300, 400), 2), 250, p), list(1:3 * 100, 300L, p, threads = 2),
    list(300, 300, c(0.123456789, 0.1), threads = 1L), list(1e5, 1e5, p))
  refused <- list(
    list(c(100, NA), 100, p), list(-1, 100, p), list(3.5, 100, p), list("100", 100, p),
    list(factor(100), 100, p), list(c(1, 2), c(1, 2, 3), p), list(numeric(0), 100, p),
    list(100, 100, rbind(c(50, 950), c(40, 960))), list(100, 100, c(0.05, 0.04, 0.03)),
    list(100, 100, c(0.05, NA)), list(100, 100, c(1.5, 0.04)), list(100, 100, "0.05"),
    list(100, 100, structure(p, class = "rates")), list(100, 100, p, delta = 0),
    list(100, 100, p, threshold = 0.95), list(100, 100, p, prior = c(1, 1)),
    list(100, 100, p, loss = 0.001), list(100, 100, p, halfWidth = 0.01),
    list(100, 100, p, scale = "relative"), list(100, 100, p, threads = 0),
    list(100, 100, p, threads = NA), list(100, 100), list(3e9, 100, p))
  compare <- function(label) {
    for (cs in c(taken, refused)) {
      got <- tryCatch(do.call(as_, cs), error = conditionMessage)
      want <- tryCatch(do.call(full, cs), error = conditionMessage)
      expect_identical(got, want, label = paste(label, deparse(cs)))
      expect_identical(names(attributes(got)), names(attributes(want)))
    }
  }
  compare("default options")
  # The words follow the print options and the locale's symbols: the kept
  # words of the last rates must not outlive a change of either.
  withr::with_options(list(digits = 2L, OutDec = ","), compare("digits 2, OutDec ,"))
  withr::with_options(list(scipen = -10), compare("scipen -10"))
  withr::with_locale(c(LC_CTYPE = "C"), compare("C locale"))
  compare("default options again")
  expect_identical(counted$direct(), 5L * length(taken))
  # The option sets the default thread count there too.
  withr::local_options(Tarvolen.threads = 3L)
  expect_identical(as_(1:4 * 100, 200, p), full(1:4 * 100, 200, p))
  withr::local_options(Tarvolen.threads = 0L)
  expect_identical(tryCatch(as_(100, 100, p), error = conditionMessage),
                   tryCatch(full(100, 100, p), error = conditionMessage))
  expect_identical(counted$direct(), 5L * length(taken) + 1L)
})

test_that("results hold what their definitions say, against independent references", {
  # pbeta and ref_* share no code with the core; tolerances as in
  # test-single-ci.R and test-two-sample.R: the searches stop within 1e-10
  # of their targets, and tail probabilities are integrated to 1e-10.
  ci <- singleCI(c(120, 3, 0), c(1000, 10, 20), c(0.05, 0.2, 0.05), method = "reference")
  mass <- ref_single_mass(ci$lower, ci$upper, ci$succ, ci$trials)
  expect_lt(max(abs(mass - (1 - ci$alphaLevel))), 2e-10)
  expect_identical(ci$estimate, c(0.12, 0.3, 0))

  # Direction: the first sample is p1, and the shift is a lower bound.
  expect_lt(abs(pdiff(45, 100, 30, 100, delta = 0.05, method = "reference") - ref_tail(45, 100, 30, 100, 0.05)), 2e-10)
  expect_lt(abs(pdiff(30, 100, 45, 100, delta = 0.05, method = "reference") - ref_tail(30, 100, 45, 100, 0.05)), 2e-10)

  d <- pdiffCI(c(30, 45), 100, 40, 100, method = "reference")
  expect_identical(d$estimate, c(0.3 - 0.4, 0.45 - 0.4))
  for (i in 1:2) {
    expect_lt(abs(ref_tail(d$succ1[i], 100, 40, 100, d$lower[i]) - 0.975), 2e-9)
    expect_lt(abs(ref_tail(d$succ1[i], 100, 40, 100, d$upper[i]) - 0.025), 2e-9)
  }
  expect_lt(abs(pdiffInRegion(3, 10, 6, 20, 0.1, method = "reference") - ref_band(3, 10, 6, 20, 0.1)), 1e-12)
})

test_that("shifts of plus or minus infinity give 0 and 1 without the native code", {
  expect_identical(pdiff(3, 10, 4, 10, delta = c(Inf, -Inf, NA, 0.2), method = "reference"),
                   c(0, 1, NA, native("pdiff", 3L, 10L, 4L, 10L, 0.2, 1e-10)))
  expect_identical(pdiff(NA, 10, 4, 10, delta = Inf, method = "reference"), NA_real_)
})

test_that("length-1 arguments recycle and missing inputs give NA in their cases", {
  p <- pdiff(c(3, NA, 5, 7), 10, 4, c(10, 10, NA, 10), delta = c(0, 0, 0, NaN), method = "reference")
  expect_identical(is.na(p), c(FALSE, TRUE, TRUE, TRUE))
  expect_identical(p[1], pdiff(3, 10, 4, 10, method = "reference"))
  expect_null(attributes(p))

  ci <- singleCI(c(3, NA, 5), 10, c(0.05, 0.05, NA), method = "reference")
  expect_identical(nrow(ci), 3L)
  expect_identical(is.na(ci$lower), c(FALSE, TRUE, TRUE))
  expect_identical(is.na(ci$upper), c(FALSE, TRUE, TRUE))
  expect_identical(ci$trials, c(10L, 10L, 10L))
  expect_identical(ci[1, "lower"], singleCI(3, 10, method = "reference")$lower)

  d <- pdiffCI(30, 100, 40, c(100, NA), method = "reference")
  expect_identical(is.na(d$lower), c(FALSE, TRUE))
  expect_identical(pdiffInRegion(NA, 10, 1, 10, c(0.1, 0.2), method = "reference"), c(NA_real_, NA_real_))

  # Zero-length arguments give empty results.
  expect_identical(pdiff(numeric(0), 10, 1, 10, method = "reference"), numeric(0))
  expect_identical(pdiffInRegion(1, 10, 1, 10, numeric(0), method = "reference"), numeric(0))
  empty <- singleCI(integer(0), 10, method = "reference")
  expect_s3_class(empty, "singleCI")
  expect_identical(nrow(empty), 0L)
  expect_identical(attr(empty, "level"), numeric(0))
})

test_that("interval results are classed data frames whose level follows their rows", {
  d <- pdiffCI(c(30, 45), 100, 40, 100, method = "reference")
  expect_s3_class(d, c("pdiffCI", "data.frame"), exact = TRUE)
  expect_identical(names(d), c("succ1", "trials1", "succ2", "trials2", "tailProb",
                               "estimate", "lower", "upper"))
  expect_identical(attr(d, "level"), 0.95)

  mixed <- rbind(d, pdiffCI(30, 100, 40, 100, tailProb = 0.05, method = "reference"))
  expect_s3_class(mixed, "pdiffCI")
  expect_identical(nrow(mixed), 3L)
  expect_identical(attr(mixed, "level"), c(0.95, 0.95, 0.9))
  expect_identical(attr(mixed[1:2, ], "level"), 0.95)
  expect_identical(attr(mixed[3, ], "level"), 0.9)
  expect_identical(mixed[2, "lower"], d$lower[2])

  s <- singleCI(3, 10, c(0.05, 0.2), method = "reference")
  expect_s3_class(s, c("singleCI", "data.frame"), exact = TRUE)
  expect_identical(names(s), c("succ", "trials", "alphaLevel", "estimate", "lower", "upper"))
  expect_identical(attr(s, "level"), c(0.95, 0.8))
  expect_identical(attr(head(s, 1), "level"), 0.95)
  expect_identical(attr(rbind(s, s), "level"), c(0.95, 0.8, 0.95, 0.8))

  # A subset without every column is a plain data frame.
  part <- d[, c("lower", "upper")]
  expect_identical(class(part), "data.frame")
  expect_null(attr(part, "level"))
  expect_identical(d$lower, d[["lower"]])
})

test_that("print and format say what was computed and in which direction", {
  utf8 <- isTRUE(l10n_info()[["UTF-8"]])
  minus <- if (utf8) "\u2212" else "-"
  ge <- if (utf8) "\u2265" else ">="

  d <- pdiffCI(c(30, 45), 100, 40, 100, method = "reference")
  lines <- format(d)
  expect_identical(lines[1:2], c(
    sprintf("Posterior 95%% intervals for p1 %s p2 (uniform priors)", minus),
    sprintf("lower: P(p1 %s p2 %s lower) = 0.975, upper: P(p1 %s p2 %s upper) = 0.025",
            minus, ge, minus, ge)))
  expect_identical(strsplit(trimws(lines[3]), " +")[[1]],
                   c("succ1", "trials1", "succ2", "trials2", "estimate", "lower", "upper"))
  # Two rows, labelled, with the counts and the observed difference.
  expect_length(lines, 5L)
  expect_identical(lapply(strsplit(trimws(lines[4:5]), " +"), `[`, 1:6),
                   list(c("1", "30", "100", "40", "100", "-0.10"),
                        c("2", "45", "100", "40", "100", "0.05")))
  expect_identical(capture.output(print(d)), lines)
  expect_identical(strsplit(trimws(format(d[2, ])[4]), " +")[[1]][1], "2")

  s <- singleCI(120, 1000, method = "reference")
  expect_identical(format(s)[1:2], c(
    "Posterior 95% interval for p (uniform prior)",
    sprintf("[estimate %s h, estimate + h] clipped to [0, 1], h set so it holds 95%%; not equal-tailed",
            minus)))
  expect_identical(strsplit(trimws(format(s)[4]), " +")[[1]][1:4], c("1", "120", "1000", "0.12"))

  # Levels that differ between rows are shown per row.
  v <- format(pdiffCI(30, 100, 40, 100, c(0.025, 0.05), method = "reference"))
  expect_identical(v[1], sprintf("Posterior intervals for p1 %s p2 (uniform priors), at the level in each row", minus))
  expect_identical(v[2], sprintf("lower: P(p1 %s p2 %s lower) = 1 %s tailProb, upper: P(p1 %s p2 %s upper) = tailProb",
                                 minus, ge, minus, minus, ge))
  expect_identical(tail(strsplit(trimws(v[3]), " +")[[1]], 1), "level")
  expect_identical(sapply(strsplit(trimws(v[4:5]), " +"), tail, 1), c("95%", "90%"))

  # A level just short of 1 is not rounded to 100%.
  expect_identical(format(singleCI(3, 10, 1e-9, method = "reference"))[1],
                   "Posterior 99.9999999% interval for p (uniform prior)")
  expect_identical(format(singleCI(numeric(0), 10, method = "reference")),
                   "Posterior intervals for p (uniform prior): no cases")
})

test_that("plots of a row render to a PNG device and show the defining curves", {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 600, height = 400)
  d <- pdiffCI(c(30, 45), 100, 40, 100, method = "reference")
  curve <- plot(d, row = 2, points = 41)
  dens <- plot(singleCI(c(120, 0), c(1000, 10), method = "reference"), row = 2, main = "a title of one's own")
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)

  # The tail curve is P(p1 - p2 >= d) from pdiff, decreasing, and meets the
  # targets at the ends of the interval.
  expect_identical(curve$prob, pdiff(45, 100, 40, 100, delta = curve$d, method = "reference"))
  expect_true(all(diff(curve$prob) <= 1e-12))
  expect_lt(abs(curve$prob[curve$d == d$lower[2]] - 0.975), 2e-9)
  expect_lt(abs(curve$prob[curve$d == d$upper[2]] - 0.025), 2e-9)
  # The density is the posterior Beta(1, 11) of 0 successes in 10 trials.
  expect_identical(dens$density, dbeta(dens$p, 1, 11))

  expect_identical(input_message(plot(d, row = 3)),
                   "`row` must be a whole number between 1 and 2 (the rows of `x`); got 3")
  expect_identical(input_message(plot(pdiffCI(NA, 10, 1, 10, method = "reference"))),
                   "row 1 of `x` has missing values: there is nothing to plot")
})
