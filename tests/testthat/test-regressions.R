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

# ---- Reported cases: hangs, silently wrong values, failures on valid input --
#
# Each call runs under the stress harness's time limit (helper-stress.R), so
# a hang fails with the call's name.  The expected values come from
# references computed without the package: closed forms and expansions in
# lbeta/pbeta/dbeta, R's integrate(), or symmetry; each tolerance says why.

# A native loop that never polls cannot be stopped by the limit: the
# watchdog then names the call and stops R (helper-stress.R).
stress_watchdog_start()

# The value of `expr` under the time limit, failing the test (with `name`)
# on a time-out or an error.
computes <- function(name, expr) {
  res <- stress_call(name, expr)
  problem <- stress_problem(name, res)
  expect(is.null(problem), if (is.null(problem)) "" else problem)
  if (is.null(problem)) res$value else NULL
}

# Absolute agreement of every element within `tol`, naming the largest
# difference.
expect_near <- function(actual, expected, tol) {
  lab <- paste(deparse(substitute(actual), width.cutoff = 500L), collapse = " ")
  err <- max(abs(as.double(actual) - expected))
  expect(length(actual) == length(expected) && isTRUE(err <= tol),
         sprintf("%s: %s; expected %s (largest difference %.3g > %.3g)", lab,
                 paste(format(utils::head(as.double(actual), 6), digits = 17), collapse = ", "),
                 paste(format(utils::head(expected, 6), digits = 17), collapse = ", "), err, tol))
  invisible(actual)
}

# Whether end d of an interval is where the tail `tail(d)` (a vectorised
# function) reaches `target`: the target lies between the tails at the
# doubles 4 ulps either side, widened by 2e-12 (the end's and the tail's
# stated accuracy of 1e-12 each).
end_meets <- function(tail, d, target) {
  u <- 4 * 2^(floor(log2(abs(d))) - 52)
  p <- tail(c(d - u, d + u))
  target <= p[1] + 2e-12 && target >= p[2] - 2e-12
}

test_that("the relative interval of a small arm against a pinned 1e9-trial arm finishes (Jeffreys prior)", {
  # p1 ~ Beta(5.5, 15.5), p2 ~ Beta(1e9 + 0.5, 0.5).  With u = 1 - p2,
  # P(p1 / p2 - 1 >= d) = E[S1((1 + d)(1 - u))] = S1(c) + c f1(c) E[u] +
  # O(E[u^2]) with c = 1 + d and E[u] = 0.5 / (1e9 + 1); the neglected term
  # is below 1e-17.  The ends, solved from that by uniroot to 1e-16, are
  # -0.89760151426575563 and -0.53580537052703459.  The density of the lift
  # there is about 1, so the tail's 1e-12 allows 1e-11 in the end.
  ci <- computes("pdiffCI(5, 20, 1e9, 1e9, relative, Jeffreys)",
                 pdiffCI(5, 20, 1e9, 1e9, scale = "relative", prior = c(0.5, 0.5)))
  skip_if(is.null(ci))
  expect_near(c(ci$lower, ci$upper), c(-0.89760151426575563, -0.53580537052703459), 1e-11)
})

test_that("two arms 0/0 and 1e9/1e9 under the Jeffreys prior: probBest and the relative tail finish", {
  # u = 1 - p2 ~ Beta(0.5, N), N = 1e9 + 0.5, and p1 ~ Beta(0.5, 0.5) with
  # S1(1 - u) = (2 / pi) asin(sqrt(u)) = (2 / pi)(sqrt(u) + u^1.5 / 6 + ...),
  # so P(p1 > p2) = (2 / pi)(E[u^0.5] + E[u^1.5] / 6) from lbeta, to about
  # 1e-20 (R's integrate() of the same agrees to 2e-20):
  N <- 1e9 + 0.5
  ref <- (2 / pi) * (exp(lbeta(1, N) - lbeta(0.5, N)) + exp(lbeta(2, N) - lbeta(0.5, N)) / 6)
  # E[max(p1 - p2, 0)] = (4 / (3 pi)) E[u^1.5] + ... = 7.6e-15, so the loss
  # of arm 2 is 0 to 1e-12 and that of arm 1 is E[p2] - E[p1] plus it.
  pb <- computes("probBest(c(0, 1e9), c(0, 1e9), Jeffreys)",
                 probBest(c(0, 1e9), c(0, 1e9), prior = c(0.5, 0.5)))
  if (!is.null(pb)) {
    expect_near(pb$probBest, c(ref, 1 - ref), 1e-12)
    expect_near(pb$expectedLoss, c((1e9 + 0.5) / (1e9 + 1) - 0.5, 0), 1e-12)
  }
  # The relative tail of the same pair, the other way round: P(p1 >= p2).
  p <- computes("pdiff(1e9, 1e9, 0, 0, Jeffreys, relative)",
                pdiff(1e9, 1e9, 0, 0, prior = c(0.5, 0.5), scale = "relative"))
  if (!is.null(p)) expect_near(p, 1 - ref, 1e-12)
})

test_that("the relative interval of 1e9 - 1 of 1e9 against 5e8 of 1e9 finishes", {
  # v = 1 - p1 ~ Beta(2, 1e9), p2 ~ Beta(5e8 + 1, 5e8 + 1), c = 1 / (1 + d):
  # P(p1 / p2 - 1 >= d) = E[F2(c (1 - v))] = F2(c) - c f2(c) E[v] +
  # c^2 f2'(c) E[v^2] / 2 + O(1e-13), with E[v] = 2 / (1e9 + 2) and E[v^2] =
  # 6 / ((1e9 + 2)(1e9 + 3)); R's integrate() over v agrees within 8e-14.
  # Solved by uniroot (to within an ulp): 0.99987604467631652 and
  # 1.00012396268951886.  The density of the lift there is about 900, so
  # the tail's 1e-12 is 1.1e-15 in the end: 1e-14 allows that and the
  # reference's two ulps.
  ci <- computes("pdiffCI(1e9 - 1, 1e9, 5e8, 1e9, relative)",
                 pdiffCI(1e9 - 1, 1e9, 5e8, 1e9, scale = "relative"))
  skip_if(is.null(ci))
  expect_near(c(ci$lower, ci$upper), c(0.99987604467631652, 1.00012396268951886), 1e-14)
})

test_that("probBest of a uniform arm against a pinned one is 1/2 with losses E[p^2] / 2", {
  # p1 ~ U(0, 1), p2 ~ Beta(a, a), a = 1e8 + 1: P(p1 > p2) = E[1 - p2] =
  # 1/2 exactly, and both losses are E[p2^2] / 2 = a (a + 1) / (2 (2a)(2a +
  # 1)) = 0.125000000625 (E[(1 - p2)^2] / 2 is the same by symmetry).
  # Tolerance 1e-12, the stated accuracy.
  a <- 1e8 + 1
  pb <- computes("probBest(c(0, 1e8), c(0, 2e8))", probBest(c(0, 1e8), c(0, 2e8)))
  skip_if(is.null(pb))
  expect_near(pb$probBest, c(0.5, 0.5), 1e-12)
  expect_near(pb$expectedLoss, rep(a * (a + 1) / (2 * (2 * a) * (2 * a + 1)), 2), 1e-12)
})

test_that("probBest of 5/20 against 5e8/1e9 sums to 1 with the second-order value", {
  # p1 ~ Beta(6, 16), p2 ~ Beta(a, a), a = 5e8 + 1, var v = 1 / (4 (2a + 1)):
  # E[S1(p2)] = S1(1/2) - f1'(1/2) v / 2 + O(v^2), and f1'(1/2) = f1(1/2)(5 /
  # 0.5 - 15 / 0.5) = -20 f1(1/2), so P(arm 1 best) = S1(1/2) + 10 f1(1/2) v
  # = 0.013301850141487 (R's integrate() over p2 agrees within 4e-15).
  # Tolerance 1e-12.
  v <- 0.25 / (1e9 + 3)
  ref <- pbeta(0.5, 6, 16, lower.tail = FALSE) + 10 * dbeta(0.5, 6, 16) * v
  pb <- computes("probBest(c(5, 5e8), c(20, 1e9))", probBest(c(5, 5e8), c(20, 1e9)))
  skip_if(is.null(pb))
  expect_near(pb$probBest, c(ref, 1 - ref), 1e-12)
  expect_near(sum(pb$probBest), 1, 1e-12)
})

test_that("2000 equal arms of 1e9/1e9 each have probBest 1/2000", {
  # Equal arms: 1/K each by symmetry.  Beta(n + 1, 1) has distribution
  # x^(n + 1), so the maximum of K such is Beta(K (n + 1), 1) and each loss is
  # 1 / (n + 2) - 1 / (K (n + 1) + 1) = 9.995e-10.  Tolerance 1e-12.
  K <- 2000
  n <- 1e9
  pb <- computes("probBest(rep(1e9, 2000), rep(1e9, 2000))", probBest(rep(n, K), rep(n, K)))
  skip_if(is.null(pb))
  expect_near(sum(pb$probBest), 1, 1e-12)
  expect_near(pb$probBest, rep(1 / K, K), 1e-12)
  expect_near(pb$expectedLoss, rep(1 / (n + 2) - 1 / (K * (n + 1) + 1), K), 1e-12)
})

test_that("two empty arms under Beta(0.01, 0.01) have probBest 1/2 each and equal losses", {
  # Equal arms: 1/2 each by symmetry, and equal losses, which match
  # expectedLoss() and a Monte Carlo of 1e6 pairs within 5 standard errors
  # (fixed seed).
  pb <- computes("probBest(c(0, 0), c(0, 0), prior = c(0.01, 0.01))",
                 probBest(c(0, 0), c(0, 0), prior = c(0.01, 0.01)))
  skip_if(is.null(pb))
  expect_near(pb$probBest, c(0.5, 0.5), 1e-12)
  expect_near(pb$expectedLoss[1], pb$expectedLoss[2], 2e-12)
  withr::local_seed(7)
  d <- pmax(rbeta(1e6, 0.01, 0.01) - rbeta(1e6, 0.01, 0.01), 0)
  expect_lt(abs(pb$expectedLoss[1] - mean(d)), 5 * sd(d) / 1e3)
})

test_that("pdiff of 5/20 against an empty arm under Beta(0.01, 1) is right and monotone in delta", {
  # p1 ~ Beta(5.01, 16), p2 ~ Beta(0.01, 1) with F2(x) = x^0.01, so
  # P(p1 - p2 >= d) = E[min(1, max(p1 - d, 0))^0.01]: R's integrate() over
  # p1 in 40 pieces (error estimates ~1e-14); at d = 0 it is exactly
  # B(5.02, 16) / B(5.01, 16) = 0.98499547233684892.  Tolerance 1e-12.
  ref <- c(0.98547153513454211, 0.98499547233684892, 0.98474621881056501,
           0.98448737137058839, 0.98390863144472551)
  d <- c(-0.01, 0, 0.005, 0.01, 0.02)
  p <- computes("pdiff(5, 20, 0, 0, delta, prior = c(0.01, 1))",
                pdiff(5, 20, 0, 0, delta = d, prior = c(0.01, 1)))
  skip_if(is.null(p))
  expect_near(p, ref, 1e-12)
  expect_true(all(diff(p) <= 0))
  # The band of half-width 0.01 is the difference of the tails at -0.01
  # and 0.01: 0.00098416376395372 (a Monte Carlo of 4e6 pairs gives
  # 0.000976 with a standard error of 1.6e-5).
  b <- computes("pdiffInRegion(5, 20, 0, 0, 0.01, prior = c(0.01, 1))",
                pdiffInRegion(5, 20, 0, 0, 0.01, prior = c(0.01, 1)))
  if (!is.null(b)) expect_near(b, ref[1] - ref[4], 1e-12)
})

test_that("prior shapes out of range and a level that rounds away are input errors", {
  expect_error(pdiffCI(5, 20, 3, 20, prior = c(1e300, 1)), class = "tarvolen_input_error")
  # conf.level = 1e-300 makes alphaLevel = 1 - 1e-300, which is 1.
  expect_error(singleCI(5, 20, type = "central", conf.level = 1e-300),
               class = "tarvolen_input_error")
})

test_that("pdiffCI computes under Beta(0.01, 0.01) for every count pair of 10 trials", {
  # Each end where pdiff reaches its target tail (see end_meets()).
  s <- rep(0:10, 11)
  t <- rep(0:10, each = 11)
  ci <- computes("pdiffCI on the 11 x 11 grid, prior 0.01",
                 pdiffCI(s, 10, t, 10, prior = c(0.01, 0.01)))
  skip_if(is.null(ci))
  expect_false(anyNA(c(ci$lower, ci$upper)))
  expect_true(all(-1 <= ci$lower & ci$lower <= ci$upper & ci$upper <= 1))
  for (k in seq_along(s)) {
    tail <- function(d) pdiff(s[k], 10, t[k], 10, delta = d, prior = c(0.01, 0.01))
    expect_true(end_meets(tail, ci$lower[k], 0.975), label = sprintf("lower end of %d/10 vs %d/10", s[k], t[k]))
    expect_true(end_meets(tail, ci$upper[k], 0.025), label = sprintf("upper end of %d/10 vs %d/10", s[k], t[k]))
  }
})

test_that("expectedLoss of 9/10 against 0/1 under Beta(0.001, 0.001) computes", {
  # p1 ~ Beta(9.001, 1.001), p2 ~ Beta(0.001, 1.001):
  # E[max(p2 - p1, 0)] = E[p2 F1(p2) - m1 F1+(p2)], F1+ the distribution of
  # Beta(10.001, 1.001) and m1 = E[p1]; R's integrate() over p2 gives
  # 9.9810979592790397e-06 (error estimate 1e-19; a Monte Carlo of 1e6
  # agrees within its standard error 1.2e-6).  Tolerance 1e-12.
  l <- computes("expectedLoss(9, 10, 0, 1, prior = c(0.001, 0.001))",
                expectedLoss(9, 10, 0, 1, prior = c(0.001, 0.001)))
  skip_if(is.null(l))
  expect_near(unclass(l), 9.9810979592790397e-06, 1e-12)
})

test_that("the hpd interval of 2137962089 of 2137962090 under Beta(2, 38) computes", {
  # y = 1 - p ~ Beta(39, 2137962091): the ends with equal log densities and
  # mass 0.95 between, found by uniroot over the lower tail mass with
  # qbeta() in y, where doubles are fine; p = 1 - y then rounds to an ulp
  # (1.1e-16).  The density there is ~3e8, so the mass cannot tell ends
  # apart more finely than that: tolerance 1e-15, 9 ulps.
  ci <- computes("singleCI(2137962089, 2137962090, hpd, prior = c(2, 38))",
                 singleCI(2137962089, 2137962090, type = "hpd", prior = c(2, 38)))
  skip_if(is.null(ci))
  expect_near(c(ci$lower, ci$upper), c(0.99999997594564183, 0.99999998730473627), 1e-15)
})

test_that("the relative interval at conf.level = 1 - 1e-16 computes and holds the 1 - 1e-12 one", {
  # tailProb = 5.6e-17.  The ends must be where the relative tail reaches
  # its targets (end_meets()), and the interval must hold the one at
  # conf.level = 1 - 1e-12, as a higher level does.
  ci <- computes("pdiffCI(5, 20, 3, 20, relative, conf.level = 1 - 1e-16)",
                 pdiffCI(5, 20, 3, 20, scale = "relative", conf.level = 1 - 1e-16))
  skip_if(is.null(ci))
  inner <- pdiffCI(5, 20, 3, 20, scale = "relative", conf.level = 1 - 1e-12)
  expect_false(anyNA(c(ci$lower, ci$upper)))
  expect_true(ci$lower >= -1 && ci$lower <= inner$lower && ci$upper >= inner$upper)
  tail <- function(d) pdiff(5, 20, 3, 20, delta = d, scale = "relative")
  expect_true(end_meets(tail, ci$lower, 1 - ci$tailProb))
  if (is.finite(ci$upper)) expect_true(end_meets(tail, ci$upper, ci$tailProb))
})

test_that("the entry points refuse a tail probability that is not a number and a negative band", {
  # Either sound answer passes: an error, or NaN ends (a band of 0).
  res <- tryCatch(native("pdiffCI", 5L, 20L, 3L, 20L, NaN, 0L), error = function(e) "error")
  expect_true(identical(res, "error") || (is.nan(res$a) && is.nan(res$b)),
              label = sprintf(".Call(\"pdiffCI\", ..., NaN) gave %s", paste(format(unlist(res)), collapse = ", ")))
  res <- tryCatch(native("pdiffInRegion", 5L, 20L, 3L, 20L, -1), error = function(e) "error")
  expect_true(identical(res, "error") || identical(res, 0),
              label = sprintf(".Call(\"pdiffInRegion\", ..., -1) gave %s", format(res)))
})

test_that("duplicated arm names and a long vector of threads get the package's messages", {
  msg <- input_message(probBest(c(a = 5, a = 6), c(10, 10)))
  expect_match(msg, "names (the names of `succ`) must be distinct; \"a\" is repeated", fixed = TRUE)
  # 1:2^31 is a long vector that R stores as a compact sequence: no memory.
  long <- 1:2^31
  expect_match(input_message(pdiff(1, 2, 1, 2, threads = long)), "`threads`")
  expect_match(input_message(probBest(c(1, 2), c(3, 4), threads = long)), "`threads`")
})

test_that("a centred end that no double places closer is not reported as inexact", {
  # Beta(2^31, 1): the end is 0.05^(1 / 2^31) (closed form), where one
  # double's step holds 2.4e-7 of mass: the end within two steps of the
  # closed form, and no warning (its miss of 1.8e-9 is the double's).
  # Beta(1e9 + 0.001, 0.001): the lower end would lie 5e-32 below 1; the
  # largest double below 1 is the closest end, and it holds 0.985 for a
  # level of 0.95 (by pbeta): that miss is told.
  big <- .Machine$integer.max
  ci <- expect_silent(singleCI(big, big))
  exact <- exp(log(0.05) / (big + 1))
  expect_lte(abs(ci$lower - exact), 2 * .Machine$double.eps)
  expect_warning(ci <- singleCI(1e9, 1e9, prior = c(0.001, 0.001)), "above the stated")
  expect_identical(ci$lower, 1 - .Machine$double.eps / 2)
  expect_gte(pbeta(ci$lower, 1e9 + 0.001, 0.001, lower.tail = FALSE), 0.95)
})

test_that("a shift of 1e-9 against a spike at 1 keeps the sliver where the spike is met", {
  # p1 ~ Beta(0.01, 0.01) (0/0), p2 ~ Beta(999999999.01, 1.01): with
  # T = 1 - p2 ~ Beta(1.01, 999999999.01) and V = 1 - p1,
  # P(p2 - p1 >= -d) = P(T <= d) + E[S_V(T - d); T > d], by R's pbeta and
  # integrate() in s = (T - d)^(1/100) (error estimate 5e-15):
  # 0.8495609943110742 at d = 1e-9.  The swapped call once missed the
  # sliver of 1.1e-16 between t = d and the rounding of 1 + d: 1.05e-8.
  # Tolerance 1e-12.
  p <- computes("pdiff(0, 0, 999999999, 1e9, delta = 1e-9, prior = 0.01)",
                pdiff(0, 0, 1e9 - 1, 1e9, delta = 1e-9, prior = c(0.01, 0.01)))
  skip_if(is.null(p))
  expect_near(p, 1 - 0.8495609943110742, 1e-12)
  # The two orders of the pair agree (P + P(swapped) = 1) over shifts
  # inside and beyond the narrow arm's bulk, for the spiky priors.
  d <- c(1e-12, 1e-11, 1e-10, 3e-10, 1e-9, 2e-9, 1e-8)
  for (pr in c(0.001, 0.01, 0.1, 0.5)) {
    a <- pdiff(0, 0, 1e9 - 1, 1e9, delta = d, prior = c(pr, pr))
    b <- pdiff(1e9 - 1, 1e9, 0, 0, delta = -d, prior = c(pr, pr))
    expect_lte(max(abs(a + b - 1)), 2e-12, label = sprintf("prior %g: P + P(swapped) - 1", pr))
  }
})

test_that("the tail is continuous across the point where the range meets a spike", {
  # 0/0 under Beta(0.01, 0.01) against 1e9/1e9: the tail once jumped by
  # 4.7e-7 between two adjacent shifts, next to 7.6e-13, where the range's
  # end rounded 1.1e-16 past the meeting point; the upper end of the 95%
  # interval sat on the jump, with a tail of 0.02499985.
  d <- 7.6283424021994496e-13
  p <- pdiff(0, 0, 1e9, 1e9, delta = c(d, d * (1 + 2^-52)), prior = c(0.01, 0.01))
  expect_lte(abs(diff(p)), 1e-12)
  ci <- computes("pdiffCI(0, 0, 1e9, 1e9, prior = 0.01)",
                 pdiffCI(0, 0, 1e9, 1e9, prior = c(0.01, 0.01)))
  skip_if(is.null(ci))
  tail <- function(x) pdiff(0, 0, 1e9, 1e9, delta = x, prior = c(0.01, 0.01))
  expect_true(end_meets(tail, ci$upper, 0.025))
})

test_that("the arcsine posterior's upper tail is right next to 0 (0/0 under the Jeffreys prior)", {
  # P(p1 / p2 - 1 >= 2^30 - 1) for 1/1e6 against 0/0 under Beta(0.5, 0.5)
  # is E[F2(p1 / 2^30)], F2(x) = (2 / pi) asin(sqrt(x)): R's integrate()
  # with pbeta gives 2.192224789795296e-08 (error estimate 8e-18).  The
  # swapped call takes the complement of F2 next to 0, where Boost's value
  # was off by up to 3.5e-9; it missed 5.75e-10.  Tolerance 1e-12.
  ref <- 2.192224789795296e-08
  a <- pdiff(1, 1e6, 0, 0, delta = 2^30 - 1, prior = c(0.5, 0.5), scale = "relative")
  b <- pdiff(0, 0, 1, 1e6, delta = 2^-30 - 1, prior = c(0.5, 0.5), scale = "relative")
  expect_near(a, ref, 1e-12)
  expect_near(b, 1 - ref, 1e-12)
  # And the absolute scale, against an empty arm of 1e9 trials: the two
  # orders agree.
  d <- c(-0.5, 0, 1e-9, 0.5)
  a <- pdiff(0, 0, 0, 1e9, delta = d, prior = c(0.5, 0.5))
  b <- pdiff(0, 1e9, 0, 0, delta = -d, prior = c(0.5, 0.5))
  expect_lte(max(abs(a + b - 1)), 2e-12)
})

test_that("the relative median of two spikes at 1 is the double nearest it", {
  # 1/1 against 1e9/1e9 under Beta(0.001, 0.001): both 1 - p hold half
  # their mass below 1e-300, and the lift's tail falls from 0.605 to 0.374
  # between -5e-324 and 5e-324.  The median is a double next to 0, where
  # the tails either side of it straddle 0.5; it once came out at -2.2e-32,
  # whose tail is 0.93.
  ci <- computes("pdiffCI(1, 1, 1e9, 1e9, relative, tailProb = 0.5, prior = 0.001)",
                 pdiffCI(1, 1, 1e9, 1e9, scale = "relative", tailProb = 0.5,
                         prior = c(0.001, 0.001)))
  skip_if(is.null(ci))
  m <- ci$upper
  expect_identical(ci$lower, m)
  expect_lte(abs(m), 1e-320)
  near <- c(m - 5e-324, m + 5e-324)
  # The tails a subnormal step from 0, whose ratio 1 + delta rounds to 1,
  # are noted as inexact by up to 1.7e-10: far inside the 0.1 that parts
  # them from 0.5.
  t <- suppressWarnings(pdiff(1, 1, 1e9, 1e9, delta = near, prior = c(0.001, 0.001),
                              scale = "relative"))
  expect_true(t[1] >= 0.5 && t[2] <= 0.5)
})

test_that("a narrow band against spikes meets the difference of the two tails", {
  # P(-h <= p1 - p2 < h) = P(p1 - p2 >= -h) - P(p1 - p2 >= h): two
  # integrals with their own cuts, each within 1e-12.  With h = 1e-9 and
  # both arms at a spike (a shape of 0.001), the band's pieces started at
  # the spike's meeting point without cuts towards it: 1.3e-11 apart.
  cases <- list(c(0, 0, 1, 1), c(20, 20, 0, 0), c(0, 0, 0, 0), c(999999, 1e6, 0, 0))
  for (k in cases) {
    b <- pdiffInRegion(k[1], k[2], k[3], k[4], halfWidth = 1e-9, prior = c(0.001, 0.001))
    t <- pdiff(k[1], k[2], k[3], k[4], delta = c(-1e-9, 1e-9), prior = c(0.001, 0.001))
    expect_lte(abs(b - (t[1] - t[2])), 3e-12,
               label = sprintf("band of %s", paste(k, collapse = "/")))
  }
})

test_that("the median of 999/1000 against 0/0 under Beta(0.001, 0.001) meets its tail", {
  # p1 ~ Beta(999.001, 1.001) has a kink (1 - p)^0.001 at 1, next to the
  # other arm's spike there; the median's tail was 5.2e-12 from 0.5.
  ci <- computes("pdiffCI(999, 1000, 0, 0, tailProb = 0.5, prior = 0.001)",
                 pdiffCI(999, 1000, 0, 0, tailProb = 0.5, prior = c(0.001, 0.001)))
  skip_if(is.null(ci))
  tail <- function(x) pdiff(999, 1000, 0, 0, delta = x, prior = c(0.001, 0.001))
  expect_true(end_meets(tail, ci$upper, 0.5))
})

test_that("probBest of up to a million arms pinned at 1 keeps the maximum's mass", {
  # K arms of 1e9/1e9 (Beta(1e9 + 1, 1), F(t) = t^(1e9 + 1)) and one of
  # 999999999/1e9 (Beta(1e9, 2)): P(the last is best) = B(n + K (n + 1), 2)
  # / B(n, 2) with n = 1e9, in closed form n (n + 1) / (x (x + 1)), x = n +
  # K (n + 1); each of the others has (1 - that) / K.  From 1e5 arms the
  # maximum lies within 1e-13 of 1, and the range once missed it: at 1e6
  # arms every probability came out 0 (with a warning of an error of 1).
  # Tolerance 1e-12 absolute.
  n <- 1e9
  for (K in c(1e4, 1e5, 1e6)) {
    pb <- computes(sprintf("probBest of %g pinned arms", K),
                   probBest(c(rep(n, K), n - 1), c(rep(n, K), n)))
    if (is.null(pb)) next
    x <- n + K * (n + 1)
    last <- n * (n + 1) / (x * (x + 1))
    expect_near(pb$probBest[K + 1], last, 1e-12)
    # The K pinned arms share one law, and so one value: the sum is K times
    # it plus the last (one rounding), not R's sum() of a million terms,
    # whose own rounding reaches 8e-12 where long double is double
    # (valgrind).
    expect_identical(min(pb$probBest[seq_len(K)]), max(pb$probBest[seq_len(K)]))
    expect_near(pb$probBest[1], (1 - last) / K, 1e-12)
    expect_lte(abs(K * pb$probBest[1] + pb$probBest[K + 1] - 1), 1e-12)
  }
})

stress_watchdog_stop()
