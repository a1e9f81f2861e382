# Decision quantities over the supported range: spikes of prior shapes
# below 1 (an arm without data under a prior of 0.001 has half its mass
# below 1e-300), arms pinned next to 0 or 1 by a billion trials, thousands
# of arms.  Each case of the regression table is a call that once returned
# a wrong value, failed or hung.
#
# References, none of them the package's code: closed forms and exact
# finite sums (moments of Beta laws as products of rational factors),
# series in R's lbeta() for an arm pinned next to 0, and R's integrate() on
# dbeta/pbeta in log x (below 1/2) and log(1 - x) (above), where every
# spike is smooth.  The package promises 1e-12 absolute; references are
# asked for 1e-13 relative, so a tolerance of 2e-12 leaves room for both,
# unless a case says otherwise.

tol <- 2e-12

# Runs expr under an elapsed-time limit, so that a hang fails with the
# case's name instead of stalling the suite (never a speed assertion: the
# limit is 50 times the measured time or more).
within_time <- function(expr, secs = 30) {
  setTimeLimit(elapsed = secs, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  force(expr)
}

# E[Y^i (1 - Y)^(n - i)] for Y ~ Beta(A, B), as a product of ratios.
mixed_moment <- function(A, B, i, n) {
  k1 <- seq_len(i) - 1
  k2 <- seq_len(n - i) - 1
  prod((A + k1) / (A + B + k1)) * prod((B + k2) / (A + B + i + k2))
}

# P(X > Y) and E[(X - Y)^+] for X ~ Beta(a, b) of integer shapes (the
# binomial sums of its tails) and Y ~ Beta(A, B) of any shapes.
ref_greater_int <- function(a, b, A, B) {
  n <- a + b - 1
  sum(vapply(0:(a - 1), function(j) choose(n, j) * mixed_moment(A, B, j, n), 0))
}
ref_loss_int <- function(a, b, A, B) {
  n <- a + b - 1
  m <- a / (a + b)
  up <- sum(vapply(0:a, function(j) m * choose(n + 1, j) * mixed_moment(A, B, j, n + 1), 0))
  down <- sum(vapply(0:(a - 1), function(j) choose(n, j) * mixed_moment(A, B, j + 1, n + 1), 0))
  up - down
}

# P(X < Y) for X ~ Beta(a, b) of any shapes and Y ~ Beta(A, B) pinned next
# to 0 (B >= 1e8): the series of P(X < y) in powers of y, term by term
# against the moments E[Y^c] = B(A + c, B) / B(A, B).
ref_below_pinned <- function(a, b, A, B) {
  k <- 0:5
  rising <- cumprod(c(1, 1 - b + k[-6]))
  terms <- rising / (factorial(k) * (a + k)) * exp(lbeta(A + a + k, B) - lbeta(A, B))
  sum(terms) / beta(a, b)
}

# P(X > Y) for X ~ Beta(a1, b1), Y ~ Beta(a2, b2) of modest shapes, by
# integrate() over log x below 1/2 and log(1 - x) above, in pieces of
# doubling length from log(1/2); below x = e^-700 each distribution
# function is its leading power x^a / (a B(a, b)).
ref_greater_log <- function(a1, b1, a2, b2) {
  side <- function(ad, bd, lower, ao, bo) {
    G <- function(y) {
      low <- ifelse(y > -700, pbeta(exp(y), ao, bo), exp(ao * y - log(ao) - lbeta(ao, bo)))
      if (lower) low else 1 - low
    }
    f <- function(y) exp(ad * y + (bd - 1) * log1p(-exp(y)) - lbeta(ad, bd)) * G(y)
    deep <- -60 / ad - 60
    ends <- log(0.5) - c(0, 2^(0:40))
    ends <- c(ends[ends > deep], deep)
    total <- 0
    for (i in seq_len(length(ends) - 1)) {
      r <- integrate(f, ends[i + 1], ends[i], rel.tol = 1e-13, abs.tol = 1e-17,
                     subdivisions = 2000L)
      total <- total + r$value
    }
    total
  }
  # Below 1/2: Y's density, P(X > y).  Above, in s = 1 - y: the density of
  # 1 - Y and P(X > 1 - s) = P(1 - X < s).
  side(a2, b2, FALSE, a1, b1) + side(b2, a2, TRUE, b1, a1)
}

test_that("the references agree with known values", {
  # A uniform against Beta(a, 1): P(U > X) = 1 / (a + 1).
  expect_close(ref_greater_int(1, 1, 3, 1), 0.25, 1e-15)
  expect_close(ref_loss_int(1, 1, 1, 1), 1 / 6, 1e-15)
  # Two routes to the same P(X > Y) (integer shapes on both sides).
  expect_close(ref_greater_log(3, 8, 7, 5), ref_greater_int(3, 8, 7, 5), 1e-13)
  expect_close(ref_greater_log(0.01, 0.01, 0.01, 0.01), 0.5, 1e-13)
  expect_close(ref_below_pinned(1, 1, 1, 1e9), 1 / (1 + 1e9), 1e-20)
})

test_that("the regression table: values once silently wrong", {
  # A uniform next to Beta(1e8 + 1, 1e8 + 1): 1/2 each (symmetry), and
  # E[max] = 5/8 + 1 / (8 (2a + 1)).
  r <- within_time(probBest(c(0, 1e8), c(0, 2e8)))
  a <- 1e8 + 1
  expect_close(r$probBest, c(0.5, 0.5), tol, "uniform vs 1e8")
  expect_close(r$expectedLoss, rep(0.125 + 1 / (8 * (2 * a + 1)), 2), tol, "uniform vs 1e8 loss")

  r <- within_time(probBest(c(5, 5e8), c(20, 1e9)))
  A <- 5e8 + 1
  p1 <- ref_greater_int(6, 16, A, A)
  expect_close(r$probBest, c(p1, 1 - p1), tol, "5/20 vs 5e8/1e9")
  expect_close(sum(r$probBest), 1, 1e-12)
  expect_close(r$expectedLoss[2], ref_loss_int(6, 16, A, A), tol, "5/20 vs 5e8/1e9 loss")

  # Thousands of identical arms Beta(a, 1): P = 1/K; the maximum of K is
  # Beta(K a, 1), so the loss is 1 / (a + 1) - 1 / (K a + 1).
  for (n in c(1e8, 1e9)) {
    for (k in c(1865L, 2000L)) {
      r <- within_time(probBest(rep(n, k), rep(n, k)))
      a <- n + 1
      expect_close(sum(r$probBest), 1, 1e-12, sprintf("%d arms of %g: sum", k, n))
      expect_close(r$probBest, rep(1 / k, k), tol, sprintf("%d arms of %g", k, n))
      expect_close(r$expectedLoss, rep(1 / (a + 1) - 1 / (k * a + 1), k), tol,
                   sprintf("%d arms of %g: loss", k, n))
    }
  }

  # Two arms without data under Beta(0.01, 0.01): 1/2 each; E[max] - 1/2 is
  # the integral of F (1 - F), twice that over [0, 1/2], in log x.
  r <- within_time(probBest(c(0, 0), c(0, 0), prior = c(0.01, 0.01)))
  expect_close(r$probBest, c(0.5, 0.5), tol, "0/0 twice, prior 0.01")
  FF <- function(y) { F <- pbeta(exp(y), 0.01, 0.01); exp(y) * F * (1 - F) }
  loss <- 2 * integrate(FF, -60, log(0.5), rel.tol = 1e-13, subdivisions = 2000L)$value
  expect_close(r$expectedLoss, rep(loss, 2), tol, "0/0 twice, prior 0.01: loss")
})

test_that("the regression table: failures and hangs on valid input", {
  # Boost's inverse gave up on the window of Beta(0.001, 1.001).  E[(p2 -
  # p1)^+] = integral of f1(x) (m2 S_{a2+1,b2}(x) - x S2(x)).
  got <- within_time(expectedLoss(9, 10, 0, 1, prior = c(0.001, 0.001)))
  a1 <- 9.001; b1 <- 1.001; a2 <- 0.001; b2 <- 1.001
  m2 <- a2 / (a2 + b2)
  g <- function(x) dbeta(x, a1, b1) * (m2 * pbeta(x, a2 + 1, b2, lower.tail = FALSE) -
                                         x * pbeta(x, a2, b2, lower.tail = FALSE))
  want <- integrate(g, 0, 0.5, rel.tol = 1e-13)$value + integrate(g, 0.5, 1, rel.tol = 1e-13)$value
  expect_close(got, want, tol, "expectedLoss, prior 0.001")

  # The hpd search had no bracket for a posterior of width 1e-9 next to 1.
  # Mass outside within what one double step of an end moves there
  # (density 2e7 times 1.1e-16).
  ci <- within_time(singleCI(2137962089, 2137962090, type = "hpd", prior = c(2, 38)))
  a <- 2137962091; b <- 39
  slack <- 4 * dbeta(ci$upper, a, b) * .Machine$double.eps
  outside <- pbeta(ci$lower, a, b) + pbeta(ci$upper, a, b, lower.tail = FALSE)
  expect_true(ci$lower < ci$upper)
  expect_close(outside, 0.05, 1e-12 + slack, "hpd next to 1")

  # Beta(0.5, 0.5) next to 1e9 successes in 1e9 trials: over 60 s before.
  # In 1 - p: P(arm 1 best) = P(1 - p1 < 1 - p2) = E[(2 / pi) asin(sqrt(q))]
  # for q ~ Beta(0.5, 1e9 + 0.5), three terms of the series.
  r <- within_time(probBest(c(0, 1e9), c(0, 1e9), prior = c(0.5, 0.5)), 10)
  B <- 1e9 + 0.5
  m <- function(k) exp(lbeta(0.5 + k, B) - lbeta(0.5, B))
  p1 <- (2 / pi) * (m(0.5) + m(1.5) / 6 + 3 * m(2.5) / 40)
  expect_close(r$probBest, c(p1, 1 - p1), tol, "prior 0.5, 0/0 vs 1e9/1e9")
  # Its mirror, the arm pinned next to 0: P(p1 > p2) = 1 - E[(2 / pi)
  # asin(sqrt(p2))] for p2 ~ Beta(0.5, 1e9 + 0.5), the same series (the
  # next term is 3e-33; the first moment checks lbeta() against
  # Gamma(x + 1/2) / Gamma(x + 1) = x^(-1/2) (1 - 1 / (8 x) + ...), 2e-23
  # apart).  The result 0.99998864191311532 here; pdiff() gave
  # 0.99998864190512438, 8e-12 below.
  r <- within_time(probBest(c(0, 0), c(0, 1e9), prior = c(0.5, 0.5)), 10)
  expect_close(m(0.5), B^-0.5 * (1 - 1 / (8 * B)) / sqrt(pi), 1e-19)
  p1 <- 1 - (2 / pi) * (m(0.5) + m(1.5) / 6 + 3 * m(2.5) / 40)
  expect_close(r$probBest, c(p1, 1 - p1), 1e-13, "prior 0.5, 0/0 vs 0/1e9")
})

test_that("an arm of one success in one trial under the prior (0.01, 1)", {
  # Its posterior Beta(1.01, 1) has the mode 1, which (a - 1) / (a + b - 2)
  # rounded to 1.0000000000000222: "please report this" from the density
  # there.  F2(t) = t^1.01, so P(p1 > p2) = E[p1^1.01] = B(a1 + 1.01, b1) /
  # B(a1, b1) (lbeta is good to about 1e-14 relative at these shapes).
  # Each loss: E[(p2 - p1)^+] = integral of f1(x) (m2 S_{a2+1,b2}(x) - x
  # S2(x)), by integrate() in log x on [0, 1/2] and plainly above.
  cases <- list(c(1, 20), c(1, 1000), c(30, 1000), c(1, 1e6), c(1, 1e9), c(1, 10), c(10, 20))
  for (cs in cases) {
    label <- sprintf("%g/%g vs 1/1, prior (0.01, 1)", cs[1], cs[2])
    r <- within_time(probBest(c(cs[1], 1), c(cs[2], 1), prior = c(0.01, 1)))
    a1 <- 0.01 + cs[1]; b1 <- 1 + cs[2] - cs[1]; a2 <- 1.01; b2 <- 1
    p1 <- exp(lbeta(a1 + 1.01, b1) - lbeta(a1, b1))
    expect_close(r$probBest, c(p1, 1 - p1), tol, label)
    m2 <- a2 / (a2 + b2)
    g <- function(x) dbeta(x, a1, b1) * (m2 * pbeta(x, a2 + 1, b2, lower.tail = FALSE) -
                                           x * pbeta(x, a2, b2, lower.tail = FALSE))
    gy <- function(y) exp(y) * g(exp(y))
    # Split at arm 1's mean, so that integrate() sees its bell.
    ym <- log(a1 / (a1 + b1))
    loss1 <- integrate(gy, -750, ym, rel.tol = 1e-13, subdivisions = 2000L)$value +
      integrate(gy, ym, log(0.5), rel.tol = 1e-13, subdivisions = 2000L)$value +
      integrate(g, 0.5, 1, rel.tol = 1e-13)$value
    el <- within_time(expectedLoss(cs[1], cs[2], 1, 1, prior = c(0.01, 1)))
    expect_close(el, loss1, tol, paste(label, "expectedLoss"))
    expect_close(r$expectedLoss[1], loss1, tol, paste(label, "loss in probBest"))
  }
  # And 100 arms at that prior, among them 1/1: probabilities sum to 1.
  set.seed(11)
  n <- c(1, sample(c(1, 20, 1000, 1e6), 99, replace = TRUE))
  s <- c(1, rbinom(99, n[-1], 0.05))
  r <- within_time(probBest(s, n, prior = c(0.01, 1)))
  expect_close(sum(r$probBest), 1, 1e-12, "100 arms, prior (0.01, 1): sum")
  expect_true(all(r$probBest >= 0 & r$probBest <= 1))
})

test_that("spikes next to arms pinned at 0 or 1 match the pinned series", {
  # (prior, succ, trials of the spiky arm; succ, trials of the pinned arm).
  cases <- list(list(c(0.001, 0.001), 0, 0, 0, 1e9),
                list(c(0.01, 0.01), 0, 0, 1e8, 1e8),
                list(c(0.1, 0.1), 1, 1, 1e9, 1e9),
                list(c(0.5, 0.5), 0, 1, 1, 1e9))
  for (cs in cases) {
    pr <- cs[[1]]
    x <- c(pr[1] + cs[[2]], pr[2] + (cs[[3]] - cs[[2]]))
    y <- c(pr[1] + cs[[4]], pr[2] + (cs[[5]] - cs[[4]]))
    r <- within_time(probBest(c(cs[[2]], cs[[4]]), c(cs[[3]], cs[[5]]), prior = pr))
    label <- sprintf("prior %g: %g/%g vs %g/%g", pr[1], cs[[2]], cs[[3]], cs[[4]], cs[[5]])
    if (y[1] < y[2]) {
      want <- ref_below_pinned(x[1], x[2], y[1], y[2])  # P(X < Y): arm 2 best
      expect_close(r$probBest[2], want, tol, label)
    } else {
      want <- ref_below_pinned(x[2], x[1], y[2], y[1])  # P(1 - X < 1 - Y): arm 1 best
      expect_close(r$probBest[1], want, tol, label)
    }
    expect_close(sum(r$probBest), 1, 1e-12, label)
  }
})

test_that("two arms with small prior shapes match integrate() in log x", {
  # (prior, succ1, trials1, succ2, trials2)
  cases <- list(c(0.001, 0, 0, 0, 5), c(0.001, 0, 0, 3, 3), c(0.01, 0, 0, 1, 1),
                c(0.1, 0, 0, 1, 1), c(0.1, 0, 0, 1000, 1000), c(0.5, 0, 0, 0, 1000),
                c(0.1, 1, 1, 1000, 1000), c(0.01, 0, 3, 0, 0))
  for (cs in cases) {
    pr <- cs[1]
    r <- within_time(probBest(cs[c(2, 4)], cs[c(3, 5)], prior = c(pr, pr)))
    want <- ref_greater_log(pr + cs[2], pr + (cs[3] - cs[2]), pr + cs[4], pr + (cs[5] - cs[4]))
    label <- sprintf("prior %g: %g/%g vs %g/%g", pr, cs[2], cs[3], cs[4], cs[5])
    expect_close(r$probBest, c(want, 1 - want), tol, label)
    # The loss of the shared pass and expectedLoss() are different integrals.
    el <- expectedLoss(cs[2], cs[3], cs[4], cs[5], prior = c(pr, pr))
    expect_close(r$expectedLoss[1], el, tol, paste(label, "loss"))
  }
})

test_that("many arms over priors and counts: probabilities sum to 1, losses agree", {
  priors <- list(c(0.001, 0.001), c(0.01, 0.01), c(0.1, 0.1), c(0.5, 0.5), c(1, 1),
                 c(20, 180), c(1e6, 1e6))
  for (pr in priors) {
    n <- c(0, 1e9, 1e9, 1e9, 1e9, 1e9, 1000, 1, 1e6, 1e6)
    s <- c(0, 0, 1e9, 1, 5e8, 1e7, 10, 1, 5e5, 500400)
    for (k in c(2L, 3L, 10L)) {
      r <- within_time(probBest(s[seq_len(k)], n[seq_len(k)], prior = pr))
      label <- sprintf("prior (%g, %g), %d arms", pr[1], pr[2], k)
      expect_true(all(r$probBest >= 0 & r$probBest <= 1), label)
      expect_close(sum(r$probBest), 1, 1e-12, label)
      expect_true(all(r$expectedLoss >= 0), label)
      # Each loss is E[max] less the arm's mean.
      expect_close(r$expectedLoss + r$mean, rep(max(r$expectedLoss + r$mean), k), 1e-15, label)
    }
  }
})

test_that("type = \"hpd\" on a U-shaped posterior is an input error naming the case", {
  # Both shapes below 1: the density is largest at 0 and at 1, and the
  # highest-density region is two pieces.  That is the user's input, not a
  # native failure.
  err <- tryCatch(singleCI(0, 0, type = "hpd", prior = c(0.5, 0.5)), error = identity)
  expect_s3_class(err, "tarvolen_input_error")
  expect_match(conditionMessage(err), "element 1 (0 of 0 under prior c(0.5, 0.5)) is U-shaped",
               fixed = TRUE)
  expect_match(conditionMessage(err), "type = \"central\"", fixed = TRUE)
  # The first U-shaped case after recycling and after NA cases are set
  # aside: 0/0 is element 3 here.
  err <- tryCatch(singleCI(c(NA, 1, 0), c(3, 2, 0), type = "hpd", prior = c(0.001, 0.001)),
                  error = identity)
  expect_s3_class(err, "tarvolen_input_error")
  expect_match(conditionMessage(err), "element 3 (0 of 0 under prior c(0.001, 0.001))",
               fixed = TRUE)
  # A shape of exactly 1 beside one below 1 is monotone: an interval from
  # the end where the density is largest.  Beta(1, 0.5) rises to 1, F(x) =
  # 1 - sqrt(1 - x), so [1 - 0.95^2, 1] holds 0.95 (it once gave [0,
  # 0.9975], the longest interval of that mass); Beta(0.5, 1) mirrors it.
  # Beta(1, 3) falls from 0: F(x) = 1 - (1 - x)^3.
  ci <- singleCI(0, 0, type = "hpd", prior = c(1, 0.5))
  expect_close(c(ci$lower, ci$upper), c(1 - 0.95^2, 1), 1e-12, "hpd of Beta(1, 0.5)")
  ci <- singleCI(0, 0, type = "hpd", prior = c(0.5, 1))
  expect_close(c(ci$lower, ci$upper), c(0, 0.95^2), 1e-12, "hpd of Beta(0.5, 1)")
  ci <- singleCI(0, 2, type = "hpd", prior = c(1, 1))
  expect_close(c(ci$lower, ci$upper), c(0, 1 - 0.05^(1 / 3)), 1e-12, "hpd of Beta(1, 3)")
  ci <- singleCI(2, 2, type = "hpd", prior = c(1, 1))
  expect_close(c(ci$lower, ci$upper), c(0.05^(1 / 3), 1), 1e-12, "hpd of Beta(3, 1)")
  # One success under (0.5, 0.5) is no longer U-shaped: an interval.
  ci <- singleCI(1, 1, type = "hpd", prior = c(0.5, 0.5))
  expect_true(ci$lower < ci$upper && ci$upper == 1)
  # The central interval of the U-shaped posterior is defined: Beta(0.5,
  # 0.5) has F(x) = (2 / pi) asin(sqrt(x)).
  ci <- singleCI(0, 0, type = "central", prior = c(0.5, 0.5))
  expect_close(c(ci$lower, ci$upper), sin(pi / 2 * c(0.025, 0.975))^2, 1e-13, "central of Beta(0.5, 0.5)")
})

test_that("interval ends of a spike at 1 beyond double resolution round to 1", {
  # 1e9 successes in 1e9 trials under the prior (0.001, 0.001): S = 1 - X
  # ~ Beta(0.001, 1e9 + 0.001) has P(S <= 2^-54) = 0.984 (R's pbeta), so
  # every quantile of X at a level up to 0.984 lies within half an ulp of 1
  # (the doubles below 1 are 2^-53 apart) and rounds to 1: both ends of the
  # central interval and the lower end of the hpd one (density largest at
  # 1, so it ends there).  No warning: the ends are right to rounding.
  a <- 0.001; b <- 1e9 + 0.001
  expect_gt(pbeta(2^-54, a, b), 0.975)
  for (type in c("central", "hpd")) {
    ci <- expect_silent(within_time(singleCI(1e9, 1e9, type = type, prior = c(0.001, 0.001))))
    expect_identical(c(ci$lower, ci$upper), c(1, 1), label = type)
  }
  # Further out the lower end leaves 1: at alphaLevel = 0.01 it is 1 - the
  # 0.995 quantile of S, a few ulps below 1.  1 - lower is exact there; the
  # upper tail of S crosses 0.005 within one double step of it.
  ci <- within_time(singleCI(1e9, 1e9, alphaLevel = 0.01, type = "central", prior = c(0.001, 0.001)))
  s0 <- 1 - ci$lower
  expect_true(s0 > 0)
  expect_gte(pbeta(max(s0 - 2^-53, 0), a, b, lower.tail = FALSE), 0.005)
  expect_lte(pbeta(s0 + 2^-53, a, b, lower.tail = FALSE), 0.005)
})
