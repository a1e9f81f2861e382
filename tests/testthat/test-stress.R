# The stress table (helper-stress.R): every exported function over priors
# from 0.001 to 1e6, counts from 0/0 to 1e9 trials, both scales, shifts at
# the ends of the support and up to 10,000 arms, each call under a time
# limit so that a hang fails with the call's name.
#
# Each case is checked against invariants that hold exactly in exact
# arithmetic, so the tolerances only allow for the stated accuracy of the
# engines, about 1e-12 absolute in every probability:
# - one probability against an exact value: 1e-12 (`tol1`);
# - a relation between two computed probabilities: 2e-12 (`tol2`), the sum
#   of their errors;
# - an interval end d against the tail it inverts: the target must lie
#   between the tails at the doubles 4 ulps either side of d, widened by
#   tol2 (the end's and the tail's error).  Where the tail is steep, one ulp
#   of d moves it by more than 1e-12, and the nearest double is the best an
#   end can do; where it is flat, any d meeting the target is right.
# Failures are collected per block and reported together, each with its
# case.  The table's calls also run under bench/stress.R, which times them.

tol1 <- 1e-12
tol2 <- 2e-12

# Minutes of computing: in the test command and the sanitizer stage (which
# set NOT_CRAN), not in R CMD check.
skip_on_cran()

stress_watchdog_start()

# A collector of failed checks: one expectation per block, listing the
# first failures with their cases.
collector <- function(what) {
  e <- new.env()
  e$what <- what
  e$fails <- character()
  e$checks <- 0L
  e$noted <- 0L
  e$start <- proc.time()[["elapsed"]]
  e
}

# A call of the table under the time limit, with the engines' notes that a
# value may miss the stated accuracy counted instead of shown: where no
# double meets it (a posterior pinned within an ulp of 0 or 1, a tail that
# jumps across its target between two adjacent doubles) the engines say so,
# and the table checks each such value itself (an end against the tails of
# the doubles about it).  Any other warning is shown as before.
noted_call <- function(col, name, expr) {
  withCallingHandlers(stress_call(name, expr), warning = function(w) {
    if (grepl("above the stated accuracy", conditionMessage(w), fixed = TRUE)) {
      col$noted <- col$noted + 1L
      invokeRestart("muffleWarning")
    }
  })
}
check <- function(col, ok, msg) {
  col$checks <- col$checks + 1L
  if (!isTRUE(ok)) col$fails <- c(col$fails, msg)
  invisible(isTRUE(ok))
}
report <- function(col) {
  n <- length(col$fails)
  if (nzchar(Sys.getenv("TARVOLEN_STRESS_VERBOSE"))) {
    cat(sprintf("stress: %s: %d checks, %d failed, %d calls noted as inexact, %.1f s\n",
                col$what, col$checks, n, col$noted, proc.time()[["elapsed"]] - col$start),
        file = stderr())
  }
  expect(n == 0L, sprintf("%d of %d checks of %s failed; the first %d:\n%s", n, col$checks,
                          col$what, min(n, 30L), paste(utils::head(col$fails, 30L),
                                                       collapse = "\n")))
}

# Runs a call of the table under the time limit: its value, or NULL with
# the failure recorded.
guarded <- function(col, name, expr) {
  res <- noted_call(col, name, expr)
  problem <- stress_problem(name, res)
  col$checks <- col$checks + 1L
  if (!is.null(problem)) {
    col$fails <- c(col$fails, problem)
    return(NULL)
  }
  res$value
}

# The same call with threads = 3 must give identical bits.
same_bits <- function(col, name, value, expr) {
  v3 <- guarded(col, paste(name, "(threads = 3)"), expr)
  if (!is.null(v3)) check(col, identical(value, v3), paste(name, ": threads = 3 gives other bits"))
}

# The spacing of doubles at x.
ulp <- function(x) {
  ax <- abs(x)
  ifelse(!is.finite(ax), 0, ifelse(ax < 2^-1021, 2^-1074, 2^(floor(log2(pmax(ax, 2^-1021))) - 52)))
}

fmt <- function(x) paste(format(x, digits = 17), collapse = ", ")

is_prob <- function(p) is.numeric(p) && !anyNA(p) && all(p >= 0 & p <= 1)

# The points 4 ulps either side of the interval ends d, kept inside the
# support [lo, hi]; ends below 1e-300 are taken at the support's end
# (doubles there are too fine for a tail to tell apart).
around <- function(d, lo, hi) {
  down <- ifelse(d == Inf, .Machine$double.xmax, d - 4 * ulp(d))
  down <- ifelse(d - lo < 1e-300, lo, pmax(lo, down))
  up <- ifelse(d == Inf, Inf, pmin(hi, d + 4 * ulp(d)))
  list(down = down, up = up)
}

tc <- stress_two_sample_cases()
case_tag <- function(x) sprintf("%s, prior %s", x$label, x$prior)

test_that("pdiff on the absolute scale: a probability, monotone in the shift, symmetric", {
  col <- collector("pdiff (absolute)")
  D <- stress_delta_abs
  for (r in seq_len(nrow(tc))) {
    x <- tc[r, ]
    pr <- stress_priors[[x$prior]]
    name <- paste("pdiff abs", case_tag(x))
    p <- guarded(col, name, pdiff(x$s1, x$n1, x$s2, x$n2, delta = D, prior = pr))
    if (is.null(p)) next
    if (!check(col, is_prob(p) && length(p) == length(D), sprintf("%s: not probabilities: %s", name, fmt(p)))) next
    check(col, all(diff(p) <= tol2), sprintf("%s: increases in delta: %s", name, fmt(p)))
    # P(p1 - p2 >= -1) = 1 and P(p1 - p2 >= 1) = 0.
    check(col, abs(p[1] - 1) <= tol1 && p[length(p)] <= tol1,
          sprintf("%s: at delta = -1 and 1: %s", name, fmt(p[c(1, length(p))])))
    # Equal posteriors: P(p1 >= p2) = 1/2.
    if (x$s1 == x$s2 && x$n1 == x$n2) {
      check(col, abs(p[D == 0] - 0.5) <= tol1, sprintf("%s: equal arms give %s", name, fmt(p[D == 0])))
    }
    # P(p1 - p2 >= d) + P(p2 - p1 >= -d) = 1.
    q <- guarded(col, paste(name, "(swapped)"),
                 pdiff(x$s2, x$n2, x$s1, x$n1, delta = -D, prior = pr))
    if (!is.null(q)) {
      check(col, max(abs(p + q - 1)) <= tol2,
            sprintf("%s: P + P(swapped) - 1 up to %.3g", name, max(abs(p + q - 1))))
    }
    same_bits(col, name, p, pdiff(x$s1, x$n1, x$s2, x$n2, delta = D, prior = pr, threads = 3))
  }
  report(col)
})

test_that("pdiff on the relative scale: a probability, monotone, symmetric, P(p1 >= p2) as on the absolute scale", {
  col <- collector("pdiff (relative)")
  D <- stress_delta_rel
  # 1 + delta is a power of 2 (or 0), so the swapped shift is exact.
  Dswap <- 1 / (1 + D) - 1
  for (r in seq_len(nrow(tc))) {
    x <- tc[r, ]
    pr <- stress_priors[[x$prior]]
    name <- paste("pdiff rel", case_tag(x))
    p <- guarded(col, name, pdiff(x$s1, x$n1, x$s2, x$n2, delta = D, prior = pr, scale = "relative"))
    if (is.null(p)) next
    if (!check(col, is_prob(p) && length(p) == length(D), sprintf("%s: not probabilities: %s", name, fmt(p)))) next
    check(col, all(diff(p) <= tol2), sprintf("%s: increases in delta: %s", name, fmt(p)))
    check(col, abs(p[1] - 1) <= tol1, sprintf("%s: at delta = -1: %s", name, fmt(p[1])))
    a0 <- guarded(col, paste(name, "(absolute, delta 0)"),
                  pdiff(x$s1, x$n1, x$s2, x$n2, delta = 0, prior = pr))
    if (!is.null(a0)) {
      check(col, abs(p[D == 0] - a0) <= tol2,
            sprintf("%s: P(p1 >= p2) is %s here, %s on the absolute scale", name, fmt(p[D == 0]), fmt(a0)))
    }
    # P(p1 / p2 >= 1 + d) + P(p2 / p1 >= 1 / (1 + d)) = 1.
    q <- guarded(col, paste(name, "(swapped)"),
                 pdiff(x$s2, x$n2, x$s1, x$n1, delta = Dswap, prior = pr, scale = "relative"))
    if (!is.null(q)) {
      check(col, max(abs(p + q - 1)) <= tol2,
            sprintf("%s: P + P(swapped) - 1 up to %.3g", name, max(abs(p + q - 1))))
    }
    same_bits(col, name, p, pdiff(x$s1, x$n1, x$s2, x$n2, delta = D, prior = pr,
                                      scale = "relative", threads = 3))
  }
  report(col)
})

# The checks of one pdiffCI result: ends ordered, inside the support, nested
# over the tail probabilities, and each where pdiff reaches its target.
check_ci <- function(col, name, ci, x, pr, scale) {
  tails <- stress_tails
  lo <- ci$lower
  up <- ci$upper
  hi_end <- if (scale == "absolute") 1 else Inf
  if (!check(col, is.numeric(lo) && is.numeric(up) && !anyNA(lo) && !anyNA(up) &&
                  length(lo) == length(tails),
             sprintf("%s: ends %s / %s", name, fmt(lo), fmt(up)))) return()
  # Ordered and nested over the tail probabilities.  At tailProb = 0.5 both
  # ends have the same target, and lower may exceed upper by what the tails'
  # accuracy allows: the checks of the tails at the ends below hold them
  # together.
  half <- tails == 0.5
  check(col, all(-1 <= lo & up <= hi_end) && all(lo[!half] <= up[!half]),
        sprintf("%s: ends out of order or support: %s / %s", name, fmt(lo), fmt(up)))
  o <- order(tails)  # 1e-6, 0.025, 0.5
  # Compared pairwise rather than by diff(): infinite ends (a relative
  # lift's upper end next to a spike at 0) give Inf - Inf = NaN.
  k <- length(o)
  check(col, all(lo[o][-1] >= lo[o][-k]) && all(up[o][-1] <= up[o][-k]),
        sprintf("%s: intervals not nested over tailProb: %s / %s", name, fmt(lo), fmt(up)))
  ends <- c(lo, up)
  target <- c(1 - tails, tails)
  nb <- around(ends, -1, hi_end)
  P <- guarded(col, paste(name, "(pdiff at the ends)"),
               pdiff(x$s1, x$n1, x$s2, x$n2, delta = c(nb$down, nb$up), prior = pr, scale = scale))
  if (is.null(P)) return()
  k <- length(ends)
  Pdown <- P[seq_len(k)]
  Pup <- P[k + seq_len(k)]
  bad <- !(target >= Pup - tol2 & target <= Pdown + tol2)
  check(col, !any(bad), sprintf(
    "%s: end %s (target tail %s) has tails %s / %s about it", name, fmt(ends[bad][1]),
    fmt(target[bad][1]), fmt(Pdown[bad][1]), fmt(Pup[bad][1])))
}

test_that("pdiffCI on both scales: ordered, nested ends where pdiff reaches 1 - tailProb and tailProb", {
  for (scale in c("absolute", "relative")) {
    col <- collector(sprintf("pdiffCI (%s)", scale))
    for (r in seq_len(nrow(tc))) {
      x <- tc[r, ]
      pr <- stress_priors[[x$prior]]
      name <- sprintf("pdiffCI %s %s", substr(scale, 1, 3), case_tag(x))
      ci <- guarded(col, name, pdiffCI(x$s1, x$n1, x$s2, x$n2, tailProb = stress_tails,
                                       prior = pr, scale = scale))
      if (is.null(ci)) next
      check_ci(col, name, ci, x, pr, scale)
      # The thread count at every other case: the intervals are the table's
      # costliest calls.
      if (r %% 2 == 1) same_bits(col, name, ci, pdiffCI(x$s1, x$n1, x$s2, x$n2, tailProb = stress_tails,
                                           prior = pr, scale = scale, threads = 3))
    }
    report(col)
  }
})

test_that("pdiffInRegion: 0 at h = 0, 1 at h = 1, monotone, the difference of two tails", {
  col <- collector("pdiffInRegion")
  H <- stress_half_widths
  for (r in seq_len(nrow(tc))) {
    x <- tc[r, ]
    pr <- stress_priors[[x$prior]]
    name <- paste("pdiffInRegion", case_tag(x))
    b <- guarded(col, name, pdiffInRegion(x$s1, x$n1, x$s2, x$n2, halfWidth = H, prior = pr))
    if (is.null(b)) next
    if (!check(col, is_prob(b) && length(b) == length(H), sprintf("%s: not probabilities: %s", name, fmt(b)))) next
    check(col, b[1] == 0 && abs(b[H == 1] - 1) <= tol1,
          sprintf("%s: at h = 0 and 1: %s", name, fmt(b[c(1, which(H == 1))])))
    check(col, all(diff(b) >= -tol2), sprintf("%s: decreases in h: %s", name, fmt(b)))
    # P(-h <= D < h) = P(D >= -h) - P(D >= h): the band and two tails.
    t <- guarded(col, paste(name, "(tails)"),
                 pdiff(x$s1, x$n1, x$s2, x$n2, delta = c(-H, H), prior = pr))
    if (!is.null(t)) {
      d <- b - (t[seq_along(H)] - t[length(H) + seq_along(H)])
      check(col, max(abs(d)) <= 3 * tol1,
            sprintf("%s: band - (two tails) up to %.3g", name, max(abs(d))))
    }
    same_bits(col, name, b, pdiffInRegion(x$s1, x$n1, x$s2, x$n2, halfWidth = H,
                                              prior = pr, threads = 3))
  }
  report(col)
})

test_that("expectedLoss and two-arm probBest agree with each other and with pdiff", {
  col <- collector("expectedLoss and probBest (two arms)")
  for (r in seq_len(nrow(tc))) {
    x <- tc[r, ]
    pr <- stress_priors[[x$prior]]
    tag <- case_tag(x)
    a <- pr[1] + c(x$s1, x$s2)
    b <- pr[2] + c(x$n1 - x$s1, x$n2 - x$s2)
    m <- a / (a + b)
    name <- paste("expectedLoss", tag)
    l <- guarded(col, name, expectedLoss(c(x$s1, x$s2), c(x$n1, x$n2), c(x$s2, x$s1),
                                         c(x$n2, x$n1), prior = pr))
    ok <- !is.null(l) && check(col, is_prob(unclass(l)) && length(l) == 2,
                               sprintf("%s: not losses in [0, 1]: %s", name, fmt(unclass(l))))
    l <- unclass(l)
    # E[max(p2 - p1, 0)] - E[max(p1 - p2, 0)] = E[p2 - p1].
    if (ok) {
      check(col, abs((l[1] - l[2]) - (m[2] - m[1])) <= tol2,
            sprintf("%s: loss(1) - loss(2) = %s, E[p2 - p1] = %s", name, fmt(l[1] - l[2]),
                    fmt(m[2] - m[1])))
      same_bits(col, name, l, unclass(expectedLoss(c(x$s1, x$s2), c(x$n1, x$n2), c(x$s2, x$s1),
                                                       c(x$n2, x$n1), prior = pr, threads = 3)))
    }
    name <- paste("probBest", tag)
    pb <- guarded(col, name, probBest(c(x$s1, x$s2), c(x$n1, x$n2), prior = pr))
    if (is.null(pb)) next
    if (!check(col, is_prob(pb$probBest) && abs(sum(pb$probBest) - 1) <= tol1,
               sprintf("%s: probBest %s", name, fmt(pb$probBest)))) next
    p0 <- guarded(col, paste(name, "(pdiff at 0)"), pdiff(x$s1, x$n1, x$s2, x$n2, prior = pr))
    if (!is.null(p0)) {
      check(col, abs(pb$probBest[1] - p0) <= tol2,
            sprintf("%s: probBest %s, pdiff at 0 %s", name, fmt(pb$probBest[1]), fmt(p0)))
    }
    if (x$s1 == x$s2 && x$n1 == x$n2) {
      check(col, all(abs(pb$probBest - 0.5) <= tol1), sprintf("%s: equal arms give %s", name, fmt(pb$probBest)))
    }
    if (ok) {
      check(col, max(abs(pb$expectedLoss - l)) <= tol2,
            sprintf("%s: losses %s, expectedLoss %s", name, fmt(pb$expectedLoss), fmt(l)))
    }
    same_bits(col, name, pb, probBest(c(x$s1, x$s2), c(x$n1, x$n2), prior = pr, threads = 3))
  }
  report(col)
})

test_that("singleCI: equal tails, the highest density and the centred mass by pbeta", {
  col <- collector("singleCI")
  sc <- stress_single_cases()
  al <- stress_alphas
  for (r in seq_len(nrow(sc))) {
    x <- sc[r, ]
    pr <- stress_priors[[x$prior]]
    a <- pr[1] + x$succ
    # The failures first: 0.001 + 1e9 - 1e9 is 0.00099992752 in double.
    b <- pr[2] + (x$trials - x$succ)
    name <- sprintf("singleCI %s %s, prior %s", x$type, x$label, x$prior)
    res <- noted_call(col, name, singleCI(x$succ, x$trials, alphaLevel = al, prior = pr,
                                          type = x$type))
    if (x$type == "hpd" && a < 1 && b < 1) {
      # A U-shaped posterior has no highest-density interval (its region is
      # two pieces): an input error, or no ends.
      ok <- (res$status == "error" && inherits(res$condition, "tarvolen_input_error")) ||
        (res$status == "ok" && all(is.na(res$value$lower)))
      check(col, ok, sprintf("%s: U-shaped posterior: %s", name,
                             if (res$status == "ok") "an interval" else
                               paste(res$status, if (!is.null(res$condition)) conditionMessage(res$condition))))
      next
    }
    problem <- stress_problem(name, res)
    if (!check(col, is.null(problem), problem)) next
    ci <- res$value
    lo <- ci$lower
    up <- ci$upper
    if (!check(col, is.numeric(lo) && !anyNA(lo) && !anyNA(up) && all(0 <= lo & lo <= up & up <= 1),
               sprintf("%s: ends %s / %s", name, fmt(lo), fmt(up)))) next
    nl <- around(lo, 0, 1)
    nu <- around(up, 0, 1)
    below <- function(p) pbeta(p, a, b)
    above <- function(p) pbeta(p, a, b, lower.tail = FALSE)
    if (x$type == "central") {
      ok <- al / 2 >= below(nl$down) - tol2 & al / 2 <= below(nl$up) + tol2 &
        al / 2 >= above(nu$up) - tol2 & al / 2 <= above(nu$down) + tol2
      check(col, all(ok), sprintf("%s: tails %s / %s for %s", name, fmt(below(lo)), fmt(above(up)), fmt(al / 2)))
    } else {
      # The mass outside, from the widest to the narrowest interval over the
      # neighbouring doubles.
      outside <- function(l, u) below(l) + above(u)
      ok <- al >= outside(nl$down, nu$up) - tol2 & al <= outside(nl$up, nu$down) + tol2
      check(col, all(ok), sprintf("%s: mass outside %s for %s", name, fmt(outside(lo, up)), fmt(al)))
      if (x$type == "hpd") {
        # Equal densities at interior ends, up to 1e-6 in the log density
        # plus what 4 ulps of an end, or 2e-12 of mass at it, change it by.
        # An end at 0 or 1 only where the density's peak is there (a shape of
        # at most 1), or where the density an ulp inside is still above that
        # at the other end: the true end is then within that ulp.
        ld <- function(p) dbeta(p, a, b, log = TRUE)
        slope <- function(p) abs((a - 1) / p - (b - 1) / (1 - p))
        shift <- function(p) slope(p) * (4 * ulp(p) + tol2 / pmax(dbeta(p, a, b), 1e-300))
        inner <- lo > 0 & up < 1
        gap <- abs(ld(lo) - ld(up))
        check(col, all(!inner | gap <= 1e-6 + shift(lo) + shift(up)),
              sprintf("%s: log densities at the ends differ by %s", name, fmt(gap[inner])))
        edge_ok <- (lo > 0 | a <= 1 | ld(.Machine$double.xmin) >= ld(up) - 1e-6) &
          (up < 1 | b <= 1 | ld(1 - 2^-53) >= ld(lo) - 1e-6)
        check(col, all(edge_ok),
              sprintf("%s: an end at 0 or 1 where the density is not highest: %s / %s", name, fmt(lo), fmt(up)))
      } else {
        # Centred: both ends at the same distance from succ / trials where
        # neither is clipped.
        ph <- x$succ / x$trials
        inner <- lo > 0 & up < 1
        d <- abs((up - ph) - (ph - lo))
        check(col, all(!inner | d <= 8 * .Machine$double.eps),
              sprintf("%s: not centred on %s: %s / %s", name, fmt(ph), fmt(lo), fmt(up)))
      }
    }
    same_bits(col, name, ci, singleCI(x$succ, x$trials, alphaLevel = al, prior = pr,
                                          type = x$type, threads = 3))
  }
  report(col)
})

test_that("probBest for 2 to 10,000 arms: probabilities summing to 1, losses consistent", {
  col <- collector("probBest (K arms)")
  for (cs in stress_best_cases()) {
    pr <- stress_priors[[cs$prior]]
    a <- pr[1] + cs$succ
    b <- pr[2] + (cs$trials - cs$succ)
    K <- length(a)
    pb <- guarded(col, cs$name, probBest(cs$succ, cs$trials, prior = pr))
    if (is.null(pb)) next
    p <- pb$probBest
    l <- pb$expectedLoss
    if (!check(col, is_prob(p) && length(p) == K && is.numeric(l) && !anyNA(l),
               sprintf("%s: probBest not probabilities (range %s)", cs$name, fmt(range(p))))) next
    check(col, abs(sum(p) - 1) <= tol1, sprintf("%s: sum %s", cs$name, fmt(sum(p))))
    # expectedLoss[k] + mean[k] = E[max_j p_j], the same for every arm.
    em <- l + a / (a + b)
    check(col, all(l >= -tol1) && diff(range(em)) <= tol2,
          sprintf("%s: loss + mean ranges over %s", cs$name, fmt(range(em))))
    if (isTRUE(cs$equal)) {
      check(col, max(abs(p - 1 / K)) <= tol1, sprintf("%s: equal arms give %s", cs$name, fmt(range(p))))
    }
    same_bits(col, cs$name, pb, probBest(cs$succ, cs$trials, prior = pr, threads = 3))
  }
  report(col)
})

# ---- Independent references for a sample of the table ----------------------

test_that("P(p1 > p2) for integer shapes matches the exact finite sum", {
  # ref_tail_closed() (helper-reference.R) is exact to ~1e-14 for integer
  # shapes with up to 1e6 trials; a Beta(A, B) prior with whole A, B >= 1
  # maps to A - 1 extra successes in A + B - 2 extra trials.  Tolerance
  # 1e-12, the stated accuracy.
  col <- collector("the exact sums")
  for (pr in c("1", "20,180", "1e6")) {
    sh <- stress_priors[[pr]]
    sub <- tc[tc$prior == pr & tc$n1 <= 1e6 & tc$n2 <= 1e6, ]
    for (r in seq_len(nrow(sub))) {
      x <- sub[r, ]
      ref <- ref_tail_closed(x$s1 + sh[1] - 1, x$n1 + sum(sh) - 2, x$s2 + sh[1] - 1, x$n2 + sum(sh) - 2)
      name <- paste("P(p1 > p2)", case_tag(x))
      p <- guarded(col, name, c(pdiff(x$s1, x$n1, x$s2, x$n2, prior = sh),
                                pdiff(x$s1, x$n1, x$s2, x$n2, prior = sh, scale = "relative"),
                                probBest(c(x$s1, x$s2), c(x$n1, x$n2), prior = sh)$probBest[1]))
      if (!is.null(p)) {
        check(col, max(abs(p - ref)) <= tol1,
              sprintf("%s: pdiff abs, rel, probBest %s; exact %s", name, fmt(p), fmt(ref)))
      }
    }
  }
  # With a shift, against the piecewise quadrature of helper-reference.R
  # (~1e-14 where it applies: up to 1e6 trials, uniform prior).
  for (cs in list(c(3, 10, 6, 20, 0.1), c(0, 20, 1, 1000, -0.01), c(500, 1000, 30, 1000, 0.4),
                  c(1, 1e6, 0, 0, -0.5), c(1e6, 1e6, 999999, 1e6, 1e-7))) {
    name <- sprintf("pdiff(%s)", paste(cs, collapse = ", "))
    p <- guarded(col, name, pdiff(cs[1], cs[2], cs[3], cs[4], delta = cs[5], prior = c(1, 1)))
    if (!is.null(p)) {
      ref <- ref_tail(cs[1], cs[2], cs[3], cs[4], cs[5])
      check(col, abs(p - ref) <= tol1, sprintf("%s = %s, reference %s", name, fmt(p), fmt(ref)))
    }
  }
  report(col)
})

test_that("real shapes agree with a Monte Carlo of 1e6 draws within 5 standard errors", {
  # 5 standard errors, from the draws themselves: a false alarm has odds of
  # about 1 in 1.7 million per value.  The seed is fixed.
  col <- collector("the Monte Carlo references")
  n <- 1e6
  within <- function(name, got, draws) {
    se <- sd(draws) / sqrt(n)
    check(col, abs(got - mean(draws)) <= 5 * se + 1e-12,
          sprintf("%s = %s, Monte Carlo %s (se %.2g)", name, fmt(got), fmt(mean(draws)), se))
  }
  withr::local_seed(42)
  two <- list(list(c(3, 10, 5, 20), c(0.5, 0.5), 0), list(c(3, 10, 5, 20), c(0.5, 0.5), 0.1),
              list(c(0, 20, 1, 20), c(0.1, 0.1), -0.01), list(c(5, 20, 0, 0), c(0.01, 1), 0.01),
              list(c(30, 1000, 25, 1000), c(0.5, 0.5), -0.002),
              list(c(1, 1e6, 3, 1e6), c(0.1, 0.1), 0))
  for (cs in two) {
    k <- cs[[1]]
    pr <- cs[[2]]
    d <- cs[[3]]
    p1 <- rbeta(n, pr[1] + k[1], pr[2] + k[2] - k[1])
    p2 <- rbeta(n, pr[1] + k[3], pr[2] + k[4] - k[3])
    tag <- sprintf("(%s), prior %s, delta %s", paste(k, collapse = ", "), fmt(pr), d)
    got <- guarded(col, paste("pdiff abs", tag),
                   pdiff(k[1], k[2], k[3], k[4], delta = d, prior = pr))
    if (!is.null(got)) within(paste("pdiff abs", tag), got, p1 - p2 >= d)
    got <- guarded(col, paste("pdiff rel", tag),
                   pdiff(k[1], k[2], k[3], k[4], delta = 10 * d, prior = pr, scale = "relative"))
    if (!is.null(got)) within(paste("pdiff rel (10 delta)", tag), got, p1 >= (1 + 10 * d) * p2)
    got <- guarded(col, paste("pdiffInRegion", tag),
                   pdiffInRegion(k[1], k[2], k[3], k[4], halfWidth = abs(d) + 0.01, prior = pr))
    if (!is.null(got)) within(paste("pdiffInRegion", tag), got, abs(p1 - p2) < abs(d) + 0.01)
    got <- guarded(col, paste("expectedLoss", tag),
                   expectedLoss(k[1], k[2], k[3], k[4], prior = pr))
    if (!is.null(got)) within(paste("expectedLoss", tag), unclass(got), pmax(p2 - p1, 0))
  }
  # Three arms, one without data, under Beta(0.1, 0.1).
  s <- c(1, 3, 0)
  t <- c(20, 20, 0)
  draws <- sapply(1:3, function(k) rbeta(n, 0.1 + s[k], 0.1 + t[k] - s[k]))
  pb <- guarded(col, "probBest 1/20, 3/20, 0/0, prior 0.1", probBest(s, t, prior = c(0.1, 0.1)))
  if (!is.null(pb)) {
    best <- max.col(draws, ties.method = "first")
    top <- pmax(draws[, 1], draws[, 2], draws[, 3])
    for (k in 1:3) {
      within(sprintf("probBest arm %d", k), pb$probBest[k], best == k)
      within(sprintf("expectedLoss arm %d", k), pb$expectedLoss[k], top - draws[, k])
    }
  }
  report(col)
})

# ---- Input outside the supported range ---------------------------------------

test_that("prior shapes outside [0.001, 1e9] are input errors; the ends of the range compute", {
  bad <- list(c(0.0009, 1), c(1, 1.1e9), c(1e300, 1), c(1e-5, 1e-5), c(0.5, 2e9))
  calls <- function(pr) list(
    pdiff = quote(pdiff(5, 20, 3, 20, prior = pr)),
    pdiffRel = quote(pdiff(5, 20, 3, 20, prior = pr, scale = "relative")),
    pdiffCI = quote(pdiffCI(5, 20, 3, 20, prior = pr)),
    pdiffInRegion = quote(pdiffInRegion(5, 20, 3, 20, 0.1, prior = pr)),
    expectedLoss = quote(expectedLoss(5, 20, 3, 20, prior = pr)),
    probBest = quote(probBest(c(5, 3, 0), c(20, 20, 0), prior = pr)),
    singleCI = quote(singleCI(5, 20, prior = pr, type = "central")),
    singleHpd = quote(singleCI(5, 20, prior = pr, type = "hpd")))
  refused <- collector("priors out of range")
  outcome <- function(res) {
    if (res$status == "error") paste("not an input error:", conditionMessage(res$condition))
    else if (res$status == "ok") "computed" else res$status
  }
  for (pr in bad) {
    for (cl in names(calls(pr))) {
      res <- stress_call(cl, eval(calls(pr)[[cl]]))
      check(refused, res$status == "error" && inherits(res$condition, "tarvolen_input_error"),
            sprintf("%s with prior c(%s): %s", cl, paste(format(pr), collapse = ", "), outcome(res)))
    }
  }
  # One bad shape in a per-sample or per-arm matrix.
  m <- rbind(c(1, 1), c(2e-4, 1))
  for (cl in list(quote(pdiff(5, 20, 3, 20, prior = m)),
                  quote(probBest(c(5, 3), c(20, 20), prior = m)))) {
    res <- stress_call(deparse(cl), eval(cl))
    check(refused, res$status == "error" && inherits(res$condition, "tarvolen_input_error"),
          sprintf("%s with m = rbind(c(1, 1), c(2e-4, 1)): %s", deparse(cl), outcome(res)))
  }
  report(refused)
  # The ends of the range themselves are valid input.
  col <- collector("priors at the ends of the range")
  for (pr in list(c(0.001, 1e9), c(1e9, 0.001), c(1e9, 1e9))) {
    tag <- sprintf("prior c(%s)", paste(format(pr), collapse = ", "))
    for (k in list(c(0, 0, 0, 0), c(5, 20, 1e9, 1e9), c(0, 1e9, 3, 7))) {
      name <- sprintf("%s, counts %s", tag, paste(k, collapse = "/"))
      p <- guarded(col, paste("pdiff", name), pdiff(k[1], k[2], k[3], k[4], delta = c(-0.5, 0, 0.5), prior = pr))
      if (!is.null(p)) check(col, is_prob(p) && all(diff(p) <= tol2), sprintf("pdiff %s: %s", name, fmt(p)))
      ci <- guarded(col, paste("pdiffCI", name), pdiffCI(k[1], k[2], k[3], k[4], prior = pr))
      if (!is.null(ci)) check(col, !anyNA(c(ci$lower, ci$upper)) && ci$lower <= ci$upper,
                              sprintf("pdiffCI %s: %s / %s", name, fmt(ci$lower), fmt(ci$upper)))
      pb <- guarded(col, paste("probBest", name), probBest(k[c(1, 3)], k[c(2, 4)], prior = pr))
      if (!is.null(pb)) check(col, is_prob(pb$probBest) && abs(sum(pb$probBest) - 1) <= tol1,
                              sprintf("probBest %s: %s", name, fmt(pb$probBest)))
      s1 <- guarded(col, paste("singleCI", name), singleCI(k[1], k[2], prior = pr, type = "central"))
      if (!is.null(s1)) check(col, !anyNA(c(s1$lower, s1$upper)) && s1$lower <= s1$upper,
                              sprintf("singleCI %s: %s / %s", name, fmt(s1$lower), fmt(s1$upper)))
    }
  }
  report(col)
})

# ---- The harness itself --------------------------------------------------------

test_that("the time limit stops a native batch as a time-out, and the session goes on", {
  # A batch sized to take some seconds (from the time of a small one) must
  # be stopped at a limit of 0.5 s and reported as a time-out, not run to
  # its end or fail otherwise.  Skipped under isolation, where the child
  # process is what stops.
  skip_if(stress_isolated(), "calls run in child processes")
  one <- system.time(pdiffCI(1:200, 1000, 3:202, 1000, scale = "relative"))[["elapsed"]]
  n <- min(2e6, max(2e4, ceiling(200 * 5 / max(one, 1e-4))))
  s <- rep_len(1:200, n)
  res <- stress_call("a long batch", pdiffCI(s, 1000, s + 2, 1000, scale = "relative"), limit = 0.5)
  expect_identical(res$status, "timeout")
  expect_equal(pdiff(1, 2, 1, 2), 0.5, tolerance = 1e-12)
})

stress_watchdog_stop()
