# The R functions' options: what each method is given (through a stand-in
# for .Call), priors, conf.level, names, zero trials and the clamp onto
# [0, 1], and the printed header that says what a result holds.

ns <- asNamespace("Tarvolen")
methods_built <- c("fast", "reference")
decision_built <- is.loaded("centralCIBatch", PACKAGE = "Tarvolen")

# A copy of an R function whose .Call is `stand_in` (singleCI()'s direct
# path refused, so that its checks and entry points are the ones seen).
with_native <- function(fun, stand_in) {
  env <- new.env(parent = ns)
  env$.Call <- without_direct(stand_in)
  f <- get(fun, envir = ns)
  environment(f) <- env
  f
}

# A stand-in for .Call that records the entry point and its arguments and
# returns `value(args)`.
recorder <- function(value) {
  seen <- list()
  f <- function(name, ...) {
    args <- list(...)
    args$PACKAGE <- NULL
    seen[[length(seen) + 1L]] <<- c(list(name), unname(args))
    value(args)
  }
  list(call = f, seen = function() seen)
}
bounds_of <- function(args) list(lower = rep(0.1, length(args[[1]])), upper = rep(0.2, length(args[[1]])))
prob_of <- function(args) rep(0.5, max(lengths(args[1:4])))

test_that("each method's entry point gets the posterior shapes or counts it takes", {
  # Shapes are prior + successes and prior + failures, as doubles; the
  # reference entry points take the counts as integers.  The cases with a
  # missing count are left out, and length-1 columns go down as they are.
  p2 <- rbind(c(2, 3), c(0.5, 4))
  cases <- list(
    list(quote(singleCI(c(3, NA, 5), 10, method = "reference")),
         list("singleCIBatch", c(3L, 5L), c(10L, 10L), c(0.05, 0.05), 1L), bounds_of),
    list(quote(singleCI(c(3, 5), 10, prior = c(2, 3), conf.level = 0.9, threads = 2)),
         list("fastSingleCIBatch", c(5, 7), c(10, 8), c(0.3, 0.5), 1 - 0.9, 2L), bounds_of),
    list(quote(singleCI(0, 0, prior = c(2, 3), type = "central")),
         list("centralCIBatch", 2, 3, 0.05, 1L), bounds_of),
    list(quote(singleCI(4, 500, type = "hpd", alphaLevel = 0.1)),
         list("hpdCIBatch", 5, 497, 0.1, 1L), bounds_of),
    list(quote(pdiff(3, 10, c(4, 6), 20, delta = 0.1, method = "reference")),
         list("pdiffBatch", 3L, 10L, c(4L, 6L), 20L, 0.1, 1e-10, 1L), prob_of),
    list(quote(pdiff(3, 10, 4, 20, delta = 0.2, scale = "relative")),
         list("relativeTailBatch", 4, 8, 5, 17, 0.2, 1L), prob_of),
    list(quote(pdiffCI(3, 10, 4, 20, method = "reference", conf.level = 0.8)),
         list("pdiffCIBatch", 3L, 10L, 4L, 20L, (1 - 0.8) / 2, 1L), bounds_of),
    list(quote(pdiffCI(0, 0, 4, 20, prior = c(1, 2))),
         list("fastPdiffCIBatch", 1, 2, 5, 18, 0.025, 1L), bounds_of),
    list(quote(pdiffCI(3, 10, 4, 20, scale = "relative", tailProb = 0.05)),
         list("relativeCIBatch", 4, 8, 5, 17, 0.05, 1L), bounds_of),
    list(quote(pdiffInRegion(3, 10, 4, 20, 0.01, method = "reference")),
         list("pdiffInRegionBatch", 3L, 10L, 4L, 20L, 0.01, 1L), prob_of)
  )
  for (cs in cases) {
    rec <- recorder(cs[[3]])
    cl <- cs[[1]]
    f <- with_native(as.character(cl[[1]]), rec$call)
    cl[[1]] <- f
    eval(cl)
    expect_identical(rec$seen(), list(cs[[2]]), label = deparse(cs[[1]]))
  }
})

test_that("the fast tail and band take the counts and the prior, and form the shapes natively", {
  # pdiff() on the absolute scale and pdiffInRegion() give their columns as
  # they are, with the prior, to one entry point: first as the user's, for
  # the quick check (quick = TRUE; NULL back means "take the full path"),
  # then, if that refuses, as the checked columns with the cases to compute.
  checks <- ns$difference_checks
  refuse_quick <- function(args) if (isTRUE(args[[7]])) NULL else rep(0.5, max(lengths(args[[1]])))
  counts <- list(succ1 = 3, trials1 = 10, succ2 = 4, trials2 = 20)
  p2 <- rbind(c(2, 3), c(0.5, 4))
  cases <- list(
    # Not the defaults: no quick attempt; the full path's quick branch
    # passes, so the columns go down as given, all cases.
    list(quote(pdiff(3, 10, 4, 20, prior = p2)),
         list(list("fastPdiffCases", counts, list(delta = 0, tol = 1e-12), checks, p2, 1L,
                   NULL, FALSE))),
    # The defaults: the quick attempt first; infinite shifts are settled in
    # R, so only the second case goes down, from the recycled columns.
    list(quote(pdiff(3, 10, 4, 20, delta = c(-Inf, 0.2, Inf), tol = 1e-9)),
         list(list("fastPdiffCases", counts, list(delta = c(-Inf, 0.2, Inf), tol = 1e-9), checks,
                   matrix(1, 2, 2), 1L, NULL, TRUE),
              list("fastPdiffCases", lapply(counts, rep, 3L),
                   list(delta = c(-Inf, 0.2, Inf), tol = rep(1e-9, 3)), checks,
                   matrix(1, 2, 2), 1L, 2L, FALSE))),
    list(quote(pdiffInRegion(3, 10, 4, 20, 0.01, prior = c(3, 3), threads = 4L)),
         list(list("fastPdiffInRegionCases", counts, list(halfWidth = 0.01), checks,
                   matrix(3, 2, 2), 4L, NULL, FALSE)))
  )
  for (cs in cases) {
    rec <- recorder(refuse_quick)
    cl <- cs[[1]]
    cl[[1]] <- with_native(as.character(cl[[1]]), rec$call)
    eval(cl)
    expect_identical(rec$seen(), cs[[2]], label = deparse(cs[[1]]))
  }
  # The shapes formed natively are prior + successes and prior + failures:
  # the same bits as the shapes-based batch given them from R.
  batch <- function(...) .Call("fastPdiffBatch", ..., PACKAGE = "Tarvolen")
  expect_identical(pdiff(c(a = 3, b = 0), 10, 4L, 20, prior = p2, delta = 0.1),
                   c(a = batch(5, 10, 4.5, 20, 0.1, 1e-12, 1L), b = batch(2, 13, 4.5, 20, 0.1, 1e-12, 1L)))
  expect_identical(pdiff(3, 10, 4, 20), batch(4, 8, 5, 17, 0, 1e-12, 1L))
  band <- function(...) .Call("fastPdiffInRegionBatch", ..., PACKAGE = "Tarvolen")
  expect_identical(pdiffInRegion(c(3, NA, 1), 10, 4, 20, 0.1, prior = c(3, 3)),
                   c(band(6, 10, 7, 19, 0.1, 1L), NA, band(4, 12, 7, 19, 0.1, 1L)))
})

test_that("probabilities are moved into [0, 1], by either method, and NA stays NA", {
  # The fast tail and band are clamped natively (bindings/fast_cases.cpp),
  # where a stand-in for .Call cannot reach; the relative tail and the
  # reference method in R.
  raw <- c(-1e-16, 1 + 1e-12, 0.25, 1, 0)
  for (fun in c("pdiff", "pdiffInRegion")) {
    for (method in c("relative", "reference")) {
      f <- with_native(fun, function(...) raw)
      if (fun == "pdiffInRegion" && method == "relative") next
      opt <- if (method == "relative") list(scale = "relative") else list(method = method)
      got <- if (fun == "pdiff") do.call(f, c(list(1:5, 10, 2, 10), opt))
             else f(1:5, 10, 2, 10, 0.1, method = method)
      expect_identical(got, c(0, 1, 0.25, 1, 0), label = paste(fun, method))
      got <- if (fun == "pdiff") do.call(f, c(list(c(1:5, NA), 10, 2, 10), opt))
             else f(c(1:5, NA), 10, 2, 10, 0.1, method = method)
      expect_identical(got, c(0, 1, 0.25, 1, 0, NA), label = paste(fun, method, "with NA"))
    }
  }
  # The case the reference computation overshoots: pinned at 10^9 trials
  # its tail is 1.000000013 at the entry point, and 1 from the R function.
  n <- 1e9L
  expect_gt(.Call("pdiff", n, n, 0L, n, 0, 1e-10, PACKAGE = "Tarvolen"), 1)
  expect_identical(pdiff(1e9, 1e9, 0, 1e9, method = "reference"), 1)
})

test_that("names of the counts name the rows and the probabilities", {
  for (method in methods_built) {
    ci <- singleCI(c(A = 412, B = 473), c(11342, 11289), method = method)
    expect_identical(row.names(ci), c("A", "B"))
    # The first count vector with one name per case gives them.
    ci <- singleCI(c(x = 3), c(a = 10, b = 20), method = method)
    expect_identical(row.names(ci), c("a", "b"))
    expect_identical(names(pdiff(c(s1 = 4, s2 = 5), 10, 2, 10, method = method)), c("s1", "s2"))
    expect_identical(names(pdiff(4, 10, c(B = 2, C = 3), 10, method = method)), c("B", "C"))
    expect_identical(names(pdiffInRegion(c(A = 4, B = NA), 10, 2, 10, 0.1, method = method)),
                     c("A", "B"))
    d <- pdiffCI(c(seg1 = 30, seg2 = 45), 100, 40, 100, method = method)
    expect_identical(row.names(d), c("seg1", "seg2"))
    expect_identical(strsplit(trimws(format(d)[4]), " +")[[1]][1], "seg1")
    # Names that cannot be row names (repeated, empty, missing) leave the
    # rows numbered; the probabilities keep them as they are.
    expect_identical(row.names(singleCI(c(A = 1, A = 2), 10, method = method)), c("1", "2"))
    expect_identical(row.names(singleCI(c(A = 1, 2), 10, method = method)), c("1", "2"))
    expect_identical(names(pdiff(c(A = 1, A = 2), 10, 2, 10, method = method)), c("A", "A"))
    # Unnamed counts give unnamed results.
    expect_null(attributes(pdiff(1:2, 10, 2, 10, method = method)))
  }
})

test_that("conf.level is the other way of giving the level", {
  for (method in methods_built) {
    a <- singleCI(120, 1000, conf.level = 0.9, method = method)
    b <- singleCI(120, 1000, alphaLevel = 1 - 0.9, method = method)
    expect_identical(a, b)
    expect_identical(format(a)[1], "Posterior 90% interval for p (uniform prior)")
    a <- pdiffCI(30, 100, 40, 100, conf.level = c(0.9, 0.99), method = method)
    b <- pdiffCI(30, 100, 40, 100, tailProb = (1 - c(0.9, 0.99)) / 2, method = method)
    expect_identical(a, b)
    expect_identical(attr(a, "level"), 1 - 2 * ((1 - c(0.9, 0.99)) / 2))
    expect_identical(sapply(strsplit(trimws(format(a)[4:5]), " +"), tail, 1), c("90%", "99%"))
    # conf.level = 0 is the median of the difference, at both ends.
    m <- pdiffCI(30, 100, 40, 100, conf.level = 0, method = method)
    expect_identical(m$tailProb, 0.5)
  }
})

test_that("a sample without trials is its prior, where the quantity is defined", {
  # The reference interval of an empty sample against a sample of 10: the
  # entry point's result, bit for bit, with the estimate not a number.
  d <- pdiffCI(c(0, 3), c(0, 10), 4, 10, method = "reference")
  ab <- .Call("pdiffCI", 0L, 0L, 4L, 10L, 0.025, 0L, PACKAGE = "Tarvolen")
  expect_identical(c(d$lower[1], d$upper[1]), c(ab$a, ab$b))
  expect_identical(d$estimate[1], NaN)
  expect_identical(pdiffInRegion(0, 0, 0, 0, 0.5, method = "reference"),
                   .Call("pdiffInRegion", 0L, 0L, 0L, 0L, 0.5, PACKAGE = "Tarvolen"))
  # Two uniform posteriors give a triangular difference: P(|p1 - p2| < h)
  # = 1 - (1 - h)^2, exactly; the fast engine's accuracy is 1e-12.
  for (h in c(0.1, 0.5, 0.9)) {
    expect_lt(abs(pdiffInRegion(0, 0, 0, 0, h) - (1 - (1 - h)^2)), 1e-12)
  }
})

test_that("a prior adds its shapes to the counts, sample by sample", {
  # Beta(2, 3) prior on s of n is the uniform prior on s + 1 of n + 3: the
  # same shapes reach the engine, so the results are identical.
  expect_identical(pdiff(3, 10, 4, 20, delta = 0.05, prior = c(2, 3)),
                   pdiff(4, 13, 5, 23, delta = 0.05))
  expect_identical(pdiff(3, 10, 4, 20, prior = rbind(c(2, 3), c(1, 1))), pdiff(4, 13, 4, 20))
  expect_identical(pdiff(3, 10, 4, 20, prior = rbind(c(1, 1), c(2, 3))), pdiff(3, 10, 5, 23))
  a <- pdiffCI(3, 10, 4, 20, prior = c(2, 3))
  b <- pdiffCI(4, 13, 5, 23)
  expect_identical(c(a$lower, a$upper), c(b$lower, b$upper))
  expect_identical(pdiffInRegion(3, 10, 4, 20, 0.1, prior = c(2, 3)), pdiffInRegion(4, 13, 5, 23, 0.1))
  # The estimate stays the sample proportion.
  expect_identical(a$estimate, 3 / 10 - 4 / 20)
  # Against the quadrature reference (helper-reference.R, ~1e-14) with
  # half-integer shapes, which no shift of the counts gives: the reference
  # takes counts, so compare the tail of Beta(3.5, 7.5) - Beta(4.5, 16.5)
  # with plain integrate().
  ref <- integrate(function(x) dbeta(x, 3.5, 7.5) * pbeta(x - 0.05, 4.5, 16.5), 0, 1,
                   rel.tol = 1e-13)$value
  expect_lt(abs(pdiff(3, 10, 4, 20, delta = 0.05, prior = c(0.5, 0.5)) - ref), 1e-11)
})

test_that("the fast method agrees with the reference within the reference's tolerance", {
  # The reference searches and integrates to 1e-10; 2e-9 as elsewhere for
  # the interval ends' tails, and 1e-9 for the ends themselves at these
  # densities (of order 1 to 10).
  cases <- data.frame(s1 = c(3, 45, 120, 0, 473), n1 = c(10, 100, 1000, 5, 11289),
                      s2 = c(6, 30, 100, 5, 412), n2 = c(20, 100, 1000, 5, 11342))
  with(cases, {
    expect_lt(max(abs(pdiff(s1, n1, s2, n2, 0.01) - pdiff(s1, n1, s2, n2, 0.01, method = "reference"))), 2e-10)
    expect_lt(max(abs(pdiffInRegion(s1, n1, s2, n2, 0.02) -
                        pdiffInRegion(s1, n1, s2, n2, 0.02, method = "reference"))), 2e-10)
    f <- pdiffCI(s1, n1, s2, n2)
    r <- pdiffCI(s1, n1, s2, n2, method = "reference")
    expect_lt(max(abs(c(f$lower - r$lower, f$upper - r$upper))), 1e-8)
    f <- singleCI(s1, n1)
    r <- singleCI(s1, n1, method = "reference")
    expect_lt(max(abs(c(f$lower - r$lower, f$upper - r$upper))), 1e-8)
  })
})

test_that("the header says the prior, the interval type and the scale", {
  utf8 <- isTRUE(l10n_info()[["UTF-8"]])
  minus <- if (utf8) "\u2212" else "-"
  ge <- if (utf8) "\u2265" else ">="
  # Results with fixed ends from a stand-in: the header is built from what
  # the call asked for.
  s <- with_native("singleCI", function(name, ...) list(lower = 0.1, upper = 0.2))
  d <- with_native("pdiffCI", function(name, ...) list(lower = 0.1, upper = 0.2))
  expect_identical(format(s(3, 10, prior = c(2, 3)))[1], "Posterior 95% interval for p (Beta(2, 3) prior)")
  expect_identical(format(s(3, 10, type = "central", alphaLevel = 0.1))[1:2], c(
    "Posterior 90% interval for p (uniform prior)",
    "equal-tailed: P(p < lower) = P(p > upper) = 0.05"))
  expect_identical(format(s(3, 10, type = "hpd", prior = c(0.5, 0.5)))[1:2], c(
    "Posterior 95% interval for p (Beta(0.5, 0.5) prior)",
    "highest posterior density: the density is equal at both ends, or an end is at 0 or 1"))
  expect_identical(format(s(3, 10, type = "central", alphaLevel = c(0.1, 0.2)))[2],
                   "equal-tailed: P(p < lower) = P(p > upper) = alphaLevel / 2")
  expect_identical(format(d(3, 10, 4, 10, prior = rbind(c(2, 3), c(1, 1))))[1],
                   sprintf("Posterior 95%% interval for p1 %s p2 (priors Beta(2, 3) and Beta(1, 1))", minus))
  expect_identical(format(d(3, 10, 4, 10, prior = c(2, 2)))[1],
                   sprintf("Posterior 95%% interval for p1 %s p2 (Beta(2, 2) priors)", minus))
  rel <- d(3, 10, 4, 10, scale = "relative", conf.level = 0.9)
  expect_identical(format(rel)[1:2], c(
    sprintf("Posterior 90%% interval for p1/p2 %s 1 (uniform priors)", minus),
    sprintf("lower: P(p1/p2 %s 1 %s lower) = 0.95, upper: P(p1/p2 %s 1 %s upper) = 0.05",
            minus, ge, minus, ge)))
  expect_identical(rel$estimate, (3 / 10) / (4 / 10) - 1)
  expect_identical(attr(rel, "scale"), "relative")

  # Results computed alike bind into a result; computed differently, into a
  # plain data frame.
  a <- s(3, 10)
  expect_s3_class(rbind(a, a), "singleCI")
  mixed <- rbind(a, s(3, 10, prior = c(2, 3)))
  expect_identical(class(mixed), "data.frame")
  expect_null(attr(mixed, "prior"))
  expect_identical(attr(a[1, ], "prior"), attr(a, "prior"))
})

test_that("equal-tailed and highest-density intervals are of the posterior under the prior", {
  skip_if_not(decision_built, "the decision engines are not in this build")
  # The decision engine's own tests hold its accuracy; this checks that the
  # right posterior reaches it.  Equal tails: each tail of Beta(2 + 4,
  # 3 + 496) is 0.025 within 1e-12 (pbeta is independent of the package).
  ci <- singleCI(4, 500, prior = c(2, 3), type = "central")
  expect_lt(abs(pbeta(ci$lower, 6, 499) - 0.025), 1e-12)
  expect_lt(abs(pbeta(ci$upper, 6, 499, lower.tail = FALSE) - 0.025), 1e-12)
  # Highest density of Beta(5, 497): mass 0.95 within 1e-12, and equal
  # densities at the ends within 1e-6 relative (a wrong posterior misses
  # both by far more).
  h <- singleCI(4, 500, type = "hpd")
  expect_lt(abs(pbeta(h$upper, 5, 497) - pbeta(h$lower, 5, 497) - 0.95), 1e-12)
  expect_lt(abs(dbeta(h$lower, 5, 497) / dbeta(h$upper, 5, 497) - 1), 1e-6)
})
