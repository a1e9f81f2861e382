# Independent reference values for the test suite.
#
# Everything here is plain base R + stats and shares no code with the
# package's C++ core, so agreement between the two is a real check.  All
# quantities are for binomial data under a uniform Beta(1, 1) prior, so the
# posterior of a proportion with `s` successes out of `n` trials is
# Beta(s + 1, n - s + 1).
#
# Accuracy checked when this file was written (R 4.2): ref_tail() and
# ref_tail_closed() agree at delta = 0 within 2.3e-14 absolute over 761 cases
# with 1 to 1e6 trials per arm (including 0 and all successes); at delta != 0
# the two quadrature forms below agree within ~1e-14 wherever both are sound.

# Posterior shapes for s successes out of n trials.
ref_shapes <- function(s, n) c(s + 1, n - s + 1)

# P(p1 > p2) exactly (up to rounding) for integer shapes.
#
# With a_k = s_k + 1 and b_k = n_k - s_k + 1, the classical closed form is
#   P(p1 > p2) = sum_{i=0}^{a1-1} B(a2 + i, b1 + b2) /
#                ((b1 + i) B(1 + i, b1) B(a2, b2)).
# Evaluating each term from lbeta() loses about 1e-10 relative at 1e6
# trials: lbeta() of shapes near 5e5 is about -7e5, so its rounding error is
# ~1e-10 before the four lbeta()s cancel to a value of order 1.  To reach
# ~1e-14 we use the equivalent finite sum obtained by writing P(Beta(a1, b1)
# > t) as a binomial tail in n1 + 1 trials and averaging over t ~ Beta(a2, b2):
#   P(p1 > p2) = P(Y <= a1 - 1),  Y ~ BetaBinomial(N = n1 + 1, a2, b2),
# with weights w_i proportional to choose(N, i) B(i + a2, N - i + b2).
# Consecutive ratios are rational in integers,
#   w_{i+1} / w_i = (N - i)(i + a2) / ((i + 1)(N - i - 1 + b2)),
# and all products stay below 2^53, so log(ratio) = log1p(exact numerator /
# exact denominator) has just two roundings.  Log-weights are cumulated
# outward from the mode (so the error grows only with distance from the
# peak, where weights are still non-negligible), and P = S_low / (S_low +
# S_high) needs no normalising constant at all.  The weights are
# log-concave (a2, b2 >= 1), so a window of the mode +/- 60 sd (+ 10) loses
# less than exp(-50) of mass.  We run the sum over the sample with fewer
# trials, using P(p1 > p2) = 1 - P(p2 > p1), which is the shorter sum.
ref_tail_closed <- function(s1, n1, s2, n2) {
  if (n2 < n1) return(1 - ref_tail_closed(s2, n2, s1, n1))
  a1 <- s1 + 1; b1 <- n1 - s1 + 1
  a2 <- s2 + 1; b2 <- n2 - s2 + 1
  N <- n1 + 1                               # Y takes the values 0..N
  mu <- N * a2 / (a2 + b2)
  sdY <- sqrt(N * a2 * b2 * (a2 + b2 + N) / ((a2 + b2)^2 * (a2 + b2 + 1)))
  lo <- max(0, floor(mu - 60 * sdY - 10))
  hi <- min(N, ceiling(mu + 60 * sdY + 10))
  i <- lo:hi
  ii <- i[-length(i)]                       # ratios w_{i+1} / w_i, i in lo..hi-1
  den <- (ii + 1) * (N - ii - 1 + b2)
  r <- log1p(((N - ii) * (ii + a2) - den) / den)
  m <- lo + sum(r > 0)                      # mode (ratios decrease: log-concave)
  k <- m - lo + 1                           # position of the mode in i
  lw <- numeric(length(i))
  if (m < hi) lw[(k + 1):length(i)] <- cumsum(r[k:length(r)])
  if (m > lo) lw[(k - 1):1] <- -cumsum(r[(k - 1):1])
  w <- exp(lw)
  low <- sum(w[i <= a1 - 1])
  high <- sum(w[i > a1 - 1])
  low / (low + high)
}

# Integral over [lo, hi] of dbeta(x, a, b) * g(x), where the density is the
# narrower of the two posteriors.  Break points: the mode, the kinks of g, and
# a grid in units of the density's sd (1 sd wide in the core, wider in the
# tails), so every piece is smooth and Gauss-Kronrod converges fast even at
# 1e6 trials.  Outside mean +/- 40 sd the density carries less than about
# exp(-40) (the worst case is the exponential-like Beta(1, b)), so the range
# is cut there.  rel.tol = 1e-12 per piece is far above the 50 * eps floor
# that integrate() accepts; abs.tol = 1e-18 only lets negligible tail pieces
# stop early.
ref_integrate_pieces <- function(a, b, g, kinks) {
  mu <- a / (a + b)
  sdx <- sqrt(a * b / ((a + b)^2 * (a + b + 1)))
  lo <- max(0, mu - 40 * sdx)
  hi <- min(1, mu + 40 * sdx)
  z <- c(-40, -30, -20, -14, -10, -8:8, 10, 14, 20, 30, 40)
  mode <- if (a + b > 2) (a - 1) / (a + b - 2) else numeric(0)
  br <- c(lo, hi, mode, kinks, mu + z * sdx)
  br <- sort(unique(br[br >= lo & br <= hi]))
  f <- function(x) dbeta(x, a, b) * g(x)
  total <- 0
  for (j in seq_len(length(br) - 1)) {
    total <- total + integrate(f, br[j], br[j + 1],
                               rel.tol = 1e-12, abs.tol = 1e-18,
                               subdivisions = 1000L)$value
  }
  total
}

# P(p1 - p2 >= delta) by one-dimensional quadrature, in one of two forms:
#   int dbeta(t; a1, b1) * P(p2 <= t - delta) dt      (density of p1), or
#   int dbeta(u; a2, b2) * P(p1 >= u + delta) du      (density of p2).
# We integrate against the posterior with the smaller sd, so the other factor
# (a cdf) varies on a scale no finer than the break grid.  pbeta() returns 0
# below 0 and 1 above 1, which gives kinks at t = delta and t = 1 + delta
# (resp. u = -delta, u = 1 - delta); those are break points.
# Doubles are dense near 0 but spaced 1.1e-16 just below 1, and a posterior
# such as Beta(1e6 + 1, 1) has sd 1e-6: rounding t alone changes t^1e6 by
# ~1e-10 relative.  So everything is evaluated in the frame where each
# posterior lies in the lower half:
# - if the narrow one has mean above 1/2 we reflect the whole problem,
#   p1 - p2 >= delta  <=>  (1 - p2) - (1 - p1) >= delta, 1 - p ~ Beta(b, a);
# - if the other one (inside pbeta) has mean above 1/2 we evaluate its cdf
#   through 1 - p as well, with argument (1 + delta) - t or (1 - delta) - u;
#   1 +/- delta is exact when |delta| >= 1/2, which is where such a posterior
#   meets a low narrow one, so the small argument keeps full relative accuracy.
# Without these two steps integrate() loses ~4e-11 or stops with "roundoff
# error" for pinned cases such as 0/1e6 against 1e6/1e6.
ref_tail <- function(s1, n1, s2, n2, delta) {
  if (delta >= 1) return(0)
  if (delta <= -1) return(1)
  sh1 <- ref_shapes(s1, n1); sh2 <- ref_shapes(s2, n2)
  var_beta <- function(sh) prod(sh) / (sum(sh)^2 * (sum(sh) + 1))
  use_first <- var_beta(sh1) <= var_beta(sh2)
  narrow <- if (use_first) sh1 else sh2
  if (narrow[1] > narrow[2]) {            # mean of the narrow one above 1/2
    tmp <- rev(sh1); sh1 <- rev(sh2); sh2 <- tmp
    use_first <- !use_first               # the narrow one changed role
  }
  if (use_first) {                        # density of p1, cdf of p2
    g <- if (sh2[1] <= sh2[2]) {
      function(t) pbeta(t - delta, sh2[1], sh2[2])
    } else {
      function(t) pbeta((1 + delta) - t, sh2[2], sh2[1], lower.tail = FALSE)
    }
    p <- ref_integrate_pieces(sh1[1], sh1[2], g, kinks = c(delta, 1 + delta))
  } else {                                # density of p2, upper tail of p1
    g <- if (sh1[1] <= sh1[2]) {
      function(u) pbeta(u + delta, sh1[1], sh1[2], lower.tail = FALSE)
    } else {
      function(u) pbeta((1 - delta) - u, sh1[2], sh1[1])
    }
    p <- ref_integrate_pieces(sh2[1], sh2[2], g, kinks = c(-delta, 1 - delta))
  }
  min(1, max(0, p))
}

# Interval for p1 - p2: lower end d with P(p1 - p2 >= d) = 1 - tailProb,
# upper end d with P(p1 - p2 >= d) = tailProb.  ref_tail() is decreasing in d
# from 1 at d = -1 to 0 at d = 1, so the bracket [-1, 1] always holds the
# root.  tol = 1e-13 on d is below the ~1e-14 error of ref_tail() divided by
# the slope (the density of p1 - p2, at least ~1 at the quantiles here).
ref_diff_ci <- function(s1, n1, s2, n2, tailProb) {
  end_at <- function(target) {
    uniroot(function(d) ref_tail(s1, n1, s2, n2, d) - target,
            c(-1, 1), f.lower = 1 - target, f.upper = -target,
            tol = 1e-13, maxiter = 1000)$root
  }
  # Unnamed c(lower, upper), so expect_equal() compares values only.
  c(end_at(1 - tailProb), end_at(tailProb))
}

# P(-h <= p1 - p2 < h).
ref_band <- function(s1, n1, s2, n2, h) {
  ref_tail(s1, n1, s2, n2, -h) - ref_tail(s1, n1, s2, n2, h)
}

# Posterior mass of one proportion in [lower, upper].
ref_single_mass <- function(lower, upper, succ, trials) {
  unname(pbeta(upper, succ + 1, trials - succ + 1) -
         pbeta(lower, succ + 1, trials - succ + 1))
}
