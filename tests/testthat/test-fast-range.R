# The fast method across the supported range of priors (shapes 0.001 to
# 1e9) and counts (0 to 1e9 trials): tails, bands and intervals of both
# scales against references that share no code with the package:
# - R's integrate() of dbeta() times pbeta(), split where the integrand has
#   kinks or features; where a posterior has a spike (a shape below 1) the
#   piece at that end is taken in u = t^a (or (1 - t)^b), where the
#   density times the Jacobian is (1 - t)^(b - 1) / (a B(a, b)), smooth;
# - for integer shapes at d = 0, the exact finite sum;
# - where two spikes meet (both arms with a shape below 1 at the same end,
#   at d = 0 or on the relative scale), whose relative order lies below the
#   double's range, Monte Carlo in log space (1e6 draws, 5 standard errors).
# Each call runs under a time limit, so that a hang fails with its name.

# --------------------------------------------------------------- helpers

# The element numbers named by the package's "inexact" warnings
# ("at element 3 (...)", "at elements 2, 5 and 8 are ...").
warned_elements <- function(messages) {
  m <- regmatches(messages, regexpr("elements? [0-9][0-9, and]*", messages))
  as.integer(unlist(regmatches(m, gregexpr("[0-9]+", m))))
}

# Evaluates expr under an elapsed-time limit of `secs` (generous: a hang on
# main took minutes), failing with `what` if it is reached.
within_time <- function(expr, what, secs = 60) {
  setTimeLimit(elapsed = secs, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  tryCatch(expr, error = function(e) {
    if (grepl("time limit", conditionMessage(e))) stop(what, ": over ", secs, " s")
    stop(e)
  })
}

# The integral over (0, 1) of dbeta(t, a, b) * g(t) (divided by that of
# dbeta(t, a, b) itself, on the same pieces), g bounded with its
# kinks and features at `kinks`.  The breaks: the kinks, 0.5 and a grid of
# standard deviations around the mean (so a narrow posterior is resolved);
# the end pieces of a spike in the power variable, with breaks where a kink
# near that end falls (kink distance^shape, and 16 times that).
# rel.tol = 1e-13 per piece (integrate() accepts down to 50 eps).
ref_integral <- function(a, b, g, kinks = numeric(0)) {
  ref_integral_raw(a, b, g, kinks) / ref_integral_raw(a, b, function(t) rep(1, length(t)), kinks)
}

# The same unnormalised: the quotient above cancels the rounding of lbeta()
# and of the spike's pieces (7e-9 of the mass of Beta(0.001, 1e9)).
ref_integral_raw <- function(a, b, g, kinks = numeric(0)) {
  mu <- a / (a + b)
  sdx <- sqrt(a * b / ((a + b)^2 * (a + b + 1)))
  z <- c(-40, -30, -20, -14, -10, -8:8, 10, 14, 20, 30, 40)
  # A shape below 1 leaves an exponential tail of scale 1 / (a + b) beyond
  # a window of standard deviations (Beta(0.001, 1e9): 1.4e-4 of its mass
  # lies beyond 40 sd): breaks on that scale too.
  e <- if (a < 1 || b < 1) c(1, 2, 5, 10, 20, 40, 80, 160) / (a + b) else numeric(0)
  br <- c(0, 1, 0.5, mu + z * sdx, kinks, e, 1 - e)
  br <- sort(unique(br[br >= 0 & br <= 1]))
  lb <- lbeta(a, b)
  piece <- function(f, lo, hi, inner = numeric(0)) {
    cuts <- sort(unique(c(lo, hi, inner[inner > lo & inner < hi])))
    s <- 0
    for (i in seq_len(length(cuts) - 1)) {
      s <- s + integrate(f, cuts[i], cuts[i + 1], rel.tol = 1e-13, abs.tol = 1e-17,
                         subdivisions = 2000L, stop.on.error = FALSE)$value
    }
    s
  }
  total <- 0
  for (i in seq_len(length(br) - 1)) {
    lo <- br[i]
    hi <- br[i + 1]
    if (lo == 0 && a < 1) {
      w <- function(u) {
        t <- u^(1 / a)
        exp((b - 1) * log1p(-t) - log(a) - lb) * g(t)
      }
      d <- abs(kinks[abs(kinks) < 0.5])
      d <- d[d > 0]
      total <- total + piece(w, 0, hi^a, c(d^a, 16 * d^a))
    } else if (hi == 1 && b < 1) {
      w <- function(v) {
        r <- v^(1 / b)
        exp((a - 1) * log1p(-r) - log(b) - lb) * g(1 - r)
      }
      d <- abs(1 - kinks[abs(1 - kinks) < 0.5])
      d <- d[d > 0]
      total <- total + piece(w, 0, (1 - lo)^b, c(d^b, 16 * d^b))
    } else {
      total <- total + piece(function(t) dbeta(t, a, b) * g(t), lo, hi)
    }
  }
  total
}

# The sd grid of a posterior, as kinks of a factor that steps there.
sd_grid <- function(a, b) {
  mu <- a / (a + b)
  sdx <- sqrt(a * b / ((a + b)^2 * (a + b + 1)))
  mu + c(-40, -20, -10, -6, -3, 0, 3, 6, 10, 20, 40) * sdx
}

# P(p1 - p2 >= d) over p2 = t: S1(t + d).
ref_tail <- function(a1, b1, a2, b2, d) {
  ref_integral(a2, b2, function(t) pbeta(t + d, a1, b1, lower.tail = FALSE),
               c(-d, 1 - d, sd_grid(a1, b1) - d))
}

# P(-h <= p1 - p2 < h) over p2 = t: F1(t + h) - F1(t - h).
ref_band <- function(a1, b1, a2, b2, h) {
  ref_integral(a2, b2, function(t) pbeta(t + h, a1, b1) - pbeta(t - h, a1, b1),
               c(-h, h, 1 - h, 1 + h, sd_grid(a1, b1) - h, sd_grid(a1, b1) + h))
}

# P(p1 >= r p2), over the narrower of p1 and r p2: over p2 = t, S1(r t);
# over p1 = s, S1(r) + the integral over (0, r) of f1(s) F2(s / r), F2 near
# 1 formed as the mirror image's upper tail at (r - s) / r.
ref_ratio_tail <- function(a1, b1, a2, b2, delta) {
  r <- 1 + delta
  sd1 <- sqrt(a1 * b1 / ((a1 + b1)^2 * (a1 + b1 + 1)))
  sd2 <- sqrt(a2 * b2 / ((a2 + b2)^2 * (a2 + b2 + 1)))
  if (r * sd2 <= sd1 && a2 >= 1 && b2 >= 1) {
    return(ref_integral(a2, b2, function(t) pbeta(r * t, a1, b1, lower.tail = FALSE),
                        c(1 / r, sd_grid(a1, b1) / r)))
  }
  e <- if (a2 < 1 || b2 < 1) c(1, 2, 5, 10, 20, 40, 80, 160) / (a2 + b2) else numeric(0)
  g <- function(s) {
    x <- s / r
    ifelse(s >= r, 1, ifelse(x < 0.5, pbeta(x, a2, b2),
                             pbeta(pmax(0, (r - s) / r), b2, a2, lower.tail = FALSE)))
  }
  ref_integral(a1, b1, g, c(r, r * sd_grid(a2, b2), r * (1 - e)))
}

# P(p1 > p2) for whole shapes: P(Y <= a1 - 1), Y ~ BetaBinomial(a1 + b1 - 1,
# a2, b2), its weights from exact ratios of whole numbers cumulated from the
# first one (shapes up to a few thousand here).
ref_tail_whole <- function(a1, b1, a2, b2) {
  N <- a1 + b1 - 1
  i <- 0:(N - 1)
  lr <- log((N - i) * (i + a2)) - log((i + 1) * (N - i - 1 + b2))
  lw <- c(0, cumsum(lr))
  w <- exp(lw - max(lw))
  sum(w[seq_len(a1)]) / sum(w)
}

# Monte Carlo in log space: log p = log G_a - log(G_a + G_b), log G_a =
# log(Gamma(a + 1) draw) + log(U) / a, which a shape of 0.001 does not
# underflow.  Returns the draws of log p.
rlogbeta <- function(n, a, b) {
  ga <- log(rgamma(n, a + 1)) + log(runif(n)) / a
  gb <- log(rgamma(n, b + 1)) + log(runif(n)) / b
  m <- pmax(ga, gb)
  ga - (m + log(exp(ga - m) + exp(gb - m)))
}

# The posterior shapes under `prior` for s successes out of n.
post <- function(s, n, prior) c(prior[1] + s, prior[2] + (n - s))

# The grid of count pairs: 0/0, 0/n, n/n, 1/n, balanced, lopsided.
count_pairs <- function(n) {
  rbind(c(0, 0, 5, 20), c(0, n, n, n), c(1, n, 0, 0), c(round(n / 2), n, round(n / 3), n),
        c(n, n, 0, n), c(1, n, n - 1, n))
}

priors <- list(c(0.001, 0.001), c(0.01, 0.01), c(0.1, 0.1), c(0.5, 0.5), c(1, 1),
               c(20, 180), c(1e6, 1e6), c(0.01, 1))

# ------------------------------------------------------ the faults on main

test_that("tails and bands next to a spike of 0.01 are right (they were 1)", {
  # p2 = Beta(0.01, 1): its density passes the largest double below 1e-300,
  # where the weight of a node overflowed.  References: ref_tail/ref_band
  # (1e-12: the engine's target).
  v <- within_time(pdiff(5, 20, 0, 0, delta = 0.01, prior = c(0.01, 1)), "pdiff 0.01")
  expect_close(v, ref_tail(5.01, 16, 0.01, 1, 0.01), 1e-12)
  expect_close(v, 0.984487371370589, 1e-12)
  b <- within_time(pdiffInRegion(5, 20, 0, 0, 0.01, prior = c(0.01, 1)), "band 0.01")
  expect_close(b, ref_band(5.01, 16, 0.01, 1, 0.01), 1e-12)
  # Monotone in delta.
  d <- c(-0.5, -0.01, -1e-6, 0, 1e-12, 1e-6, 0.001, 0.01, 0.1, 0.5, 0.99)
  v <- within_time(pdiff(5, 20, 0, 0, delta = d, prior = c(0.01, 1)), "pdiff grid")
  expect_true(all(diff(v) <= 0))
})

test_that("pdiffCI under a Beta(0.01, 0.01) prior works on the whole 0..10 grid", {
  # It failed on 117 of 121 pairs.  Every end inverts its tail: the tail at
  # the end is within 1e-11 of tailProb (the search stops at 1e-13 of it on
  # tails accurate to 1e-12), or the end is at the double next to +-1, the
  # true end lying within 1e-16 of it (two spikes meeting at a corner).
  g <- expand.grid(s1 = 0:10, s2 = 0:10)
  r <- within_time(pdiffCI(g$s1, 10, g$s2, 10, prior = c(0.01, 0.01)), "CI grid")
  expect_true(all(r$lower <= r$upper))
  lo <- pdiff(g$s1, 10, g$s2, 10, delta = r$lower, prior = c(0.01, 0.01))
  hi <- pdiff(g$s1, 10, g$s2, 10, delta = r$upper, prior = c(0.01, 0.01))
  edge <- abs(abs(r$lower) - 1) < 1e-15 | abs(abs(r$upper) - 1) < 1e-15
  expect_true(all(abs(lo - 0.975) < 1e-11 | edge))
  expect_true(all(abs(hi - 0.025) < 1e-11 | edge))
})

test_that("relative intervals: conf.level near 1 and the former hangs", {
  r <- within_time(pdiffCI(5, 20, 3, 20, scale = "relative", conf.level = 1 - 1e-16),
                   "relative conf.level 1 - 1e-16")
  expect_true(r$lower < r$upper && r$lower > -1 && is.finite(r$upper))
  q <- (1 - (1 - 1e-16)) / 2
  expect_close(pdiff(5, 20, 3, 20, delta = r$upper, scale = "relative"), q, 1e-15)
  r <- within_time(pdiffCI(5, 20, 1e9, 1e9, scale = "relative", prior = c(0.5, 0.5)),
                   "relative CI 5/20 vs 1e9/1e9")
  a <- post(5, 20, c(0.5, 0.5))
  b <- post(1e9, 1e9, c(0.5, 0.5))
  expect_close(ref_ratio_tail(a[1], a[2], b[1], b[2], r$lower), 0.975, 1e-11)
  expect_close(ref_ratio_tail(a[1], a[2], b[1], b[2], r$upper), 0.025, 1e-11)
  v <- within_time(pdiff(1e9, 1e9, 0, 0, prior = c(0.5, 0.5), scale = "relative"),
                   "relative tail 1e9/1e9 vs 0/0")
  # Over p2 = Beta(0.5, 0.5): S1(t), p1 = Beta(1e9 + 0.5, 0.5).
  expect_close(v, ref_integral(0.5, 0.5, function(t) pbeta(t, 1e9 + 0.5, 0.5, lower.tail = FALSE),
                               sd_grid(1e9 + 0.5, 0.5)), 1e-12)
  r <- within_time(pdiffCI(1e9 - 1, 1e9, 5e8, 1e9, scale = "relative"), "relative CI 1e9")
  a <- post(1e9 - 1, 1e9, c(1, 1))
  b <- post(5e8, 1e9, c(1, 1))
  expect_close(pdiff(1e9 - 1, 1e9, 5e8, 1e9, delta = r$upper, scale = "relative"), 0.025, 1e-11)
  expect_close(ref_ratio_tail(a[1], a[2], b[1], b[2], r$lower), 0.975, 1e-10)
})

# ------------------------------------------------------------ the range

test_that("absolute tails and bands match the references across priors and counts", {
  # 1e-12 absolute, the engine's target; the references are good to about
  # 1e-14 where their integrands are smooth in their pieces.
  for (prior in priors) {
    for (n in c(1, 10, 1000, 1e9)) {
      cp <- count_pairs(n)
      for (k in seq_len(nrow(cp))) {
        a <- post(cp[k, 1], cp[k, 2], prior)
        b <- post(cp[k, 3], cp[k, 4], prior)
        what <- sprintf("prior (%g, %g), %g/%g vs %g/%g", prior[1], prior[2], cp[k, 1],
                        cp[k, 2], cp[k, 3], cp[k, 4])
        d <- c(-0.3, 0.01, 0.25)
        v <- within_time(pdiff(cp[k, 1], cp[k, 2], cp[k, 3], cp[k, 4], delta = d,
                               prior = prior), what)
        expect_true(all(v >= 0 & v <= 1), label = what)
        ref <- vapply(d, function(x) ref_tail(a[1], a[2], b[1], b[2], x), 0)
        expect_close(v, ref, 1e-12, label = what)
        h <- within_time(pdiffInRegion(cp[k, 1], cp[k, 2], cp[k, 3], cp[k, 4], 0.05,
                                       prior = prior), what)
        expect_close(h, ref_band(a[1], a[2], b[1], b[2], 0.05), 1e-12, label = what)
      }
    }
  }
})

test_that("tails at d = 0 match exact sums for whole shapes and Monte Carlo for spikes", {
  # Whole shapes (uniform and Beta(20, 180) priors): the exact sum, 1e-12.
  for (prior in list(c(1, 1), c(20, 180))) {
    cp <- count_pairs(10)
    for (k in seq_len(nrow(cp))) {
      a <- post(cp[k, 1], cp[k, 2], prior)
      b <- post(cp[k, 3], cp[k, 4], prior)
      v <- pdiff(cp[k, 1], cp[k, 2], cp[k, 3], cp[k, 4], prior = prior)
      expect_close(v, ref_tail_whole(a[1], a[2], b[1], b[2]), 1e-12)
    }
  }
  # Two spikes at 0 (0/0 and 0/1 arms under a prior of 0.001 or 0.01):
  # half the mass of Beta(0.001, 0.001) lies below 1e-300.  Alike arms give
  # exactly 1/2 by symmetry; others against Monte Carlo at 5 standard
  # errors of 1e6 draws.
  for (s in c(0.001, 0.01, 0.1)) {
    expect_close(pdiff(0, 0, 0, 0, prior = c(s, s)), 0.5, 1e-15)
    expect_close(pdiff(0, 1, 0, 1, prior = c(s, s)), 0.5, 1e-12)
    expect_close(pdiff(0, 0, 0, 0, delta = 1e-30, prior = c(s, s)) +
                   pdiff(0, 0, 0, 0, delta = -1e-30, prior = c(s, s)), 1, 1e-12)
    withr::local_seed(7)
    n <- 1e6
    x <- rlogbeta(n, s, 1 + s)
    y <- rlogbeta(n, s, 3 + s)
    p <- mean(x >= y)
    expect_lt(abs(pdiff(0, 1, 0, 3, prior = c(s, s)) - p), 5 * sqrt(p * (1 - p) / n))
    p <- mean(x - y >= log(1.5))
    expect_lt(abs(pdiff(0, 1, 0, 3, delta = 0.5, prior = c(s, s), scale = "relative") - p),
              5 * sqrt(p * (1 - p) / n))
  }
})

test_that("relative tails match the references across priors and counts", {
  # 1e-12 absolute.  Where the first arm has a spike at 0 and the second
  # mass within 1e-300 of 0 the reference cannot be formed in double (Monte
  # Carlo above covers that); those pairs are left out here.
  for (prior in priors) {
    for (n in c(1, 10, 1000, 1e9)) {
      cp <- count_pairs(n)
      for (k in seq_len(nrow(cp))) {
        a <- post(cp[k, 1], cp[k, 2], prior)
        b <- post(cp[k, 3], cp[k, 4], prior)
        # Two spikes at the same end (below 1e-300 of it): Monte Carlo above.
        if ((a[1] < 1 && b[1] < 1) || (a[2] < 1 && b[2] < 1)) next
        what <- sprintf("relative, prior (%g, %g), %g/%g vs %g/%g", prior[1], prior[2],
                        cp[k, 1], cp[k, 2], cp[k, 3], cp[k, 4])
        d <- c(-0.5, 0, 0.2)
        v <- within_time(pdiff(cp[k, 1], cp[k, 2], cp[k, 3], cp[k, 4], delta = d,
                               prior = prior, scale = "relative"), what)
        ref <- vapply(d, function(x) ref_ratio_tail(a[1], a[2], b[1], b[2], x), 0)
        expect_close(v, ref, 1e-12, label = what)
      }
    }
  }
})

test_that("intervals of both scales are ordered and invert their tails", {
  # Each end's tail (the package's own, checked above against the
  # references) is within 1e-11 of tailProb, or the tails two ulps either
  # side of the end straddle tailProb (within 1e-11): next to +-1 (or the
  # lift next to -1) an ulp of the end is a large step of a posterior
  # concentrated there.  The limits (+-1, -1, Inf) count as reached.  At
  # tailProb = 1/2 both ends are the same median.
  near_limit <- function(x) !is.finite(x) | abs(abs(x) - 1) < 1e-15 | abs(x) > 1e300
  ulp <- function(x) 2^(floor(log2(pmax(abs(x), 1e-300))) - 52)
  straddles <- function(cp, end, q, prior, scale, upper) {
    p <- function(d) pdiff(cp[, 1], cp[, 2], cp[, 3], cp[, 4], delta = d, prior = prior,
                           scale = scale)
    below <- p(end - 2 * ulp(end))
    above <- p(end + 2 * ulp(end))
    # P(X >= d) falls in d: at the upper end it crosses q, at the lower end
    # 1 - q.
    target <- if (upper) q else 1 - q
    below >= target - 1e-11 & above <= target + 1e-11
  }
  for (prior in priors) {
    for (n in c(1, 10, 1000, 1e9)) {
      cp <- count_pairs(n)
      for (scale in c("absolute", "relative")) {
        what <- sprintf("%s CI, prior (%g, %g), n = %g", scale, prior[1], prior[2], n)
        warned <- character()
        r <- withCallingHandlers(
          within_time(pdiffCI(cp[, 1], cp[, 2], cp[, 3], cp[, 4], tailProb = 0.025,
                              prior = prior, scale = scale), what),
          warning = function(w) {
            warned <<- c(warned, conditionMessage(w))
            invokeRestart("muffleWarning")
          })
        expect_true(all(r$lower <= r$upper), label = what)
        lo <- pdiff(cp[, 1], cp[, 2], cp[, 3], cp[, 4], delta = r$lower, prior = prior,
                    scale = scale)
        hi <- pdiff(cp[, 1], cp[, 2], cp[, 3], cp[, 4], delta = r$upper, prior = prior,
                    scale = scale)
        # Left out: the lift's lower end where both arms have a spike at 1
        # (n/n against 0/0 under a prior below 1), which lies within 1e-17
        # of 0 where 1 + delta rounds to 1; the core notes it as inexact
        # (tests/cpp/test_relative.cpp).
        a <- cbind(prior[1] + cp[, 1], prior[2] + (cp[, 2] - cp[, 1]))
        b <- cbind(prior[1] + cp[, 3], prior[2] + (cp[, 4] - cp[, 3]))
        corner <- scale == "relative" & a[, 2] < 1 & b[, 2] < 1 & abs(r$lower) < 1e-15
        # The only elements noted as inexact are those corners.
        flagged <- warned_elements(warned)
        expect(all(flagged %in% which(corner)),
               sprintf("%s: elements %s noted as inexact", what,
                       paste(setdiff(flagged, which(corner)), collapse = ", ")))
        ok <- abs(lo - 0.975) < 1e-11 | near_limit(r$lower) | corner |
          straddles(cp, r$lower, 0.025, prior, scale, FALSE)
        expect(all(ok), sprintf("%s: lower ends %s miss by %s", what,
                                paste(format(r$lower[!ok], digits = 17), collapse = " "),
                                paste(format(lo[!ok] - 0.975, digits = 3), collapse = " ")))
        ok <- abs(hi - 0.025) < 1e-11 | near_limit(r$upper) |
          straddles(cp, r$upper, 0.025, prior, scale, TRUE)
        expect(all(ok), sprintf("%s: upper ends %s miss by %s", what,
                                paste(format(r$upper[!ok], digits = 17), collapse = " "),
                                paste(format(hi[!ok] - 0.025, digits = 3), collapse = " ")))
        m <- pdiffCI(cp[, 1], cp[, 2], cp[, 3], cp[, 4], tailProb = 0.5, prior = prior,
                     scale = scale)
        expect_identical(m$lower, m$upper, label = what)
      }
    }
  }
})

test_that("results do not depend on the thread count", {
  g <- expand.grid(s1 = c(0, 1, 5), s2 = c(0, 3, 10))
  for (prior in list(c(0.001, 0.001), c(0.5, 0.5), c(1e6, 1e6))) {
    for (scale in c("absolute", "relative")) {
      one <- pdiffCI(g$s1, 10, g$s2, 10, prior = prior, scale = scale, threads = 1)
      two <- pdiffCI(g$s1, 10, g$s2, 10, prior = prior, scale = scale, threads = 2)
      expect_identical(one, two)
      one <- pdiff(g$s1, 10, g$s2, 10, delta = 0.1, prior = prior, scale = scale, threads = 1)
      two <- pdiff(g$s1, 10, g$s2, 10, delta = 0.1, prior = prior, scale = scale, threads = 2)
      expect_identical(one, two)
    }
  }
})

test_that("pdiffCI next to a 0.001 spike on a 1e9-trial arm: no overflow, right ends", {
  # The density of Beta(0.001, b) at a subnormal t exceeds the largest
  # double; the search's slope overflowed in Boost and the call failed.
  # Reference: the 1e9-trial arm with no (or all) successes lies within 1e-8
  # of 0 (or 1) with all but 1e-9 of its mass (its mean is 1e-12 from the
  # end), so the ends are p1's quantiles shifted by that: within 1e-10.
  cases <- list(c(1, 20, 0, 1e9), c(19, 20, 1e9, 1e9), c(1, 1000, 0, 1e9),
                c(999, 1000, 1e9, 1e9))
  for (cs in cases) {
    lab <- paste(cs, collapse = "/")
    r <- within_time(pdiffCI(cs[1], cs[2], cs[3], cs[4], prior = c(0.001, 0.001)), lab)
    q <- qbeta(c(0.025, 0.975), cs[1] + 0.001, cs[2] - cs[1] + 0.001)
    ref <- if (cs[3] == 0) q else q - 1
    expect_close(c(r$lower, r$upper), ref, 1e-10, lab)
  }
  # 1 of 1e9 vs 0 of 1e9: ordered, strictly inside (0, 1e-8).
  r <- within_time(pdiffCI(1, 1e9, 0, 1e9, prior = c(0.001, 0.001)), "1/1e9 vs 0/1e9")
  expect_true(r$lower > 0 && r$lower < r$upper && r$upper < 1e-8)
})

test_that("pdiffCI ends next to -1 / +1 under a 0.1 spike: ordered, inverting their tails", {
  # The lower end lies within 1e-13 of -1, where doubles are 1.1e-16 apart:
  # the search closed its bracket to adjacent doubles and returned d = 0,
  # its only fine-target tail (P = 1 there).  Reference: the 1e9/1e9 arm
  # lies within 1e-8 of 1 with all but 1e-9 of its mass, so the ends are
  # qbeta of the other arm minus 1 to 1e-8; and the package's tails two ulps
  # either side of each end straddle the target (within 1e-11).
  ulp <- function(x) 2^(floor(log2(pmax(abs(x), 1e-300))) - 52)
  for (n in c(20, 1000, 1e6)) {
    for (mirror in c(FALSE, TRUE)) {
      cs <- if (mirror) c(n, n, 0, 1e9) else c(0, n, 1e9, 1e9)
      lab <- paste(cs, collapse = "/")
      r <- within_time(pdiffCI(cs[1], cs[2], cs[3], cs[4], prior = c(0.1, 0.1)), lab)
      q <- qbeta(c(0.025, 0.975), 0.1, n + 0.1)
      ref <- if (mirror) 1 - rev(q) else q - 1
      expect_true(r$lower < r$upper, label = lab)
      expect_close(c(r$lower, r$upper), ref, 1e-8, lab)
      ends <- c(r$lower, r$upper)
      p <- function(d) pdiff(cs[1], cs[2], cs[3], cs[4], delta = d, prior = c(0.1, 0.1))
      target <- c(0.975, 0.025)
      expect_true(all(p(ends - 2 * ulp(ends)) >= target - 1e-11 &
                      p(ends + 2 * ulp(ends)) <= target + 1e-11), label = lab)
    }
  }
  # At tailProb 1/2 both ends are the median: p1's (0.5) less p2's mean
  # (1e-12) to 1e-12 (p2's mass above 1e-9 is below 1e-9 of the whole).
  r <- within_time(pdiffCI(500, 1000, 0, 1e9, prior = c(0.001, 0.001), tailProb = 0.5),
                   "500/1000 vs 0/1e9 median")
  expect_close(c(r$lower, r$upper), c(0.5, 0.5), 2e-12, "500/1000 vs 0/1e9 median")
})

test_that("centred singleCI under a spike at 0 leaves exactly its mass outside", {
  # Centre 0 (no successes): the interval is [0, h], h the upper quantile,
  # as small as 2e-32 at Beta(0.01, 20.01), which halving from 1 did not
  # reach in 100 steps (0.5000036 left outside).  Reference: pbeta, whose
  # relative accuracy at such h is near eps; tolerance 1e-12 (the stated
  # accuracy), and no "inexact" warning, the mass being placeable there.
  for (prior in list(c(0.01, 0.01), c(0.01, 1), c(0.001, 0.001))) {
    for (n in c(20, 1000, 1e6, 1e9)) {
      for (cl in c(0.5, 0.95)) {
        lab <- sprintf("0/%g, prior (%g, %g), conf.level %g", n, prior[1], prior[2], cl)
        r <- expect_silent(within_time(singleCI(0, n, prior = prior, conf.level = cl), lab))
        out <- pbeta(r$upper, prior[1], prior[2] + n, lower.tail = FALSE)
        expect_equal(r$lower, 0, label = lab)
        expect_close(out, 1 - cl, 1e-12, lab)
      }
    }
  }
  # All successes under a 0.01 spike: the upper end is 1 and the lower one
  # would lie within 1e-32 of it, beyond double's resolution next to 1: the
  # result says so.
  expect_warning(singleCI(20, 20, prior = c(0.01, 0.01), conf.level = 0.5), "above the stated")
})

test_that("tails next to a 0.001 spike met within an ulp of 1 by a 1e9-trial arm", {
  # p1 = Beta(1e9 - 1 + 0.001, 1.001) (999999999/1e9), p2 = Beta(0.001,
  # 0.001) (0/0).  P(p1 - p2 >= -h) integrates over s = 1 - p1 the spike's
  # mass beyond s - h, which the range left out over the last ulp of
  # p2's argument (1.5e-8 at h = 1e-9).  Reference: R's integrate() in s
  # of dbeta(s) times pbeta(s + h) - pbeta(s - h) of the mirrored p2 (no
  # rounding of 1 - s), on 60 pieces; it agrees with the package's tails to
  # 1e-13 at h from 1e-6 to 0.9; tolerance 1e-12.
  pr <- c(0.001, 0.001); a1 <- 1e9 - 1 + pr[1]; b1 <- 1 + pr[2]
  ref <- function(h) {
    g <- function(s) dbeta(s, b1, a1) *
      (pbeta(s + h, pr[2], pr[1]) - ifelse(s > h, pbeta(pmax(s - h, 0), pr[2], pr[1]), 0))
    br <- sort(unique(c(0, if (h < 6e-8) h, seq(1e-9, 6e-8, length.out = 60))))
    sum(sapply(seq_len(length(br) - 1), function(i)
      integrate(g, br[i], br[i + 1], rel.tol = 1e-13, abs.tol = 0, subdivisions = 2000)$value))
  }
  for (h in c(1e-10, 1e-9, 1e-6, 0.3)) {
    lab <- sprintf("999999999/1e9 vs 0/0, h = %g", h)
    t2 <- within_time(pdiff(999999999, 1e9, 0, 0, delta = -h, prior = pr) -
                      pdiff(999999999, 1e9, 0, 0, delta = h, prior = pr), lab)
    expect_close(t2, ref(h), 1e-12, lab)
  }
})
