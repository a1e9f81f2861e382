# Plain-R ways to do Tarvolen's jobs without the package, for the benchmark
# harness to time against it.  These are the straightforward versions a user
# would write (default-ish tolerances, no special care for concentrated
# posteriors); the high-accuracy references live in
# tests/testthat/helper-reference.R.  The harness sources that file before
# this one, and peer_pdiff_closed() reuses ref_tail_closed() from it.
#
# Uniform Beta(1, 1) prior throughout: posterior Beta(s + 1, n - s + 1).

# P(p1 - p2 >= delta) = int dbeta(t; a1, b1) * pbeta(t - delta; a2, b2) dt,
# split at the kink of the pbeta factor and at the mode of the density.
peer_pdiff_integrate <- function(s1, n1, s2, n2, delta) {
  if (delta >= 1) return(0)
  if (delta <= -1) return(1)
  a1 <- s1 + 1; b1 <- n1 - s1 + 1
  a2 <- s2 + 1; b2 <- n2 - s2 + 1
  f <- function(t) dbeta(t, a1, b1) * pbeta(t - delta, a2, b2)
  kink <- if (delta > 0) delta else 1 + delta
  mode <- if (a1 + b1 > 2) (a1 - 1) / (a1 + b1 - 2) else 0.5
  br <- sort(unique(c(0, kink, mode, 1)))
  total <- 0
  for (j in seq_len(length(br) - 1)) {
    total <- total + integrate(f, br[j], br[j + 1], rel.tol = 1e-10)$value
  }
  total
}

# Interval for p1 - p2 by uniroot() on peer_pdiff_integrate(): lower end d with
# P(p1 - p2 >= d) = 1 - tailProb, upper end with P = tailProb.
peer_pdiffCI_uniroot <- function(s1, n1, s2, n2, tailProb) {
  end_at <- function(target) {
    uniroot(function(d) peer_pdiff_integrate(s1, n1, s2, n2, d) - target,
            c(-1, 1), tol = 1e-10)$root
  }
  c(lower = end_at(1 - tailProb), upper = end_at(tailProb))
}

# Monte Carlo estimate of P(p1 - p2 >= delta) and its standard error.
peer_pdiff_mc <- function(s1, n1, s2, n2, delta, draws = 1e6) {
  d <- rbeta(draws, s1 + 1, n1 - s1 + 1) - rbeta(draws, s2 + 1, n2 - s2 + 1)
  est <- mean(d >= delta)
  c(estimate = est, se = sqrt(est * (1 - est) / draws))
}

# P(p1 > p2) (delta = 0) by the closed-form finite sum; needs
# tests/testthat/helper-reference.R sourced first (the harness does this).
peer_pdiff_closed <- function(s1, n1, s2, n2) {
  ref_tail_closed(s1, n1, s2, n2)
}

# Equal-tailed interval for one proportion: alphaLevel is the total
# two-sided level, alphaLevel / 2 in each tail.
peer_singleCI_qbeta <- function(succ, trials, alphaLevel) {
  a <- succ + 1; b <- trials - succ + 1
  c(lower = qbeta(alphaLevel / 2, a, b), upper = qbeta(1 - alphaLevel / 2, a, b))
}

# P(-h <= p1 - p2 < h) by two calls of peer_pdiff_integrate().
peer_band_integrate <- function(s1, n1, s2, n2, h) {
  peer_pdiff_integrate(s1, n1, s2, n2, -h) - peer_pdiff_integrate(s1, n1, s2, n2, h)
}

# Monte Carlo versions of the interval and the band, from the same draws as
# peer_pdiff_mc(): the interval's ends are the tailProb and 1 - tailProb
# quantiles of the sampled differences.
peer_pdiffCI_mc <- function(s1, n1, s2, n2, tailProb, draws = 1e6) {
  d <- rbeta(draws, s1 + 1, n1 - s1 + 1) - rbeta(draws, s2 + 1, n2 - s2 + 1)
  unname(quantile(d, c(tailProb, 1 - tailProb), names = FALSE))
}

peer_band_mc <- function(s1, n1, s2, n2, h, draws = 1e6) {
  d <- rbeta(draws, s1 + 1, n1 - s1 + 1) - rbeta(draws, s2 + 1, n2 - s2 + 1)
  est <- mean(d >= -h & d < h)
  c(estimate = est, se = sqrt(est * (1 - est) / draws))
}

# The package's centred interval for one proportion, [p - h, p + h] clipped to
# [0, 1] around the sample proportion p, with h found by uniroot() so that
# pbeta() gives it a mass of 1 - alphaLevel.
peer_singleCI_uniroot <- function(succ, trials, alphaLevel) {
  a <- succ + 1; b <- trials - succ + 1
  p <- succ / trials
  mass <- function(h) {
    pbeta(min(1, p + h), a, b) - pbeta(max(0, p - h), a, b) - (1 - alphaLevel)
  }
  h <- uniroot(mass, c(0, 1), tol = 1e-12)$root
  c(lower = max(0, p - h), upper = min(1, p + h))
}
