# The supported range and what the R side does at its edges: prior shapes
# in [0.001, 1e9], levels whose rounding leaves their range, the reference
# tolerance's bound, results that miss the stated accuracy (the attribute
# "inexact"), running out of memory, and messages about long vectors.

# input_message() is in helper-messages.R.

range_msg <- paste("`prior` shapes must lie between 0.001 and 1e9 (the range the computation",
                   "is accurate on); got")

# Every function that takes a prior, with one prior just outside the range
# each, as a vector and as a matrix.
prior_range_calls <- list(
  list(quote(singleCI(3, 10, prior = c(1e-300, 1))), paste(range_msg, "c(1e-300, 1)")),
  list(quote(singleCI(3, 10, prior = matrix(c(1, 1.5e9), 1))),
       paste(range_msg, "1.5e+09 in row 1, column 2 of a 1 x 2 matrix")),
  list(quote(singleCI(3, 10, type = "hpd", prior = c(0.000999, 0.5))),
       paste(range_msg, "c(0.000999, 0.5)")),
  list(quote(pdiff(3, 10, 4, 10, prior = c(1, 1000000001))), paste(range_msg, "c(1, 1000000001)")),
  list(quote(pdiff(3, 10, 4, 10, prior = rbind(c(1, 1), c(2e-9, 1)))),
       paste(range_msg, "2e-09 in row 2, column 1 of a 2 x 2 matrix")),
  list(quote(pdiffCI(3, 10, 4, 10, prior = rbind(c(1, 1e10), c(1, 1)))),
       paste(range_msg, "1e+10 in row 1, column 2 of a 2 x 2 matrix")),
  list(quote(pdiffCI(3, 10, 4, 10, scale = "relative", prior = c(1e300, 1e300))),
       paste(range_msg, "c(1e+300, 1e+300)")),
  list(quote(pdiffInRegion(3, 10, 4, 10, 0.1, prior = c(5e-4, 1))), paste(range_msg, "c(5e-04, 1)")),
  list(quote(expectedLoss(3, 10, 4, 10, prior = c(1, 2e9))), paste(range_msg, "c(1, 2e+09)")),
  list(quote(expectedLoss(c(3, NA), 10, 4, 10, prior = rbind(c(1, 1), c(1, 1e-4)))),
       paste(range_msg, "1e-04 in row 2, column 2 of a 2 x 2 matrix")),
  list(quote(probBest(c(3, 4, 5), 10, prior = c(1e-3 / 2, 1))), paste(range_msg, "c(5e-04, 1)")),
  list(quote(probBest(c(3, 4, 5), 10, prior = cbind(1, c(1, 1, 3e9)))),
       paste(range_msg, "3e+09 in row 3, column 2 of a 3 x 2 matrix")),
  # The range is checked before what the reference method covers.
  list(quote(pdiff(3, 10, 4, 10, method = "reference", prior = c(1e-300, 1))),
       paste(range_msg, "c(1e-300, 1)")),
  # Shapes that are no shapes at all keep their own message.
  list(quote(pdiff(3, 10, 4, 10, prior = c(1e-300, 0))),
       "`prior` must hold finite shapes greater than 0; got 0")
)

test_that("prior shapes outside [0.001, 1e9] are an input error in every function", {
  for (cs in prior_range_calls) {
    expect_identical(input_message(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
  e <- tryCatch(pdiff(3, 10, 4, 10, prior = c(1e-300, 1)), error = identity)
  expect_s3_class(e, "tarvolen_input_error")
  expect_identical(conditionCall(e), quote(pdiff(3, 10, 4, 10, prior = c(1e-300, 1))))
})

test_that("the bounds of the range are accepted, and their results hold together", {
  edges <- list(c(0.001, 0.001), c(1e9, 1e9), c(0.001, 1e9), c(1e9, 0.001))
  for (pr in edges) {
    label <- sprintf("prior c(%g, %g)", pr[1], pr[2])
    # Two equal samples: P(p1 >= p2) is 1/2 by symmetry; the two orders of
    # unequal samples sum to 1.  The engines state 1e-12 absolute; 1e-11
    # leaves room for the two roundings of the sum.
    expect_equal(pdiff(5, 20, 5, 20, prior = pr), 0.5, tolerance = 1e-11, label = label)
    expect_equal(pdiff(3, 10, 7, 12, prior = pr) + pdiff(7, 12, 3, 10, prior = pr), 1,
                 tolerance = 1e-11, label = label)
    pb <- probBest(c(3, 7), c(10, 12), prior = pr)
    expect_equal(pb$probBest[1], pdiff(3, 10, 7, 12, prior = pr), tolerance = 1e-11,
                 label = label)
    band <- pdiffInRegion(3, 10, 7, 12, 0.01, prior = pr)
    expect_true(band >= 0 && band <= 1, label = label)
    ci <- pdiffCI(5, 20, 5, 20, prior = pr)
    # Equal samples: the interval is symmetric about 0.
    expect_equal(ci$lower, -ci$upper, tolerance = 1e-9, label = label)
  }
  # The equal-tailed interval of one proportion against R's Beta tails, at
  # shapes near the bounds that R's pbeta() resolves: each tail within 1e-12
  # of its target (the stated accuracy).
  for (pr in list(c(0.001, 1), c(1e9, 1e9), c(0.5, 1e9 / 3))) {
    ci <- singleCI(5, 20, type = "central", prior = pr)
    a <- pr[1] + 5
    b <- pr[2] + 15
    expect_lt(abs(pbeta(ci$lower, a, b) - 0.025), 1e-12, label = sprintf("lower, prior %g, %g", pr[1], pr[2]))
    expect_lt(abs(pbeta(ci$upper, a, b, lower.tail = FALSE) - 0.025), 1e-12,
              label = sprintf("upper, prior %g, %g", pr[1], pr[2]))
  }
})

# The levels after conversion: singleCI's alphaLevel = 1 - conf.level rounds
# to 1 below conf.level = 2^-54 (1 - 2^-54 is a tie that rounds to 1), and
# pdiffCI's tailProb = (1 - conf.level) / 2 lies in [2^-54, 1/2] for every
# conf.level in [0, 1), so it never leaves its range.
rounding_msg <- paste("`conf.level` must be a number greater than 0 and less than 1; element %s is %s,",
                      "so close to 0 that alphaLevel = 1 - conf.level rounds to 1")

test_that("a conf.level whose alphaLevel rounds to 1 is an input error, for every type and method", {
  calls <- list(
    list(quote(singleCI(5, 20, type = "central", conf.level = 1e-300)), sprintf(rounding_msg, 1, "1e-300")),
    list(quote(singleCI(5, 20, type = "hpd", conf.level = 1e-300)), sprintf(rounding_msg, 1, "1e-300")),
    list(quote(singleCI(5, 20, conf.level = c(0.9, 2^-54))),
         sprintf(rounding_msg, 2, "5.55111512312578e-17")),
    list(quote(singleCI(5, 20, method = "reference", conf.level = 1e-17)),
         sprintf(rounding_msg, 1, "1e-17")),
    list(quote(singleCI(c(5, NA, 6), 20, conf.level = c(0.5, NA, 1e-20))),
         sprintf(rounding_msg, 3, "1e-20"))
  )
  for (cs in calls) {
    expect_identical(input_message(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
})

test_that("levels next to the edges that do not round onto them are computed", {
  # conf.level = 2^-53 leaves alphaLevel = 1 - 2^-53 < 1; conf.level = 1 -
  # 1e-16 rounds to an alphaLevel of 1.1e-16.  The interval holds at least
  # its level less the stated accuracy of 1e-12, and at most 1.
  a <- 6
  b <- 16
  for (type in c("centred", "central", "hpd")) {
    for (level in c(2^-53, 1 - 1e-16, 0.5)) {
      ci <- singleCI(5, 20, type = type, conf.level = level)
      label <- sprintf("%s, conf.level %g", type, level)
      expect_true(is.finite(ci$lower) && is.finite(ci$upper), label = label)
      # At a level of 2^-53 both ends are the median, each within the
      # accuracy of its tail: they may cross by a rounding or two.
      expect_lte(ci$lower, ci$upper * (1 + 4 * .Machine$double.eps), label = label)
      mass <- pbeta(ci$upper, a, b) - pbeta(ci$lower, a, b)
      expect_gt(mass, 1 - ci$alphaLevel - 1e-12, label = label)
    }
  }
  # pdiffCI: conf.level 0 gives tailProb 1/2 (both ends at the median),
  # 1 - 2^-53 the tailProb 2^-54.
  med <- pdiffCI(3, 10, 4, 10, conf.level = 0)
  expect_identical(med$tailProb, 0.5)
  expect_equal(med$lower, med$upper, tolerance = 1e-9)
  tiny <- pdiffCI(3, 10, 4, 10, conf.level = 1 - 2^-53)
  expect_identical(tiny$tailProb, 2^-54)
  expect_true(tiny$lower <= tiny$upper)
})

test_that("the reference method's tol is at most 1e-6, the fast method's is not bounded", {
  tol_msg <- paste("`tol` must be a number greater than 0 and at most 1e-6 with",
                   "method = \"reference\"; element %s is %s")
  calls <- list(
    list(quote(pdiff(3, 10, 4, 10, tol = 1.1e-6, method = "reference")),
         sprintf(tol_msg, 1, "1.1e-06")),
    list(quote(pdiff(3, 10, 4, 10, tol = c(1e-10, 0.5), method = "reference")),
         sprintf(tol_msg, 2, "0.5")),
    list(quote(pdiff(c(3, NA, 3), 10, 4, 10, tol = c(1e-10, NA, 1e-3), method = "reference")),
         sprintf(tol_msg, 3, "0.001")),
    # The finite, positive check comes first, for both methods.
    list(quote(pdiff(3, 10, 4, 10, tol = -1, method = "reference")),
         "`tol` must be a finite number greater than 0; element 1 is -1")
  )
  for (cs in calls) {
    expect_identical(input_message(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
  expect_identical(input_message(pdiff(3, 10, 4, 10, tol = 0.5)), NA_character_)
  expect_identical(input_message(pdiff(3, 10, 4, 10, tol = 1e-6, method = "reference")),
                   NA_character_)
  # What the bound keeps out: from about 3e-5 the quadrature lets its first
  # estimate stand and misses the narrow posterior's mass (the probability
  # is 1 - 1e-30 or so; see ref_tail()).  At the bound it is within 1e-6.
  truth <- ref_tail(699, 1235, 11, 109, -0.05)
  expect_gt(abs(native("pdiff", 699L, 1235L, 11L, 109L, -0.05, 1e-4) - truth), 0.99)
  expect_lt(abs(pdiff(699, 1235, 11, 109, delta = -0.05, tol = 1e-6, method = "reference") -
                  truth), 1e-6)
})

# run_batch() on results and failures as the batch entry points give them.
run_batch <- Tarvolen:::run_batch
user_call <- quote(pdiff(1:12, 100, 3, 100))

# The one warning `expr` gives (NA for none), and its value.
warned <- function(expr) {
  msg <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    msg <<- c(msg, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = if (length(msg)) msg else NA_character_)
}

test_that("missed accuracy gives one warning naming the elements among all cases", {
  base <- paste("the error estimate at element %s (%s) is above the stated accuracy of 1e-12:",
                "the value returned may be off by up to that much")
  several <- paste("the error estimates at elements %s are above the stated accuracy of %s,",
                   "the largest at element %s (%s): the values returned may be off by up to",
                   "that much")
  cases <- list(
    list(inexact = c(0, 2.3e-9, 0), rows = NULL, accuracy = 1e-12,
         msg = sprintf(base, 2, "2.3e-09")),
    # Counted among all cases: the third case passed down is case 9.
    list(inexact = c(0, 0, 4.1e-10), rows = c(2L, 5L, 9L), accuracy = 1e-12,
         msg = sprintf(base, 9, "4.1e-10")),
    list(inexact = c(1e-11, 0, 3e-9), rows = NULL, accuracy = 1e-12,
         msg = sprintf(several, "1 and 3", "1e-12", 3, "3e-09")),
    # The accuracy at the worst element, where it differs between cases.
    list(inexact = c(2e-14, 5e-14), rows = NULL, accuracy = c(1e-15, 1e-14),
         msg = sprintf(several, "1 and 2", "1e-14", 2, "5e-14")),
    list(inexact = c(rep(1e-10, 11), 2e-10), rows = NULL, accuracy = 1e-12,
         msg = sprintf(several, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more", "1e-12", 12, "2e-10")),
    list(inexact = c(0, NA), rows = NULL, accuracy = 1e-12,
         msg = paste("the error estimate at element 2 (not known) is above the stated accuracy",
                     "of 1e-12: the value returned may be off by an amount that is not known")),
    list(inexact = c(0, 0), rows = NULL, accuracy = 1e-12, msg = NA_character_)
  )
  for (cs in cases) {
    value <- structure(seq_along(cs$inexact) / 100, inexact = cs$inexact)
    got <- warned(run_batch(value, cs$rows, user_call, accuracy = cs$accuracy))
    expect_identical(got$warnings, cs$msg, label = deparse(cs$inexact))
    expect_null(attributes(got$value))
  }
  # An interval batch's list, and "cut" beside "inexact": two warnings, both
  # attributes gone.
  ends <- structure(list(lower = 0.1, upper = 0.2), inexact = 1e-9)
  got <- warned(run_batch(ends, NULL, user_call))
  expect_identical(got$warnings, sprintf(base, 1, "1e-09"))
  expect_identical(names(attributes(got$value)), "names")
  both <- structure(c(0.1, 0.2), inexact = c(0, 1e-9), cut = c(TRUE, FALSE))
  got <- warned(run_batch(both, NULL, user_call))
  expect_length(got$warnings, 2L)
  expect_match(got$warnings[2], "work limit at element 1:", fixed = TRUE)
  expect_null(attributes(got$value))
  # One experiment (probBest): no element is named.
  got <- warned(run_batch(structure(list(probBest = c(0.5, 0.5)), inexact = 3e-11), NULL,
                          user_call, elements = FALSE))
  expect_identical(got$warnings, paste("the error estimate (3e-11) is above the stated accuracy",
                                       "of 1e-12: the values returned may be off by up to that much"))
  w <- tryCatch(run_batch(structure(1, inexact = 1e-9), NULL, user_call), warning = identity)
  expect_identical(conditionCall(w), user_call)
})

test_that("running out of memory is an error that says so, not a fault to report", {
  memory <- "there is not enough memory for the computation%s; free memory, or compute fewer cases at a time"
  cases <- list(
    # A batch's element that failed to allocate (bindings/batch.h).
    list(msg = "element 2: out of memory (std::bad_alloc)", rows = c(4L, 9L), cases = 10,
         want = sprintf(memory, " of 10 cases")),
    # An allocation of the native code outside a batch (Rcpp's translation).
    list(msg = "std::bad_alloc", rows = NULL, cases = 1, want = sprintf(memory, " of 1 case")),
    # R's own allocation, with its size.
    list(msg = "cannot allocate vector of size 7.5 Gb", rows = NULL, cases = 1e9,
         want = sprintf(memory, " of 1000000000 cases (cannot allocate vector of size 7.5 Gb)")),
    list(msg = "std::bad_alloc", rows = NULL, cases = NULL, want = sprintf(memory, "")),
    # Anything else is still the package's fault, with the element among
    # all cases.
    list(msg = "element 2: something broke", rows = c(4L, 9L), cases = 10,
         want = paste("the native computation failed for valid input; please report this:",
                      "element 9: something broke"))
  )
  for (cs in cases) {
    e <- tryCatch(run_batch(stop(cs$msg), cs$rows, user_call, cs$cases), error = identity)
    expect_identical(conditionMessage(e), cs$want, label = cs$msg)
    expect_identical(conditionCall(e), user_call)
    expect_false(inherits(e, "tarvolen_input_error"))
  }
})

test_that("messages about long vectors give their lengths in full", {
  # 1:3e9 is a compact sequence: a long vector (its length a double) that
  # takes no memory.
  long <- 1:3e9
  expect_identical(input_message(singleCI(3, 10, threads = long)),
                   paste("`threads` must be a single whole number of at least 1; got a vector",
                         "of length 3000000000"))
  expect_identical(input_message(pdiff(3, 10, 4, 10, prior = long)),
                   paste("`prior` must be the shapes c(alpha, beta) of a Beta prior, or a 2 x 2",
                         "matrix with one row per sample; got a vector of length 3000000000"))
  expect_identical(input_message(probBest(c(3, 4), 10, names = long)),
                   "`names` must be 2 distinct names, one per arm; got a double vector of length 3000000000")
  show_count <- Tarvolen:::show_count
  expect_identical(show_count(c(3L, 2147483647L)), c("3", "2147483647"))
  expect_identical(show_count(2^53), "9007199254740992")
})

test_that("duplicated arm names are named in the message", {
  calls <- list(
    list(quote(probBest(c(a = 5, a = 6), c(10, 10))),
         paste("the arms' names (the names of `succ`) must be distinct; \"a\" is repeated;",
               "give `names` to name the arms otherwise")),
    list(quote(probBest(c(5, 6, 7), c(x = 10, y = 10, x = 10))),
         paste("the arms' names (the names of `trials`) must be distinct; \"x\" is repeated;",
               "give `names` to name the arms otherwise")),
    list(quote(probBest(setNames(1:8, c("a", "b", "a", "b", "c", "c", "d", "d")), 10)),
         paste("the arms' names (the names of `succ`) must be distinct; \"a\", \"b\", \"c\" and",
               "\"d\" are repeated; give `names` to name the arms otherwise"))
  )
  for (cs in calls) {
    expect_identical(input_message(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
  # Names given override those of the counts.
  expect_identical(row.names(probBest(c(a = 5, a = 6), 10, names = c("x", "y"))), c("x", "y"))
})
