# Planning a test: assurance(), sampleSize() and predictiveProb() against
# references that share no code with the package: the full double sum over
# every outcome pair in plain R, with the rule evaluated by exact finite
# sums where the posterior shapes are whole numbers (the uniform prior),
# by R's integrate() over pbeta() otherwise, and Monte Carlo for large n.

# P(X > Y) for independent X ~ Beta(a1, b1), Y ~ Beta(a2, b2) with a whole
# a1: the finite sum over i < a1 of B(a2 + i, b1 + b2) / ((b1 + i) B(1 + i, b1)
# B(a2, b2)), in log space.  Vectorised over the shapes.
p_greater <- function(a1, b1, a2, b2) {
  vapply(seq_along(a1), function(k) {
    i <- seq_len(a1[k]) - 1
    sum(exp(lbeta(a2[k] + i, b1[k] + b2[k]) - log(b1[k] + i) - lbeta(1 + i, b1[k]) -
              lbeta(a2[k], b2[k])))
  }, 0)
}

# The rule's value at posterior shapes (a1, b1), (a2, b2), without the
# package: P(p1 - p2 >= 0) and the expected loss by the finite sums (whole
# shapes), the shifted, relative and band probabilities by integrate().
rule_value <- function(rule, a1, b1, a2, b2) {
  by_integral <- function(f) {
    vapply(seq_along(a1), function(k) {
      integrate(function(t) dbeta(t, a2[k], b2[k]) * f(t, a1[k], b1[k]), 0, 1,
                rel.tol = 1e-13, abs.tol = 1e-15, subdivisions = 1000L)$value
    }, 0)
  }
  switch(rule$kind,
    tail = if (rule$delta == 0) p_greater(a1, b1, a2, b2)
           else by_integral(function(t, a, b) pbeta(t + rule$delta, a, b, lower.tail = FALSE)),
    relative = by_integral(function(t, a, b) pbeta((1 + rule$delta) * t, a, b,
                                                   lower.tail = FALSE)),
    band = by_integral(function(t, a, b) pbeta(t + rule$h, a, b) - pbeta(t - rule$h, a, b)),
    # E[max(p2 - p1, 0)] = m2 P(p2+ > p1) - m1 P(p2 > p1+), where p+ has
    # its first shape raised by 1.
    loss = a2 / (a2 + b2) * p_greater(a2 + 1, b2, a1, b1) -
      a1 / (a1 + b1) * p_greater(a2, b2, a1 + 1, b1))
}

rule_holds <- function(rule, v) {
  if (rule$kind == "loss") v <= rule$loss else v >= rule$threshold
}

# Beta-binomial masses, in log space.
dbetabinom <- function(k, n, a, b) exp(lchoose(n, k) + lbeta(k + a, n - k + b) - lbeta(a, b))

# The full double sum: outcomes k1 in 0..n1 and k2 in 0..n2 with masses w1,
# w2 (outcomes of mass below 1e-20 left out: at most 1e-18 in all here),
# s0/t0 already observed, the uniform prior unless `prior` (2 x 2).  Also
# the mass of the pairs whose reference value lies within 1e-9 of the
# threshold (the reference's own accuracy), which the tolerance allows.
double_sum <- function(w1, w2, rule, s0 = c(0, 0), t0 = c(0, 0), prior = matrix(1, 2, 2)) {
  k1 <- which(w1 > 1e-20) - 1
  k2 <- which(w2 > 1e-20) - 1
  n1 <- length(w1) - 1
  n2 <- length(w2) - 1
  g <- expand.grid(k1 = k1, k2 = k2)
  a1 <- prior[1, 1] + s0[1] + g$k1
  b1 <- prior[1, 2] + t0[1] + n1 - s0[1] - g$k1
  a2 <- prior[2, 1] + s0[2] + g$k2
  b2 <- prior[2, 2] + t0[2] + n2 - s0[2] - g$k2
  v <- rule_value(rule, a1, b1, a2, b2)
  w <- w1[g$k1 + 1] * w2[g$k2 + 1]
  edge <- if (rule$kind == "loss") rule$loss else rule$threshold
  list(value = sum(w[rule_holds(rule, v)]), near = sum(w[abs(v - edge) < 1e-9]))
}

# |got - want| <= tol, absolute.
expect_close <- function(got, want, tol, label) {
  expect_lte(abs(got - want), tol, label = sprintf("%s: |%.17g - %.17g|", label, got, want))
}

# The rule in the package's arguments.
rule_args <- function(rule) {
  switch(rule$kind,
         tail = list(delta = rule$delta, threshold = rule$threshold),
         relative = list(delta = rule$delta, threshold = rule$threshold, scale = "relative"),
         band = list(halfWidth = rule$h, threshold = rule$threshold),
         loss = list(loss = rule$loss))
}

test_that("power and assurance match the full double sum, for every rule and both shifts", {
  # Each row: sizes, the design (rates or Beta shapes) and the rule.  The
  # tolerance is 1e-10 (the issue's target; the sums agree to about 1e-15)
  # plus the mass of outcome pairs within the reference's accuracy of the
  # threshold (0 in these cases, by their choice).
  tail <- function(delta, threshold) list(kind = "tail", delta = delta, threshold = threshold)
  cases <- list(
    list(40, 35, c(0.5, 0.3), tail(0, 0.95)),
    list(300, 250, c(0.3, 0.24), tail(0, 0.95)),
    list(60, 60, c(0.3, 0.32), tail(0, 0.9)),
    list(30, 80, c(0.2, 0.1), tail(0, 0.975)),
    list(40, 40, c(0.6, 0.4), tail(0.05, 0.8)),
    list(40, 40, c(0.4, 0.45), tail(-0.1, 0.9)),
    list(40, 50, c(0.3, 0.2), list(kind = "relative", delta = 0.25, threshold = 0.8)),
    list(40, 50, c(0.2, 0.25), list(kind = "relative", delta = -0.3, threshold = 0.7)),
    list(50, 50, c(0.3, 0.2), list(kind = "loss", loss = 0.01)),
    list(50, 45, c(0.4, 0.42), list(kind = "band", h = 0.15, threshold = 0.6)),
    list(40, 40, rbind(c(6, 14), c(4, 16)), tail(0, 0.95)),
    list(40, 40, rbind(c(2, 2), c(1, 3)), list(kind = "loss", loss = 0.02))
  )
  for (cs in cases) {
    n1 <- cs[[1]]; n2 <- cs[[2]]; design <- cs[[3]]; rule <- cs[[4]]
    if (is.matrix(design)) {
      w1 <- dbetabinom(0:n1, n1, design[1, 1], design[1, 2])
      w2 <- dbetabinom(0:n2, n2, design[2, 1], design[2, 2])
    } else {
      w1 <- dbinom(0:n1, n1, design[1])
      w2 <- dbinom(0:n2, n2, design[2])
    }
    ref <- double_sum(w1, w2, rule)
    got <- do.call(assurance, c(list(n1, n2, design), rule_args(rule)))
    label <- paste(n1, n2, paste(design, collapse = "/"), paste(unlist(rule), collapse = " "))
    expect_close(as.vector(unclass(got)), ref$value, 1e-10 + ref$near, label)
    expect_lt(attr(got, "error"), 1e-10)
  }
})

test_that("a vectorised curve gives each size's own value, on any number of threads", {
  n <- c(10, 25, 40, 80)
  curve <- assurance(n, n, c(0.5, 0.3), threads = 2L)
  one <- vapply(n, function(k) as.vector(unclass(assurance(k, k, c(0.5, 0.3)))), 0)
  expect_identical(as.vector(unclass(curve)), one)
  expect_identical(as.data.frame(curve)$trials1, n)
  expect_identical(as.vector(unclass(assurance(c(20, NA), 20, c(0.5, 0.3))))[2], NA_real_)
})

test_that("power at large n agrees with a simulation", {
  # 4,000 simulated tests of 20,000 visitors per arm; the simulated power's
  # standard error is at most 0.008, and the check allows 4 of them.
  withr::local_seed(20270103)
  m <- 4000
  n <- 20000
  s1 <- rbinom(m, n, 0.05)
  s2 <- rbinom(m, n, 0.046)
  sim <- mean(pdiff(s1, n, s2, n) >= 0.95)
  se <- sqrt(sim * (1 - sim) / m)
  exact <- as.vector(unclass(assurance(n, n, c(0.05, 0.046))))
  expect_lt(abs(exact - sim), 4 * se)
})

test_that("sampleSize gives the smallest size whose double-sum power reaches the target", {
  # The reference scans every size from 1 with the double sum; the package
  # must return the first one that reaches the target, and its value there
  # and one size below.
  cases <- list(list(c(0.7, 0.2), 0.8, 1), list(c(0.6, 0.25), 0.7, 2),
                list(c(0.8, 0.3), 0.9, 1))
  rule <- list(kind = "tail", delta = 0, threshold = 0.95)
  for (cs in cases) {
    p <- cs[[1]]; target <- cs[[2]]; ratio <- cs[[3]]
    power <- function(n1) {
      n2 <- ceiling(ratio * n1)
      double_sum(dbinom(0:n1, n1, p[1]), dbinom(0:n2, n2, p[2]), rule)$value
    }
    s <- sampleSize(p, target = target, ratio = ratio)
    values <- vapply(seq_len(s$trials1), power, 0)
    label <- paste(paste(p, collapse = "/"), target, ratio)
    expect_identical(s$trials1, as.double(which(values >= target)[1L]), label = label)
    expect_identical(s$trials2, ceiling(ratio * s$trials1), label = label)
    expect_close(s$assurance, values[s$trials1], 1e-10, label)
    expect_close(s$below, if (s$trials1 > 1) values[s$trials1 - 1] else power(0), 1e-10, label)
    expect_lt(s$below, target)
  }
})

test_that("every size sampleSize visits has the value assurance() gives there alone, bit for bit", {
  # The search carries the windows' ends from size to size (doubling,
  # bisection, the downward scan); that must change no value: each visited
  # size against an independent assurance() call, the answer's value, error
  # and the size below too, on one thread and on several, for the default
  # rule, the other rules and unequal arms.
  cases <- list(list(c(0.05, 0.04), 0.8, 1, list()), list(c(0.3, 0.2), 0.9, 1.5, list()),
                list(c(0.05, 0.04), 0.7, 1, list(threads = 3)),
                list(c(0.2, 0.1), 0.8, 1, list(loss = 0.002)),
                list(c(0.2, 0.2), 0.8, 1, list(halfWidth = 0.05)),
                list(c(0.12, 0.1), 0.6, 2, list(delta = 0.1, scale = "relative")))
  for (cs in cases) {
    p <- cs[[1]]; target <- cs[[2]]; ratio <- cs[[3]]; extra <- cs[[4]]
    label <- paste(deparse(cs), collapse = "")
    s <- do.call(sampleSize, c(list(p, target = target, ratio = ratio), extra))
    v <- s$visited
    alone <- do.call(assurance, c(list(v$trials1, v$trials2, p), extra))
    expect_identical(v$assurance, as.vector(unclass(alone)), label = label)
    at <- do.call(assurance, c(list(s$trials1 - 0:1, ceiling(ratio * (s$trials1 - 0:1) - 1e-9 * ratio), p),
                               extra))
    expect_identical(c(s$assurance, s$below), as.vector(unclass(at)), label = label)
    expect_identical(s$error, attr(at, "error")[1L], label = label)
  }
})

test_that("sampleSize with a Beta design, and the unreachable cases, stop or answer plainly", {
  s <- sampleSize(rbind(c(30, 70), c(20, 80)), target = 0.6)
  expect_gte(s$assurance, 0.6)
  expect_lt(s$below, 0.6)
  expect_identical(as.vector(unclass(assurance(s$trials1, s$trials2, rbind(c(30, 70), c(20, 80))))),
                   s$assurance)
  expect_error(sampleSize(c(0.05, 0.05)), "tends to 0.05")
  # The design's own P(p1 > p2) (the finite sum) is the limit; above it,
  # no size reaches the target.
  limit <- p_greater(30, 70, 20, 80)
  expect_error(sampleSize(rbind(c(30, 70), c(20, 80)), target = limit + 0.01),
               sprintf("tends to %s", format(limit, digits = 6)), fixed = TRUE)
  expect_error(sampleSize(c(0.051, 0.05), maxTrials = 1000), "up to 1000 per arm")
  # A design spread over more outcomes than the sum takes is a plain error.
  expect_error(assurance(c(10, 1e8), 10, rbind(c(1, 1), c(1, 1))),
               "^element 2: the window holding all but 1e-15 of an arm's mass has 100000001 outcomes")
})

test_that("sampleSize's words follow each call's design, rule and text setting", {
  # sampleSize() keeps the last design and default rule it put in words:
  # designs and rules in turn, and the decimal mark format() reads, must
  # each show in the words of the call that gave them.
  words <- function(...) {
    s <- sampleSize(...)
    c(s$design, s$rule)
  }
  uniform <- "under the uniform prior"
  a <- words(c(0.3, 0.2))
  expect_identical(words(c(0.4, 0.3))[1L], "rates p1 = 0.4, p2 = 0.3")
  expect_identical(words(c(0.3, 0.2)), a)
  expect_identical(a[1L], "rates p1 = 0.3, p2 = 0.2")
  expect_match(a[2L], paste0("0.95 ", uniform), fixed = TRUE)
  expect_match(words(c(0.3, 0.2), threshold = 0.9)[2L], paste0("0.9 ", uniform), fixed = TRUE)
  expect_identical(words(c(0.3, 0.2)), a)
  old <- options(OutDec = ",")
  comma <- words(c(0.3, 0.2))
  options(old)
  expect_identical(comma[1L], "rates p1 = 0,3, p2 = 0,2")
  expect_match(comma[2L], paste0("0,95 ", uniform), fixed = TRUE)
  expect_identical(words(c(0.3, 0.2)), a)
  expect_error(sampleSize(c(0.3, 1.2)), "element 2 is 1.2")
  expect_identical(words(c(0.3, 0.2)), a)
})

test_that("predictiveProb matches the double sum with Beta-binomial weights", {
  # Each row: counts so far, further trials, prior, rule.  Tolerance as
  # above.
  cases <- list(
    list(c(12, 40, 8, 40), c(30, 30), c(1, 1), list(kind = "tail", delta = 0, threshold = 0.95)),
    list(c(20, 50, 12, 45), c(25, 40), c(1, 1), list(kind = "loss", loss = 0.01)),
    list(c(15, 40, 10, 40), c(30, 30), c(2, 3),
         list(kind = "tail", delta = 0.05, threshold = 0.8)),
    list(c(30, 60, 28, 60), c(40, 40), c(1, 1), list(kind = "band", h = 0.1, threshold = 0.5))
  )
  for (cs in cases) {
    x <- cs[[1]]; more <- cs[[2]]; pr <- cs[[3]]; rule <- cs[[4]]
    prior <- matrix(pr, 2, 2, byrow = TRUE)
    w1 <- dbetabinom(0:more[1], more[1], pr[1] + x[1], pr[2] + x[2] - x[1])
    w2 <- dbetabinom(0:more[2], more[2], pr[1] + x[3], pr[2] + x[4] - x[3])
    ref <- double_sum(w1, w2, rule, s0 = x[c(1, 3)], t0 = x[c(2, 4)], prior = prior)
    got <- do.call(predictiveProb, c(as.list(x), as.list(more), list(prior = pr),
                                     rule_args(rule)))
    expect_close(as.vector(unclass(got)), ref$value, 1e-10 + ref$near,
                 paste(c(x, more, pr), collapse = " "))
  }
})

test_that("with no further trials the predictive probability is whether the rule holds now", {
  s1 <- c(473, 412, 50, 30); n1 <- c(11289, 11342, 100, 100)
  s2 <- c(412, 473, 40, 30); n2 <- c(11342, 11289, 100, 100)
  now <- pdiff(s1, n1, s2, n2) >= 0.95
  expect_identical(as.vector(unclass(predictiveProb(s1, n1, s2, n2, 0, 0))), as.double(now))
  loss_now <- expectedLoss(s1, n1, s2, n2) <= 0.001
  expect_identical(as.vector(unclass(predictiveProb(s1, n1, s2, n2, 0, 0, loss = 0.001))),
                   as.double(loss_now))
})

test_that("bad input stops with a message naming the argument", {
  cases <- list(
    list(quote(assurance(100, 100, c(0.5, 1.2))), "`design` rates must lie between 0 and 1; element 2 is 1.2"),
    list(quote(assurance(100, 100, c(0.5, 0.2, 0.1))), "`design` must be .* got a vector of length 3"),
    list(quote(assurance(100, 100, matrix(1, 3, 2))), "`design` must be .* got a 3 x 2 matrix"),
    list(quote(assurance(100, 100, rbind(c(1, 0), c(1, 1)))), "`design` shapes must be finite and greater than 0"),
    list(quote(assurance(-5, 100, c(0.5, 0.4))), "`trials1` must be a whole number between 0 and"),
    list(quote(assurance(100, 10.5, c(0.5, 0.4))), "`trials2` must be a whole number"),
    list(quote(assurance(100, 100, c(0.5, 0.4), loss = 0.01, halfWidth = 0.02)),
         "`loss` and `halfWidth` cannot be given together"),
    list(quote(assurance(100, 100, c(0.5, 0.4), loss = 0.01, delta = 0.1)),
         "`loss` and `delta` cannot be given together"),
    list(quote(assurance(100, 100, c(0.5, 0.4), loss = 0.01, threshold = 0.9)),
         "`loss` and `threshold` cannot be given together"),
    list(quote(assurance(100, 100, c(0.5, 0.4), halfWidth = 0.01, scale = "relative")),
         "`halfWidth` and `scale = \"relative\"` cannot be given together"),
    list(quote(assurance(100, 100, c(0.5, 0.4), threshold = 1)), "`threshold` must be a probability strictly between 0 and 1; got 1"),
    list(quote(assurance(100, 100, c(0.5, 0.4), delta = c(0, 0.1))), "`delta` must be a single number; got a vector of length 2"),
    list(quote(sampleSize(c(0.5, 0.4), target = 1.2)), "`target` must be a single number strictly between 0 and 1; got 1.2"),
    list(quote(sampleSize(c(0.5, 0.4), target = 0)), "`target` must be a single number strictly between 0 and 1; got 0"),
    list(quote(sampleSize(c(0.5, 0.4), ratio = -1)), "`ratio` must be a single positive number"),
    list(quote(sampleSize(matrix(1, 2, 3))), "`design` must be .* got a 2 x 3 matrix"),
    list(quote(predictiveProb(5, 10, 4, 10, -1, 5)), "`more1` must be a whole number between 0 and"),
    list(quote(predictiveProb(11, 10, 4, 10, 1, 5)), "`succ1` must be a whole number between 0 and `trials1`"),
    list(quote(predictiveProb(5, 10, 4, 10, 5)), "`more2` is missing")
  )
  for (cs in cases) {
    expect_match(input_message(eval(cs[[1]])), cs[[2]], label = deparse(cs[[1]]))
  }
})

test_that("print and as.data.frame show the design, the rule in words and the error bound", {
  a <- assurance(c(100, 200), c(100, 200), c(0.5, 0.4))
  out <- paste(capture.output(print(a)), collapse = "\n")
  expect_match(out, "rates p1 = 0.5, p2 = 0.4")
  expect_match(out, "P\\(p1 (-|\u2212) p2 (>=|\u2265) 0\\) (>=|\u2265) 0.95 under the uniform prior")
  expect_match(out, "error")
  expect_named(as.data.frame(a), c("trials1", "trials2", "assurance", "error"))
  s <- sampleSize(c(0.7, 0.2))
  expect_match(paste(capture.output(print(s)), collapse = "\n"), "short of the target")
  expect_identical(nrow(as.data.frame(s)), 1L)
})

test_that("a long curve stops on an interrupt, promptly, on one and on two threads", {
  # Off R CMD check (the process sends itself SIGINT).  A separate R process
  # interrupts itself one second into a curve that takes far longer; the
  # call must end with an interrupt condition.  The delay is printed and
  # held to 1 s here (a loose bound: bench/plan.R measures it).
  skip_on_cran()
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("kill")) || !nzchar(Sys.which("sleep")), "needs kill and sleep")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(c(
    "suppressPackageStartupMessages(library(Tarvolen))",
    "for (k in 1:2) {",
    "  system(sprintf('(sleep 1; kill -INT %d) >/dev/null 2>&1 &', Sys.getpid()))",
    "  t0 <- Sys.time()",
    "  got <- tryCatch({ assurance(rep(2e6, 40000), 2e6, c(0.05, 0.0495), threads = k); 'finished' },",
    "                  interrupt = function(e) 'interrupted')",
    "  cat(sprintf('threads=%d %s late=%.3f\\n', k, got, as.double(Sys.time() - t0, units = 'secs') - 1))",
    "}"
  ), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                                  stdout = TRUE, stderr = TRUE, timeout = 120,
                                  env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
  lines <- grep("^threads=", out, value = TRUE)
  expect_identical(sub(" late=.*", "", lines), sprintf("threads=%d interrupted", 1:2),
                   label = paste(out, collapse = "\n"))
  late <- as.double(sub(".* late=", "", lines))
  expect_true(all(late < 1), label = paste(lines, collapse = "; "))
})

test_that("the plots of a curve and of a size draw without warnings", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  a <- assurance(seq(10, 60, by = 10), seq(10, 60, by = 10), c(0.6, 0.3))
  expect_silent(plot(a, target = 0.8))
  expect_silent(plot(a))
  expect_silent(plot(sampleSize(c(0.6, 0.3), target = 0.84)))
})
