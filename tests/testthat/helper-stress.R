# The stress harness: the table of cases that test-stress.R checks and
# bench/stress.R times, and the guard that runs each call under a time limit.
#
# Plain base R; bench/stress.R sources this file as it is.

# ---- Running one call under a time limit ------------------------------------

# Seconds each call may take before it counts as a hang: generous, since
# the slowest calls of the table take up to 30 s on one core (see
# bench/stress.R) and the sanitizer builds run several times slower.
# TARVOLEN_STRESS_LIMIT overrides it.
stress_limit <- function() {
  v <- suppressWarnings(as.numeric(Sys.getenv("TARVOLEN_STRESS_LIMIT", "120")))
  if (is.finite(v) && v > 0) v else 120
}

# TARVOLEN_STRESS_ISOLATE=true runs every call in a forked child that is
# killed at the limit: for builds whose native code does not poll for
# interrupts, where a hang cannot be stopped from inside the process.
stress_isolated <- function() {
  identical(tolower(Sys.getenv("TARVOLEN_STRESS_ISOLATE")), "true") &&
    .Platform$OS.type == "unix"
}

# Evaluates `expr` in this process under an elapsed-time limit.  The native
# code polls R's interrupt check (through R_ToplevelExec), so the limit
# fires inside a native call too, where it surfaces as an interrupt
# condition; in R code it is an error "reached elapsed time limit".  Either
# is a time-out here.  Errors are returned, not raised.  The limit is reset
# on every exit.
stress_eval <- function(expr, limit) {
  # The limit's error raised inside R_ToplevelExec is printed by R's default
  # handler before it becomes an interrupt; it says nothing the result
  # does not.
  old <- options(show.error.messages = FALSE)
  on.exit(options(old), add = TRUE)
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  t0 <- proc.time()[["elapsed"]]
  setTimeLimit(elapsed = limit, transient = TRUE)
  out <- tryCatch(list(status = "ok", value = expr),
    interrupt = function(e) list(status = "timeout"),
    error = function(e) {
      if (grepl("elapsed time limit", conditionMessage(e), fixed = TRUE)) {
        list(status = "timeout")
      } else list(status = "error", condition = e)
    })
  setTimeLimit(elapsed = Inf)
  out$seconds <- proc.time()[["elapsed"]] - t0
  out
}

# The same in a forked child, killed once the limit has passed by 1 s.
stress_eval_forked <- function(expr, limit) {
  job <- parallel::mcparallel(stress_eval(expr, limit), silent = TRUE)
  res <- parallel::mccollect(job, wait = FALSE, timeout = limit + 1)
  if (is.null(res)) {
    tools::pskill(job$pid, tools::SIGKILL)
    suppressWarnings(parallel::mccollect(job, wait = TRUE))
    return(list(status = "timeout", seconds = limit + 1, killed = TRUE))
  }
  res <- res[[1L]]
  if (inherits(res, "try-error") || !is.list(res)) {
    return(list(status = "error", seconds = NA_real_,
                condition = simpleError(paste("the child process failed:",
                                              paste(format(res), collapse = " ")))))
  }
  res
}

# The watchdog: for a native loop that never polls, the in-process limit
# cannot fire, and the suite would stall without saying where.  A small
# shell loop watches a heartbeat file that stress_call() rewrites before
# each call (it holds the call's name, and "(idle)" between calls); once a
# name is older than `hard` seconds it prints it and stops the R process.  Unix only; it ends
# with the R process or when the file is removed (stress_watchdog_stop()).
stress_watch <- new.env()

stress_watchdog_start <- function(hard = 2 * stress_limit() + 30) {
  if (.Platform$OS.type != "unix" || stress_isolated() || !nzchar(Sys.which("stat"))) {
    return(invisible(FALSE))
  }
  if (!is.null(stress_watch$file) && file.exists(stress_watch$file)) return(invisible(TRUE))
  hb <- tempfile("stress-heartbeat-")
  writeLines("(idle)", hb)
  script <- paste(
    'hb="$1"; pid="$2"; hard="$3"',
    'while kill -0 "$pid" 2>/dev/null && [ -e "$hb" ]; do',
    '  t=$(stat -c %Y "$hb" 2>/dev/null) || exit 0',
    '  if [ "$(cat "$hb")" != "(idle)" ] && [ $(( $(date +%s) - t )) -gt "$hard" ]; then',
    '    echo "stress watchdog: \'$(cat "$hb")\' ran over ${hard} s without answering the time limit (the native code does not poll for interrupts); stopping R (pid $pid)" >&2',
    '    kill -TERM "$pid"; sleep 5; kill -KILL "$pid" 2>/dev/null; exit 0',
    '  fi',
    '  sleep 1',
    'done', sep = "\n")
  system2("sh", c("-c", shQuote(script), "stress-watchdog", shQuote(hb), Sys.getpid(), hard),
          wait = FALSE)
  stress_watch$file <- hb
  invisible(TRUE)
}

stress_watchdog_stop <- function() {
  if (!is.null(stress_watch$file)) unlink(stress_watch$file)
  stress_watch$file <- NULL
  invisible()
}

# Runs `expr` (a promise) as the call `name`: list(status = "ok" / "error" /
# "timeout", value, condition, seconds).
stress_call <- function(name, expr, limit = stress_limit()) {
  if (!is.null(stress_watch$file)) {
    writeLines(name, stress_watch$file)
    on.exit(writeLines("(idle)", stress_watch$file), add = TRUE)
  }
  if (stress_isolated()) stress_eval_forked(expr, limit) else stress_eval(expr, limit)
}

# A call's failure (error or time-out) as text, NULL when it computed.
stress_problem <- function(name, res, limit = stress_limit()) {
  switch(res$status,
    ok = NULL,
    timeout = sprintf("%s: did not finish within %g s%s", name, limit,
                      if (isTRUE(res$killed)) " (killed)" else ""),
    error = sprintf("%s: %s: %s", name, class(res$condition)[1L],
                    conditionMessage(res$condition)))
}

# ---- The table ---------------------------------------------------------------

# Priors: the ends of the supported range of shapes [0.001, 1e9] are
# covered by 0.001 and by the edge prior c(0.001, 1e9) below; 1e6 stands for
# a huge one.
stress_priors <- list(
  "0.001" = c(0.001, 0.001), "0.01" = c(0.01, 0.01), "0.1" = c(0.1, 0.1),
  "0.5" = c(0.5, 0.5), "1" = c(1, 1), "20,180" = c(20, 180), "1e6" = c(1e6, 1e6),
  "0.01,1" = c(0.01, 1))

stress_sizes <- c(1, 20, 1e3, 1e6, 1e9)

# The priors of the table to run: all, or those named in
# TARVOLEN_STRESS_PRIORS, separated by ";" (e.g. "1;20,180"), to look at a
# part of it.
stress_prior_names <- function() {
  want <- Sys.getenv("TARVOLEN_STRESS_PRIORS")
  if (!nzchar(want)) return(names(stress_priors))
  intersect(names(stress_priors), trimws(strsplit(want, ";", fixed = TRUE)[[1L]]))
}

# The arms: 0/0, and at each size n the counts 0, 1, 3% of n, n/2, n - 1
# and n (duplicates dropped).
stress_arms <- function() {
  s <- 0
  n <- 0
  for (m in stress_sizes) {
    k <- unique(c(0, 1, round(0.03 * m), floor(m / 2), m - 1, m))
    k <- k[k >= 0 & k <= m]
    s <- c(s, k)
    n <- c(n, rep(m, length(k)))
  }
  data.frame(succ = s, trials = n, label = sprintf("%s/%s", format_count(s), format_count(n)),
             stringsAsFactors = FALSE)
}

format_count <- function(x) {
  vapply(x, function(v) {
    if (v < 1e5) return(format(v, scientific = FALSE))
    sub("e\\+0?", "e", format(v, scientific = TRUE, digits = 10))
  }, "")
}

# Pairs of arms (rows of stress_arms()), a covering choice rather than all
# of them: each arm against itself (equal posteriors), against 0/0, against
# the 1e9-trial arms 0/1e9, 5e8/1e9 and 1e9/1e9, against 1/1, and against a
# partner that rotates through the table, in one orientation each (the
# checks swap them).
stress_pairs <- function(arms, rotate = 0L) {
  m <- nrow(arms)
  at <- function(label) match(label, arms$label)
  fixed <- c(at("0/0"), at("0/1e9"), at("5e8/1e9"), at("1e9/1e9"), at("1/1"))
  fixed <- fixed[!is.na(fixed)]
  p <- NULL
  for (i in seq_len(m)) {
    partners <- unique(c(i, fixed, ((i * 7L + 3L + rotate) %% m) + 1L))
    p <- rbind(p, cbind(i, partners))
  }
  # One orientation of each unordered pair.
  key <- paste(pmin(p[, 1L], p[, 2L]), pmax(p[, 1L], p[, 2L]))
  p <- p[!duplicated(key), , drop = FALSE]
  data.frame(i = p[, 1L], j = p[, 2L])
}

# Shifts near the ends of the support.  On the relative scale 1 + delta is
# a power of 2 (or 0), so that the swapped shift 1 / (1 + delta) - 1 is
# exact.
stress_delta_abs <- c(-1, -1 + 2^-30, -0.999, -0.5, -0.01, -1e-9, 0, 1e-9, 0.01, 0.5, 0.999,
                      1 - 2^-30, 1)
stress_delta_rel <- c(-1, -1 + 2^-30, -0.75, -0.5, 0, 1, 3, 1023, 2^30 - 1)
stress_half_widths <- c(0, 1e-9, 0.01, 0.5, 0.999, 1)
stress_tails <- c(0.025, 0.5, 1e-6)
stress_alphas <- c(0.05, 0.5, 1e-6)

# The share of the two-sample pairs each prior runs: all of them with
# TARVOLEN_STRESS_FULL=true (bench/stress.R sets it), every second one in
# the test command, every fourth under the sanitizers (which run the R tests
# several times slower).  The priors take alternate shares, so that every
# pair still meets a prior with a spike and one without.
stress_share <- function() {
  if (identical(tolower(Sys.getenv("TARVOLEN_STRESS_FULL")), "true")) return(1L)
  if (identical(Sys.getenv("TARVOLEN_CHECK_STAGE"), "sanitize")) return(4L)
  2L
}

# The two-sample cases: every prior with its own rotation of the pairs (so
# that the priors between them meet more partners).
stress_two_sample_cases <- function() {
  arms <- stress_arms()
  out <- NULL
  share <- stress_share()
  for (k in seq_along(stress_priors)) {
    if (!names(stress_priors)[k] %in% stress_prior_names()) next
    pr <- stress_pairs(arms, rotate = k - 1L)
    pr <- pr[(seq_len(nrow(pr)) + k) %% share == 0L, , drop = FALSE]
    out <- rbind(out, data.frame(prior = names(stress_priors)[k],
                                 s1 = arms$succ[pr$i], n1 = arms$trials[pr$i],
                                 s2 = arms$succ[pr$j], n2 = arms$trials[pr$j],
                                 label = sprintf("%s vs %s", arms$label[pr$i], arms$label[pr$j]),
                                 stringsAsFactors = FALSE))
  }
  out
}

# The one-sample cases: every arm under every prior and interval type (the
# centred interval needs a trial).
stress_single_cases <- function() {
  arms <- stress_arms()
  out <- NULL
  for (pr in stress_prior_names()) {
    for (type in c("centred", "central", "hpd")) {
      a <- arms
      if (type == "centred") a <- a[a$trials >= 1, ]
      out <- rbind(out, data.frame(prior = pr, type = type, succ = a$succ, trials = a$trials,
                                   label = a$label, stringsAsFactors = FALSE))
    }
  }
  out
}

# The probBest cases: K arms drawn from the table (fixed seed), each K
# under several priors; also K equal arms.
stress_best_cases <- function() {
  arms <- stress_arms()
  # A fixed draw that leaves the caller's random state as it was.
  seed <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv()) else NULL
  on.exit(if (is.null(seed)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", seed, envir = globalenv()), add = TRUE)
  set.seed(20261224)
  sizes <- c(2, 3, 5, 10, 100, 1000, 10000)
  out <- list()
  for (K in sizes) {
    priors <- if (K <= 100) names(stress_priors) else c("0.001", "0.5", "1", "20,180")
    priors <- intersect(priors, stress_prior_names())
    for (pr in priors) {
      idx <- sample.int(nrow(arms), K, replace = TRUE)
      out[[length(out) + 1L]] <- list(name = sprintf("probBest K=%d drawn, prior %s", K, pr),
                                      prior = pr, succ = arms$succ[idx], trials = arms$trials[idx])
    }
  }
  for (K in c(2, 2000, 10000)) {
    for (lab in c("0/0", "1e9/1e9", "5e8/1e9", "1/1000")) {
      a <- arms[arms$label == lab, ]
      for (pr in intersect(c("0.01", "1"), stress_prior_names())) {
        out[[length(out) + 1L]] <- list(name = sprintf("probBest K=%d equal %s, prior %s", K, lab, pr),
                                        prior = pr, succ = rep(a$succ, K), trials = rep(a$trials, K),
                                        equal = TRUE)
      }
    }
  }
  # 0/0 next to 1e9-trial arms, and one arm far ahead of many.
  if (!all(c("0.5", "1") %in% stress_prior_names())) return(out)
  out[[length(out) + 1L]] <- list(name = "probBest 0/0 among 1e9-trial arms, prior 0.5",
                                  prior = "0.5", succ = c(0, 0, 1e9, 5e8, 3e7),
                                  trials = c(0, 1e9, 1e9, 1e9, 1e9))
  out[[length(out) + 1L]] <- list(name = "probBest one leader among 999, prior 1",
                                  prior = "1", succ = c(600, rep(500, 999)),
                                  trials = rep(1000, 1000))
  out
}

# The primary calls of the table, as list(name, fun, args): what
# bench/stress.R times (each with the default method).
stress_primary_calls <- function() {
  calls <- list()
  add <- function(name, fun, args) calls[[length(calls) + 1L]] <<- list(name = name, fun = fun,
                                                                          args = args)
  tc <- stress_two_sample_cases()
  for (r in seq_len(nrow(tc))) {
    x <- tc[r, ]
    pr <- stress_priors[[x$prior]]
    base <- list(x$s1, x$n1, x$s2, x$n2)
    tag <- sprintf("%s, prior %s", x$label, x$prior)
    add(paste("pdiff abs", tag), "pdiff", c(base, list(delta = stress_delta_abs, prior = pr)))
    add(paste("pdiff rel", tag), "pdiff",
        c(base, list(delta = stress_delta_rel, prior = pr, scale = "relative")))
    add(paste("pdiffCI abs", tag), "pdiffCI", c(base, list(tailProb = stress_tails, prior = pr)))
    add(paste("pdiffCI rel", tag), "pdiffCI",
        c(base, list(tailProb = stress_tails, prior = pr, scale = "relative")))
    add(paste("pdiffInRegion", tag), "pdiffInRegion",
        c(base, list(halfWidth = stress_half_widths, prior = pr)))
    add(paste("expectedLoss", tag), "expectedLoss",
        list(c(x$s1, x$s2), c(x$n1, x$n2), c(x$s2, x$s1), c(x$n2, x$n1), prior = pr))
    add(paste("probBest", tag), "probBest", list(c(x$s1, x$s2), c(x$n1, x$n2), prior = pr))
  }
  sc <- stress_single_cases()
  for (r in seq_len(nrow(sc))) {
    x <- sc[r, ]
    add(sprintf("singleCI %s %s, prior %s", x$type, x$label, x$prior), "singleCI",
        list(x$succ, x$trials, alphaLevel = stress_alphas, prior = stress_priors[[x$prior]],
             type = x$type))
  }
  for (b in stress_best_cases()) {
    add(b$name, "probBest", list(b$succ, b$trials, prior = stress_priors[[b$prior]]))
  }
  calls
}
