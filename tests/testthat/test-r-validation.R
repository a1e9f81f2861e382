# Input checking of the R functions: what they accept, and the exact message
# of each thing they refuse, raised in R before any native code runs.

# input_message() is in helper-messages.R.

trials_range <- "a whole number between 0 and 2147483647"
trials_range1 <- paste("a whole number between 1 and 2147483647",
                       "(the sample proportion needs at least one trial)")
threads_msg <- "`threads` must be a single whole number of at least 1; got"

invalid_calls <- list(
  # Types: numeric vectors only (a bare NA is accepted elsewhere).
  list(quote(singleCI("3", 10)), "`succ` must be a numeric vector; got a character vector"),
  list(quote(singleCI(3, factor(10))), "`trials` must be a numeric vector; got a factor"),
  list(quote(singleCI(TRUE, 10)), "`succ` must be a numeric vector; got a logical vector"),
  list(quote(singleCI(1 + 0i, 10)), "`succ` must be a numeric vector; got a complex vector"),
  list(quote(singleCI(3, 10, NULL)), "`alphaLevel` must be a numeric vector; got NULL"),
  list(quote(singleCI(3, 10, list(0.05))), "`alphaLevel` must be a numeric vector; got a list"),
  list(quote(pdiff(3, 10, 4, data.frame(n = 10))),
       "`trials2` must be a numeric vector; got a data frame"),
  list(quote(pdiff(3, 10, 4, 10, delta = "0")), "`delta` must be a numeric vector; got a character vector"),
  list(quote(pdiffCI(3, 10, 4, 10, tailProb = as.Date("2024-01-01"))),
       "`tailProb` must be a numeric vector; got an object of class \"Date\""),
  list(quote(pdiffInRegion(3, 10, 4, 10, halfWidth = sum)),
       "`halfWidth` must be a numeric vector; got a function"),

  # Lengths: 1 or one common length.
  list(quote(singleCI(1:2, c(10, 10, 10))),
       "arguments must have length 1 or a common length, but `succ` has length 2 and `trials` has length 3"),
  list(quote(pdiff(1:3, 10, 1:2, 10, delta = 1:4 / 10)),
       paste("arguments must have length 1 or a common length, but `succ1` has length 3,",
             "`succ2` has length 2 and `delta` has length 4")),
  list(quote(pdiffCI(integer(0), 10, 1:2, 10)),
       "arguments must have length 1 or a common length, but `succ1` has length 0 and `succ2` has length 2"),

  # Counts.
  list(quote(pdiff(11, 10, 4, 10)),
       "`succ1` must be a whole number between 0 and `trials1`; element 1 is 11 but `trials1` is 10"),
  list(quote(singleCI(c(1, 2, 12), 10)),
       "`succ` must be a whole number between 0 and `trials`; element 3 is 12 but `trials` is 10"),
  list(quote(singleCI(5, c(10, 10, 2))),
       "`succ` must be a whole number between 0 and `trials`; element 3 is 5 but `trials` is 2"),
  list(quote(singleCI(-1, 10)), "`succ` must be a whole number between 0 and `trials`; element 1 is -1"),
  list(quote(singleCI(2.5, 10)), "`succ` must be a whole number between 0 and `trials`; element 1 is 2.5"),
  list(quote(pdiffCI(3, 10, 30, 20)),
       "`succ2` must be a whole number between 0 and `trials2`; element 1 is 30 but `trials2` is 20"),
  list(quote(pdiff(1, 0, 0, 0)),
       "`succ1` must be a whole number between 0 and `trials1`; element 1 is 1 but `trials1` is 0"),
  list(quote(pdiffInRegion(0, 0, Inf, 10, 0.1)),
       "`succ2` must be a whole number between 0 and `trials2`; element 1 is Inf"),
  list(quote(singleCI(3, 0)), paste0("`trials` must be ", trials_range1, "; element 1 is 0")),
  list(quote(singleCI(c(1, 2, 3), c(10, 10.5, 10))),
       paste0("`trials` must be ", trials_range1, "; element 2 is 10.5")),
  list(quote(singleCI(3, 2^31)), paste0("`trials` must be ", trials_range1, "; element 1 is 2147483648")),
  list(quote(pdiffCI(1, 0, 1, 10)),
       "`succ1` must be a whole number between 0 and `trials1`; element 1 is 1 but `trials1` is 0"),
  list(quote(pdiffCI(1, 10, 1, -1)), paste0("`trials2` must be ", trials_range, "; element 1 is -1")),
  list(quote(pdiff(1, 10, 4, -1)), paste0("`trials2` must be ", trials_range, "; element 1 is -1")),
  list(quote(pdiffInRegion(1, Inf, 4, 10, 0.1)), paste0("`trials1` must be ", trials_range, "; element 1 is Inf")),

  # The other parameters.
  list(quote(singleCI(3, 10, 0)), "`alphaLevel` must be a number strictly between 0 and 1; element 1 is 0"),
  list(quote(singleCI(3, 10, c(0.05, 1))), "`alphaLevel` must be a number strictly between 0 and 1; element 2 is 1"),
  list(quote(singleCI(3, 10, -Inf)), "`alphaLevel` must be a number strictly between 0 and 1; element 1 is -Inf"),
  list(quote(pdiffCI(3, 10, 4, 10, tailProb = 0)),
       "`tailProb` must be a number greater than 0 and at most 0.5; element 1 is 0"),
  list(quote(pdiffCI(3, 10, 4, 10, tailProb = c(0.025, 0.6))),
       "`tailProb` must be a number greater than 0 and at most 0.5; element 2 is 0.6"),
  list(quote(pdiff(3, 10, 4, 10, tol = 0)), "`tol` must be a finite number greater than 0; element 1 is 0"),
  list(quote(pdiff(3, 10, 4, 10, tol = Inf)), "`tol` must be a finite number greater than 0; element 1 is Inf"),
  list(quote(pdiff(3, 10, 4, 10, tol = -1e-10)),
       "`tol` must be a finite number greater than 0; element 1 is -1e-10"),
  list(quote(pdiffInRegion(3, 10, 4, 10, halfWidth = -0.1)),
       "`halfWidth` must be a finite number of at least 0; element 1 is -0.1"),
  list(quote(pdiffInRegion(3, 10, 4, 10, halfWidth = c(0.1, Inf))),
       "`halfWidth` must be a finite number of at least 0; element 2 is Inf"),

  # Threads.
  list(quote(singleCI(3, 10, threads = 0)), paste(threads_msg, "0")),
  list(quote(pdiff(3, 10, 4, 10, threads = 1.5)), paste(threads_msg, "1.5")),
  list(quote(pdiffCI(3, 10, 4, 10, threads = NA)), paste(threads_msg, "NA")),
  list(quote(pdiffInRegion(3, 10, 4, 10, 0.1, threads = 1:2)), paste(threads_msg, "a vector of length 2")),
  list(quote(pdiff(3, 10, 4, 10, threads = "2")), paste(threads_msg, "a character vector"))
)

test_that("invalid calls fail in R with messages naming the argument and element", {
  for (cs in invalid_calls) {
    expect_identical(input_message(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
})

test_that("an input error is reported against the user's call", {
  e <- tryCatch(pdiff(11, 10, 4, 10), error = identity)
  expect_identical(conditionCall(e), quote(pdiff(11, 10, 4, 10)))
})

test_that("the first invalid argument in checking order decides", {
  # Types before lengths, lengths before values, trials before successes.
  expect_identical(input_message(pdiff(1:3, 10, "x", 1:2)),
                   "`succ2` must be a numeric vector; got a character vector")
  expect_identical(input_message(pdiff(-1, 1:2, 1, 1:3)),
                   "arguments must have length 1 or a common length, but `trials1` has length 2 and `trials2` has length 3")
  expect_identical(input_message(singleCI(-1, 0, 2)),
                   paste0("`trials` must be ", trials_range1, "; element 1 is 0"))
})

# Every required argument left out, alone and together with others: an input
# error against the user's call that names what is missing.
missing_calls <- list(
  list(quote(singleCI()), "`succ` and `trials` are missing: singleCI() needs succ and trials"),
  list(quote(singleCI(3)), "`trials` is missing: singleCI() needs succ and trials"),
  list(quote(singleCI(trials = 10)), "`succ` is missing: singleCI() needs succ and trials"),
  list(quote(pdiff(473, 11289)),
       "`succ2` and `trials2` are missing: pdiff() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiff(trials1 = 10, succ2 = 3, trials2 = 10)),
       "`succ1` is missing: pdiff() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiff(3, succ2 = 3, trials2 = 10)),
       "`trials1` is missing: pdiff() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiff(3, 10, trials2 = 10)),
       "`succ2` is missing: pdiff() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiff(3, 10, 4)),
       "`trials2` is missing: pdiff() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiffCI(473, 11289)),
       "`succ2` and `trials2` are missing: pdiffCI() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiffCI(trials1 = 10, succ2 = 3, trials2 = 10)),
       "`succ1` is missing: pdiffCI() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiffCI(3, 10, 4)),
       "`trials2` is missing: pdiffCI() needs succ1, trials1, succ2 and trials2"),
  list(quote(pdiffCI()),
       paste("`succ1`, `trials1`, `succ2` and `trials2` are missing:",
             "pdiffCI() needs succ1, trials1, succ2 and trials2")),
  list(quote(pdiffInRegion(473, 11289, halfWidth = 0.01)),
       paste("`succ2` and `trials2` are missing: pdiffInRegion() needs succ1, trials1, succ2,",
             "trials2 and halfWidth")),
  list(quote(pdiffInRegion(3, 10, 4, 10)),
       "`halfWidth` is missing: pdiffInRegion() needs succ1, trials1, succ2, trials2 and halfWidth"),
  list(quote(pdiffInRegion(trials1 = 10, succ2 = 4, trials2 = 10, halfWidth = 0.1)),
       "`succ1` is missing: pdiffInRegion() needs succ1, trials1, succ2, trials2 and halfWidth"),
  list(quote(pdiffInRegion(3, succ2 = 4, trials2 = 10, halfWidth = 0.1)),
       "`trials1` is missing: pdiffInRegion() needs succ1, trials1, succ2, trials2 and halfWidth"),
  list(quote(pdiffInRegion(3, 10, trials2 = 10, halfWidth = 0.1)),
       "`succ2` is missing: pdiffInRegion() needs succ1, trials1, succ2, trials2 and halfWidth"),
  list(quote(pdiffInRegion(3, 10, 4, halfWidth = 0.1)),
       "`trials2` is missing: pdiffInRegion() needs succ1, trials1, succ2, trials2 and halfWidth")
)

test_that("a missing required argument is an input error naming it, against the user's call", {
  for (cs in missing_calls) {
    e <- tryCatch(eval(cs[[1]]), error = identity)
    expect_s3_class(e, "tarvolen_input_error")
    expect_identical(conditionMessage(e), cs[[2]], label = deparse(cs[[1]]))
    expect_identical(conditionCall(e), cs[[1]], label = deparse(cs[[1]]))
  }
})

prior_two <- paste("`prior` must be the shapes c(alpha, beta) of a Beta prior, or a 2 x 2 matrix",
                   "with one row per sample; got")
prior_one <- "`prior` must be the shapes c(alpha, beta) of a Beta prior (or a 1 x 2 matrix); got"
reference_prior <- paste("`prior` must be c(1, 1) with method = \"reference\", which computes",
                         "under the uniform prior only; got")

option_calls <- list(
  # The method, the interval type and the scale.
  list(quote(singleCI(3, 10, method = "exact")),
       "`method` must be \"fast\" or \"reference\"; got \"exact\""),
  list(quote(pdiff(3, 10, 4, 10, method = NA)),
       "`method` must be \"fast\" or \"reference\"; got a logical vector"),
  list(quote(pdiffCI(3, 10, 4, 10, method = c("fast", "fast"))),
       "`method` must be \"fast\" or \"reference\"; got a character vector of length 2"),
  list(quote(pdiffInRegion(3, 10, 4, 10, 0.1, method = 1)),
       "`method` must be \"fast\" or \"reference\"; got a double vector"),
  list(quote(singleCI(3, 10, type = "equal")),
       "`type` must be \"centred\", \"central\" or \"hpd\"; got \"equal\""),
  list(quote(pdiff(3, 10, 4, 10, scale = "log")),
       "`scale` must be \"absolute\" or \"relative\"; got \"log\""),
  list(quote(pdiffCI(3, 10, 4, 10, scale = "")),
       "`scale` must be \"absolute\" or \"relative\"; got \"\""),

  # Priors.
  list(quote(singleCI(3, 10, prior = 1)), paste(prior_one, "a vector of length 1")),
  list(quote(singleCI(3, 10, prior = "flat")), paste(prior_one, "a character vector")),
  list(quote(singleCI(3, 10, prior = matrix(1, 2, 2))), paste(prior_one, "a 2 x 2 matrix")),
  list(quote(pdiff(3, 10, 4, 10, prior = c(1, 1, 1))), paste(prior_two, "a vector of length 3")),
  list(quote(pdiff(3, 10, 4, 10, prior = matrix(1, 1, 2))), paste(prior_two, "a 1 x 2 matrix")),
  list(quote(pdiffCI(3, 10, 4, 10, prior = matrix(1, 2, 3))), paste(prior_two, "a 2 x 3 matrix")),
  list(quote(pdiffInRegion(3, 10, 4, 10, 0.1, prior = list(1, 1))), paste(prior_two, "a list")),
  list(quote(pdiff(3, 10, 4, 10, prior = c(1, 0))),
       "`prior` must hold finite shapes greater than 0; got 0"),
  list(quote(pdiffCI(3, 10, 4, 10, prior = rbind(c(1, 1), c(NA, 2)))),
       "`prior` must hold finite shapes greater than 0; got NA"),
  list(quote(singleCI(3, 10, prior = c(Inf, 1))),
       "`prior` must hold finite shapes greater than 0; got Inf"),

  # What the reference computation does not cover.
  list(quote(singleCI(3, 10, method = "reference", prior = c(0.5, 0.5))),
       paste(reference_prior, "c(0.5, 0.5)")),
  list(quote(pdiff(3, 10, 4, 10, method = "reference", prior = rbind(c(1, 1), c(2, 2)))),
       paste(reference_prior, "a 2 x 2 matrix")),
  list(quote(pdiffCI(3, 10, 4, 10, method = "ref", prior = c(2, 1))), paste(reference_prior, "c(2, 1)")),
  list(quote(pdiffInRegion(3, 10, 4, 10, 0.1, method = "reference", prior = c(1, 3))),
       paste(reference_prior, "c(1, 3)")),
  list(quote(singleCI(3, 10, method = "reference", type = "hpd")),
       paste("`type` must be \"centred\" with method = \"reference\", which computes the centred",
             "interval only; got \"hpd\"")),
  list(quote(pdiff(3, 10, 4, 10, method = "reference", scale = "relative")),
       paste("`scale` must be \"absolute\" with method = \"reference\", which computes on the",
             "absolute scale only; got \"relative\"")),

  # The level as conf.level.
  list(quote(singleCI(3, 10, 0.05, conf.level = 0.95)),
       "give `alphaLevel` or `conf.level`, not both (conf.level = 1 - alphaLevel)"),
  list(quote(pdiffCI(3, 10, 4, 10, tailProb = 0.025, conf.level = 0.95)),
       "give `tailProb` or `conf.level`, not both (conf.level = 1 - 2 * tailProb)"),
  list(quote(singleCI(3, 10, conf.level = "95%")),
       "`conf.level` must be a numeric vector; got a character vector"),
  list(quote(singleCI(3, 10, conf.level = c(0.9, 1))),
       "`conf.level` must be a number greater than 0 and less than 1; element 2 is 1"),
  list(quote(singleCI(3, 10, conf.level = 0)),
       "`conf.level` must be a number greater than 0 and less than 1; element 1 is 0"),
  # A level given as a percentage: the same words in both, and what to give.
  list(quote(singleCI(3, 10, conf.level = 95)),
       "`conf.level` must be a number greater than 0 and less than 1; element 1 is 95 (a percentage? 95% is conf.level = 0.95)"),
  list(quote(singleCI(3, 10, alphaLevel = c(0.05, 5))),
       "`alphaLevel` must be a number strictly between 0 and 1; element 2 is 5 (a percentage? 5% is alphaLevel = 0.05)"),
  list(quote(pdiffCI(3, 10, 4, 10, tailProb = 2.5)),
       "`tailProb` must be a number greater than 0 and at most 0.5; element 1 is 2.5 (a percentage? 2.5% is tailProb = 0.025)"),
  list(quote(pdiffCI(3, 10, 4, 10, conf.level = 250)),
       "`conf.level` must be a number of at least 0 and less than 1; element 1 is 250"),
  list(quote(pdiffCI(3, 10, 4, 10, conf.level = 95)),
       "`conf.level` must be a number of at least 0 and less than 1; element 1 is 95 (a percentage? 95% is conf.level = 0.95)"),
  list(quote(pdiffCI(3, 10, 4, 10, conf.level = c(0.5, -0.1))),
       "`conf.level` must be a number of at least 0 and less than 1; element 2 is -0.1"),

  # The centred interval needs a trial (it is centred on the sample
  # proportion), whatever the method.
  list(quote(singleCI(0, 0, method = "reference")), paste0("`trials` must be ", trials_range1, "; element 1 is 0")),
  list(quote(singleCI(0, c(1, 0), prior = c(2, 2))), paste0("`trials` must be ", trials_range1, "; element 2 is 0"))
)

test_that("the options' messages say what was expected and what was given", {
  for (cs in option_calls) {
    expect_identical(input_message(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
  e <- tryCatch(pdiffCI(3, 10, 4, 10, conf.level = 95), error = identity)
  expect_identical(conditionCall(e), quote(pdiffCI(3, 10, 4, 10, conf.level = 95)))
})

validation_methods <- c("fast", "reference")

test_that("valid edge inputs are accepted", {
  big <- .Machine$integer.max
  valid <- list(
    quote(singleCI(0, 1)), quote(singleCI(1, 1)), quote(singleCI(big, big)),
    quote(singleCI(3L, 10L, alphaLevel = 1e-12)), quote(singleCI(3, 10, 0.999999)),
    quote(singleCI(c(a = 3), matrix(10))), quote(singleCI(NA, NA, NA)),
    quote(pdiff(0, 0, 0, 0)), quote(pdiff(0, big, big, big, delta = -2)),
    quote(pdiff(3, 10, 4, 10, tol = 1e-300)), quote(pdiff(3, 10, 4, 10, delta = 1e300)),
    quote(pdiffCI(0, 1, 1, 1, tailProb = 0.5)), quote(pdiffCI(5, 5, 0, 5, 1e-6)),
    quote(pdiffInRegion(0, 0, 5, 5, 0)), quote(pdiffInRegion(3, 10, 4, 10, 1e300)),
    quote(pdiff(3, 10, 4, 10, threads = 3)), quote(pdiff(3, 10, 4, 10, threads = 2L))
  )
  # Samples without trials, wherever the quantity is defined.
  valid <- c(valid, quote(pdiffCI(0, 0, 3, 10)), quote(pdiffCI(0, 0, 0, 0, conf.level = 0)),
             quote(pdiffInRegion(0, 0, 0, 0, 0.5)), quote(pdiffCI(0, 0, 3, 10, conf.level = 0.9)))
  for (method in validation_methods) {
    for (cl in valid) {
      cl$method <- method
      expect_identical(input_message(eval(cl)), NA_character_, label = deparse(cl))
    }
  }
})
