# Decision quantities: expectedLoss(), probBest() and the batch entry points
# of the relative lift and the central and highest-density intervals.
#
# References are R's own dbeta/pbeta/qbeta with integrate() (QUADPACK),
# which share no code with the package's core (Boost), and the exact
# P(p1 > p2) of helper-reference.R.  The package promises 1e-12 absolute;
# integrate() is asked for 1e-12 relative to a value of at most 1 and its
# own (conservative) error estimate is checked to be below 1e-12, so a
# tolerance of 2e-12 leaves room for both.

tol <- 2e-12

dec_error <- function(expr) {
  tryCatch({
    force(expr)
    NA_character_
  }, tarvolen_input_error = function(e) conditionMessage(e))
}

# integral of dbeta(t, a, b) g(t) over the window holding all but 2e-16 of
# Beta(a, b), with its error estimate checked.
ref_integral <- function(g, a, b) {
  lo <- qbeta(1e-16, a, b)
  hi <- qbeta(1e-16, a, b, lower.tail = FALSE)
  r <- integrate(function(t) dbeta(t, a, b) * g(t), lo, hi, rel.tol = 1e-12,
                 abs.tol = 1e-15, subdivisions = 2000L)
  stopifnot(r$abs.error < 1e-12)
  r$value
}

# E[max(p2 - p1, 0)] = integral of f1(x) (m2 S_{a2+1,b2}(x) - x S2(x)) dx.
ref_loss <- function(a1, b1, a2, b2) {
  m2 <- a2 / (a2 + b2)
  ref_integral(function(x) m2 * pbeta(x, a2 + 1, b2, lower.tail = FALSE) -
                 x * pbeta(x, a2, b2, lower.tail = FALSE), a1, b1)
}

# P(arm k best) and E[p_k; arm k best] for shapes a, b.
ref_best <- function(a, b, k) {
  others <- function(t) {
    p <- rep(1, length(t))
    for (j in seq_along(a)[-k]) p <- p * pbeta(t, a[j], b[j])
    p
  }
  c(best = ref_integral(others, a[k], b[k]),
    mean = ref_integral(function(t) t * others(t), a[k], b[k]))
}

# P(p1 / p2 - 1 >= delta) = integral of f2(y) S1((1 + delta) y) dy.
ref_relative <- function(a1, b1, a2, b2, delta) {
  ref_integral(function(y) pbeta((1 + delta) * y, a1, b1, lower.tail = FALSE), a2, b2)
}

loss_cases <- data.frame(
  s1 = c(0, 3, 0, 5, 60, 412, 473, 2, 1),
  n1 = c(0, 10, 1000, 500, 500, 11342, 11289, 100000, 3),
  s2 = c(0, 6, 1000, 4, 45, 473, 412, 5, 2000),
  n2 = c(0, 20, 1000, 500, 500, 11289, 11342, 100000, 2500))

test_that("expectedLoss matches the quadrature reference, with any prior", {
  priors <- list(c(1, 1), c(0.5, 0.5), rbind(c(2, 30), c(0.5, 4)))
  for (prior in priors) {
    pr <- if (is.matrix(prior)) prior else rbind(prior, prior)
    got <- expectedLoss(loss_cases$s1, loss_cases$n1, loss_cases$s2, loss_cases$n2,
                        prior = prior)
    for (i in seq_len(nrow(loss_cases))) {
      cs <- loss_cases[i, ]
      want <- ref_loss(pr[1, 1] + cs$s1, pr[1, 2] + cs$n1 - cs$s1,
                       pr[2, 1] + cs$s2, pr[2, 2] + cs$n2 - cs$s2)
      expect_close(unclass(got)[i], want, tol,
                   label = sprintf("case %d, prior %s", i, paste(prior, collapse = ",")))
    }
  }
})

test_that("a prior acts as pseudo-counts, row by row", {
  # Beta(alpha + s, beta + n - s) is the uniform prior's posterior for
  # s + alpha - 1 successes in n + alpha + beta - 2 trials: the same shapes.
  got <- expectedLoss(c(3, 40), c(10, 90), c(6, 35), c(20, 95), prior = rbind(c(2, 3), c(4, 5)))
  want <- expectedLoss(c(4, 41), c(13, 93), c(9, 38), c(27, 102))
  expect_identical(unclass(got), unclass(want))
  expect_identical(expectedLoss(3, 10, 6, 20, prior = c(1, 1)), expectedLoss(3, 10, 6, 20))
})

test_that("expectedLoss recycles, propagates NA and does not depend on threads", {
  got <- expectedLoss(c(1, NA, 3, 4), 10, c(2, 2, NaN, 2), 10)
  expect_s3_class(got, "expectedLoss")
  expect_identical(is.na(unclass(got)), c(FALSE, TRUE, TRUE, FALSE))
  expect_identical(unclass(got)[c(1, 4)], unclass(expectedLoss(c(1, 4), 10, 2, 10)))
  expect_length(expectedLoss(numeric(0), 10, 2, 10), 0L)
  s <- 0:40
  expect_identical(expectedLoss(s, 40, 20, 40, threads = 3), expectedLoss(s, 40, 20, 40))
  # The mirror: E[(p2 - p1)^+] - E[(p1 - p2)^+] = m2 - m1.
  diff <- unclass(expectedLoss(s, 40, 20, 40)) - unclass(expectedLoss(20, 40, s, 40))
  expect_close(diff, 21 / 42 - (s + 1) / 42, 2 * tol)
  # Arithmetic gives plain numbers.
  expect_false(inherits(100 * got, "expectedLoss"))
  expect_identical(class(got < 0.1), "logical")
})

test_that("expectedLoss says which way the loss points", {
  out <- capture.output(print(expectedLoss(412, 11342, 473, 11289)))
  expect_match(out[1], "^Expected loss of choosing arm 1: E\\[max\\(p2 .* p1, 0\\)\\], in proportion units$")
  expect_identical(out[2],
                   "(the rate given up, on average, by choosing arm 1 where arm 2 may be better)")
})

test_that("probBest matches the exact two-arm value and the three-arm quadrature", {
  for (i in seq_len(nrow(loss_cases))) {
    cs <- loss_cases[i, ]
    r <- probBest(c(cs$s1, cs$s2), c(cs$n1, cs$n2))
    # The closed form needs trials >= 1 on the shorter side.
    if (min(cs$n1, cs$n2) > 0) {
      expect_close(r$probBest[1], ref_tail_closed(cs$s1, cs$n1, cs$s2, cs$n2),
                   tol, label = sprintf("case %d", i))
    }
    expect_close(r$expectedLoss[1],
                 unclass(expectedLoss(cs$s1, cs$n1, cs$s2, cs$n2)), tol)
    expect_close(r$expectedLoss[2],
                 unclass(expectedLoss(cs$s2, cs$n2, cs$s1, cs$n1)), tol)
  }
  three <- list(list(s = c(412, 473, 450), n = c(11342, 11289, 11300), prior = c(1, 1)),
                list(s = c(0, 3, 1), n = c(10, 12, 5), prior = c(0.5, 0.5)),
                list(s = c(30, 31, 2), n = c(100, 100, 10),
                     prior = rbind(c(1, 1), c(2, 8), c(10, 10))))
  for (cs in three) {
    r <- probBest(cs$s, cs$n, prior = cs$prior)
    pr <- if (is.matrix(cs$prior)) cs$prior else matrix(cs$prior, 3, 2, byrow = TRUE)
    a <- pr[, 1] + cs$s
    b <- pr[, 2] + cs$n - cs$s
    ref <- vapply(1:3, function(k) ref_best(a, b, k), c(best = 0, mean = 0))
    expect_close(r$probBest, ref["best", ], tol)
    expect_close(r$expectedLoss, sum(ref["mean", ]) - a / (a + b), 3 * tol)
    expect_close(sum(r$probBest), 1, 3 * tol)
    expect_equal(r$mean, a / (a + b))
  }
})

test_that("probBest matches the quadrature reference for narrow arms and for spikes at 0", {
  # Narrow arms on both sides of 1/2 with a third far below; and arms whose
  # densities all have a spike at 0 (Jeffreys prior, few successes), which
  # take the per-arm integrals, on one thread or several.
  cases <- list(list(s = c(199500, 200500, 1000), n = c(4e5, 4e5, 1e4), prior = c(1, 1)),
                list(s = c(0, 0, 0), n = c(40, 25, 300), prior = c(0.5, 0.5)))
  for (cs in cases) {
    a <- cs$prior[1] + cs$s
    b <- cs$prior[2] + (cs$n - cs$s)
    ref <- vapply(1:3, function(k) ref_best(a, b, k), c(best = 0, mean = 0))
    for (threads in 1:2) {
      r <- probBest(cs$s, cs$n, prior = cs$prior, threads = threads)
      expect_close(r$probBest, ref["best", ], tol)
      expect_close(r$expectedLoss, sum(ref["mean", ]) - a / (a + b), 3 * tol)
    }
    expect_identical(probBest(cs$s, cs$n, prior = cs$prior, threads = 2),
                     probBest(cs$s, cs$n, prior = cs$prior))
  }
})

test_that("equal arms share the probability evenly", {
  for (k in 2:5) {
    r <- probBest(rep(473, k), rep(11289, k))
    expect_close(r$probBest, rep(1 / k, k), 1e-12)
    expect_close(r$expectedLoss, rep(r$expectedLoss[1], k), 1e-12)
  }
})

test_that("probBest names its rows after the arms and keeps its columns", {
  r <- probBest(c(A = 412, B = 473), c(11342, 11289))
  expect_s3_class(r, "probBest")
  expect_identical(row.names(r), c("A", "B"))
  expect_identical(names(r), c("succ", "trials", "mean", "probBest", "expectedLoss"))
  expect_identical(row.names(probBest(c(1, 2, 3), 10)), c("arm 1", "arm 2", "arm 3"))
  expect_identical(row.names(probBest(c(1, 2), 10, names = c("old", "new"))), c("old", "new"))
  # A subset is not one experiment any more.
  expect_identical(class(r[1, ]), "data.frame")
  # An arm without counts leaves every arm undecided.
  na <- probBest(c(1, NA, 3), 10)
  expect_true(all(is.na(na$probBest)) && all(is.na(na$expectedLoss)))
  expect_identical(probBest(0:3, 10, threads = 2), probBest(0:3, 10))
})

test_that("probBest prints what its columns mean", {
  out <- capture.output(print(probBest(c(A = 412, B = 473), c(11342, 11289))))
  expect_identical(out[1], "Which of 2 arms has the highest rate (prior Beta(1, 1))")
  expect_identical(out[2], "probBest: posterior probability that the arm's rate is the highest")
  expect_match(out[3], "^expectedLoss: E\\[highest rate .* the arm's rate\\], the rate given up on average by choosing this arm$")
  expect_match(out[4], "succ +trials +mean +probBest +expectedLoss")
  expect_match(capture.output(print(probBest(1:2, 10, prior = rbind(c(1, 1), c(2, 2)))))[1],
               "a prior per arm")
})

test_that("the decision functions' messages name the argument and what was given", {
  cases <- list(
    list(quote(expectedLoss(1, 10, 2)), "`trials2` is missing: expectedLoss() needs succ1, trials1, succ2 and trials2"),
    list(quote(expectedLoss(trials1 = 10, succ2 = 2, trials2 = 10)),
         "`succ1` is missing: expectedLoss() needs succ1, trials1, succ2 and trials2"),
    list(quote(expectedLoss(1, 10, 2, 10, prior = "flat")),
         "`prior` must be the shapes c(alpha, beta) of a Beta prior, or a 2 x 2 matrix with one row per sample; got a character vector"),
    list(quote(expectedLoss(1, 10, 2, 10, prior = c(1, 1, 1))),
         "`prior` must be the shapes c(alpha, beta) of a Beta prior, or a 2 x 2 matrix with one row per sample; got a vector of length 3"),
    list(quote(expectedLoss(1, 10, 2, 10, prior = matrix(1, 3, 2))),
         "`prior` must be the shapes c(alpha, beta) of a Beta prior, or a 2 x 2 matrix with one row per sample; got a 3 x 2 matrix"),
    list(quote(expectedLoss(1, 10, 2, 10, prior = c(0, 1))),
         "`prior` must hold finite shapes greater than 0; got 0"),
    list(quote(expectedLoss(1, 10, 2, 10, prior = c(1, Inf))),
         "`prior` must hold finite shapes greater than 0; got Inf"),
    list(quote(expectedLoss(11, 10, 2, 10)),
         "`succ1` must be a whole number between 0 and `trials1`; element 1 is 11 but `trials1` is 10"),
    list(quote(expectedLoss(1, 10, 2, -1)),
         "`trials2` must be a whole number between 0 and 2147483647; element 1 is -1"),
    list(quote(expectedLoss(1:2, 10, 1:3, 10)),
         "arguments must have length 1 or a common length, but `succ1` has length 2 and `succ2` has length 3"),
    list(quote(expectedLoss(1, 10, 2, 10, threads = 0)),
         "`threads` must be a single whole number of at least 1; got 0"),
    list(quote(probBest(3)), "`trials` is missing: probBest() needs succ and trials"),
    list(quote(probBest(3, 10)), "`succ` and `trials` must hold at least 2 arms; got 1"),
    list(quote(probBest(c(3, 4), 10, prior = matrix(1, 3, 2))),
         "`prior` must be the shapes c(alpha, beta) of a Beta prior, or a 2 x 2 matrix with one row per sample; got a 3 x 2 matrix"),
    list(quote(probBest(c(3, 4), 10, names = "A")),
         "`names` must be 2 distinct names, one per arm; got a character vector of length 1"),
    list(quote(probBest(c(3, 4), 10, names = c("A", "A"))),
         "`names` must be 2 distinct names, one per arm; got a character vector of length 2"),
    list(quote(probBest(c(3, 4.5), 10)),
         "`succ` must be a whole number between 0 and `trials`; element 2 is 4.5"),
    list(quote(plot(probBest(c(1, NA), 10))), "`x` has missing values: there is nothing to plot"))
  for (cs in cases) {
    expect_identical(dec_error(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
})

test_that("the plot of probBest overlays the posteriors", {
  path <- tempfile(fileext = ".png")
  grDevices::png(path, width = 700, height = 450)
  on.exit(grDevices::dev.off())
  d <- plot(probBest(c(A = 412, B = 473, C = 450), c(11342, 11289, 11300)))
  expect_identical(dim(d), c(401L, 4L))
  expect_equal(d$density.2[which.max(d$density.2)], max(dbeta(d$p, 474, 10817)))
})

# The entry points that the R layer's scale = "relative" and type =
# "central" / "hpd" call, on posterior shapes.
test_that("relativeTailBatch and relativeCIBatch match the quadrature reference", {
  shapes <- list(c(474, 10817, 413, 10931), c(4, 7, 7, 15), c(0.5, 20.5, 1.5, 9.5),
                 c(1, 1001, 1001, 1))
  for (s in shapes) {
    deltas <- c(-0.5, -0.1, 0, 0.1, 0.5, 2)
    got <- native("relativeTailBatch", s[1], s[2], s[3], s[4], deltas, 1L)
    want <- vapply(deltas, function(d) ref_relative(s[1], s[2], s[3], s[4], d), 0)
    expect_close(got, want, tol, label = paste(s, collapse = ","))
    ci <- native("relativeCIBatch", s[1], s[2], s[3], s[4], c(0.025, 0.25), 2L)
    expect_close(vapply(ci$lower, function(d) ref_relative(s[1], s[2], s[3], s[4], d), 0),
                 c(0.975, 0.75), tol)
    expect_close(vapply(ci$upper, function(d) ref_relative(s[1], s[2], s[3], s[4], d), 0),
                 c(0.025, 0.25), tol)
  }
  expect_identical(native("relativeTailBatch", 3, 4, 5, 6, c(-1, -2, Inf), 1L), c(1, 1, 0))
})

# Ends x whose tail f(x) is within `tol` of its target, or as close as a
# double can be: next to 1 (or 0) with a shape below 1, one ulp of x moves
# the tail by more than 1e-12 (at Beta(20.5, 0.5) near 1 - 1e-14, by 3e-9),
# and the target then lies between the tails at x's two neighbours.
expect_end <- function(x, f, target) {
  ulp <- 2^(floor(log2(pmax(abs(x), 2^-1022))) - 52)
  near <- abs(f(x) - target) <= tol
  bracketed <- (f(x - ulp) - target) * (f(x + ulp) - target) <= 0
  expect(all(near | bracketed),
         sprintf("ends %s miss their targets", paste(which(!(near | bracketed)), collapse = ", ")))
}

test_that("centralCIBatch and hpdCIBatch satisfy their defining equations", {
  a <- c(5, 1, 2, 41, 413, 0.5, 20.5, 3)
  b <- c(497, 11, 1, 61, 10931, 10.5, 0.5, 99998)
  for (alpha in c(0.05, 0.5, 1e-6)) {
    ce <- native("centralCIBatch", a, b, alpha, 1L)
    expect_end(ce$lower, function(x) pbeta(x, a, b), alpha / 2)
    expect_end(ce$upper, function(x) pbeta(x, a, b, lower.tail = FALSE), alpha / 2)
    h <- native("hpdCIBatch", a, b, alpha, 1L)
    outside <- pbeta(h$lower, a, b) + pbeta(h$upper, a, b, lower.tail = FALSE)
    expect_close(outside, rep(alpha, length(a)), tol)
    interior <- a > 1 & b > 1
    # Equal density at both ends, to the precision a double end allows.
    expect_close(dbeta(h$lower[interior], a[interior], b[interior], log = TRUE),
                 dbeta(h$upper[interior], a[interior], b[interior], log = TRUE),
                 1e-9)
    expect_identical(h$lower[a <= 1], rep(0, sum(a <= 1)))
    expect_identical(h$upper[b <= 1], rep(1, sum(b <= 1)))
    expect_true(all(h$upper - h$lower <= ce$upper - ce$lower + 1e-15))
  }
  # 4 successes in 500: the highest-density interval leaves out p = 0.
  expect_gt(native("hpdCIBatch", 5, 497, 0.05, 1L)$lower, 0.002)
  expect_error(native("hpdCIBatch", 0.5, 0.5, 0.05, 1L), "U-shaped")
})

# A billion trials: the posterior is 1.6e-5 wide and one double step of an
# end moves the mass by up to 2e-13, so the searches have to stop at the
# reachable double (the hpd search once stopped 2.9e-10 short of the mass at
# 5e8 of 1e9, where the central interval, the same one, was within 2e-13).
# R's pbeta is the reference; the tolerance is 1e-12 plus what one double
# step of each end moves the mass by (pbeta itself agrees to ~1e-14 here).
test_that("central and hpd intervals at a billion trials hold their mass", {
  succ <- c(5e8, 5e8 - 1e6, 5e8 + 1, 1e8, 123456789, 1e6, 999, 1e9 - 50)
  step_of <- function(x, a, b) dbeta(x, a, b) * 2^(floor(log2(pmax(x, 2^-1022))) - 52)
  for (type in c("central", "hpd")) {
    for (alpha in c(0.05, 0.5, 1e-6)) {
      ci <- singleCI(succ, 1e9, alpha, type = type)
      a <- succ + 1
      b <- 1e9 - succ + 1
      outside <- pbeta(ci$lower, a, b) + pbeta(ci$upper, a, b, lower.tail = FALSE)
      step <- step_of(ci$lower, a, b) + step_of(ci$upper, a, b)
      miss <- abs(outside - alpha) - (1e-12 + step)
      expect(all(miss <= 0),
             sprintf("%s at alpha %g: %s of 1e9 miss the mass by %s", type, alpha,
                     paste(format(succ[miss > 0]), collapse = ", "),
                     paste(signif(abs(outside - alpha)[miss > 0], 2), collapse = ", ")))
      if (type == "hpd") {
        # Equal density at both ends (the log density is 1e4 at the mode and
        # moves by 1e-9 per double step there).
        expect_close(dbeta(ci$lower, a, b, log = TRUE), dbeta(ci$upper, a, b, log = TRUE), 1e-7)
      }
    }
  }
})

# The difference plot and the plot messages (R/plot.R).
test_that("a plot of no rows says so", {
  expect_identical(dec_error(plot(singleCI(numeric(0), 10))),
                   "`x` has no rows: there is nothing to plot")
  expect_identical(dec_error(plot(pdiffCI(numeric(0), 10, 1, 10))),
                   "`x` has no rows: there is nothing to plot")
})

test_that("the difference plot's y label follows its x label", {
  # The plot's arguments, as plot_args() merges them, kept in `box`.
  box <- new.env()
  ns <- asNamespace("Tarvolen")
  suppressMessages(trace("plot_args", exit = bquote(assign("args", returnValue(), envir = .(box))),
                         print = FALSE, where = ns))
  on.exit(suppressMessages(untrace("plot_args", where = ns)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  ci <- pdiffCI(473, 11289, 412, 11342)
  plot(ci)
  expect_identical(deparse(box$args$ylab[[1]]), "P(p[1] - p[2] >= \"d\")")
  plot(ci, xlab = "lift")
  expect_identical(deparse(box$args$ylab[[1]]), "P(p[1] - p[2] >= \"lift\")")
  plot(ci, xlab = "lift", ylab = "tail")
  expect_identical(box$args$ylab, "tail")
})
