# The stress benchmark: every call of the stress table
# (tests/testthat/helper-stress.R) with the default method, timed, with the
# slowest ones listed (target: none above 1 s); then the latency of an
# interrupt: a call that runs for seconds is started in a child R process,
# sent SIGINT after 0.5 s, and timed until it reports the interrupt
# (target: within 0.2 s).  Results go to bench/results/stress.md.
#
#   Rscript bench/stress.R [--isolate] [--limit=S] [--lib=DIR] [--out=FILE]
#                          [--no-table | --no-latency] [--shard=K/N]
#                          [--from-csv=A.csv,B.csv,...]
#
# --shard=K/N times only the calls K, K + N, ... (K from 1) and writes their
# CSV; --from-csv builds the report from such CSVs (the shards' table) and
# measures the latency, so that a slow build can be timed in parallel.
# --isolate runs each call of the table in a forked child, killed at the
# limit (default 30 s): for a build whose native code does not poll for
# interrupts, where a hang cannot be stopped otherwise.  --lib is the
# library holding the Tarvolen to measure (default: .rlib of the tree if
# present, else the usual library paths).  Not part of CI.

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default) {
  hit <- grep(sprintf("^--%s=", name), args, value = TRUE)
  if (length(hit)) sub(sprintf("^--%s=", name), "", hit[1L]) else default
}
file_arg <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
root <- Sys.getenv("TARVOLEN_ROOT", normalizePath(file.path(dirname(file_arg), ".."), mustWork = FALSE))
lib <- opt("lib", if (dir.exists(file.path(root, ".rlib"))) file.path(root, ".rlib") else "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
if ("--isolate" %in% args) Sys.setenv(TARVOLEN_STRESS_ISOLATE = "true")
Sys.setenv(TARVOLEN_STRESS_LIMIT = opt("limit", "30"))
Sys.setenv(TARVOLEN_STRESS_FULL = "true")  # the whole table, not the test command's share
out_file <- opt("out", file.path(root, "bench", "results", "stress.md"))

suppressPackageStartupMessages(library(Tarvolen))
source(file.path(root, "tests", "testthat", "helper-stress.R"))

limit <- stress_limit()
from_csv <- opt("from-csv", "")
calls <- if ("--no-table" %in% args || nzchar(from_csv)) list() else stress_primary_calls()
shard <- opt("shard", "")
if (nzchar(shard)) {
  kn <- as.integer(strsplit(shard, "/", fixed = TRUE)[[1L]])
  calls <- calls[seq_along(calls) %% kn[2L] == kn[1L] %% kn[2L]]
}
cat(sprintf("stress: %d calls, limit %g s%s\n", length(calls), limit,
            if (stress_isolated()) ", each in a forked child" else ""))

# ---- The table ---------------------------------------------------------------

t_start <- proc.time()[["elapsed"]]
timing <- data.frame(name = vapply(calls, `[[`, "", "name"),
                     fun = vapply(calls, `[[`, "", "fun"),
                     seconds = rep(NA_real_, length(calls)), status = rep(NA_character_, length(calls)),
                     message = rep(NA_character_, length(calls)),
                     stringsAsFactors = FALSE)
for (k in seq_along(calls)) {
  cl <- calls[[k]]
  res <- stress_call(cl$name, do.call(cl$fun, cl$args))
  timing$seconds[k] <- res$seconds
  timing$status[k] <- res$status
  if (res$status == "error") timing$message[k] <- conditionMessage(res$condition)
  if (k %% 500 == 0) cat(sprintf("  %d of %d (%.0f s)\n", k, length(calls),
                                 proc.time()[["elapsed"]] - t_start))
}
total <- proc.time()[["elapsed"]] - t_start
if (nzchar(shard)) {
  utils::write.csv(timing, sub("\\.md$", sprintf("-shard%s.csv", sub("/", "of", shard)), out_file),
                   row.names = FALSE)
  cat(sprintf("stress: shard %s, %d calls, %.1f s\n", shard, nrow(timing), total))
  quit(save = "no")
}
if (nzchar(from_csv)) {
  timing <- do.call(rbind, lapply(strsplit(from_csv, ",", fixed = TRUE)[[1L]], utils::read.csv,
                                  stringsAsFactors = FALSE))
  total <- sum(timing$seconds, na.rm = TRUE)
}

# ---- Interrupt latency ---------------------------------------------------------

# A child R process that loads the package, runs `setup` (untimed), says
# "ready", runs `expr`, and prints the time at which it caught the
# interrupt (or finished).  Started with processx where installed, else by
# a fork (parallel::mcparallel); either way sent SIGINT 0.5 s after ready.
latency_cases <- list(
  list(name = "probBest, 1e6 arms drawn from the table (Jeffreys prior)",
       setup = quote({
         a <- stress_arms()
         set.seed(1)
         i <- sample.int(nrow(a), 1e6, replace = TRUE)
         s <- a$succ[i]
         n <- a$trials[i]
       }),
       expr = quote(probBest(s, n, prior = c(0.5, 0.5)))),
  # Long enough (about 2 s) that the interrupt arrives while it runs.
  list(name = "probBest, 5e6 arms drawn from the table (uniform prior)",
       setup = quote({
         a <- stress_arms()
         set.seed(1)
         i <- sample.int(nrow(a), 5e6, replace = TRUE)
         s <- a$succ[i]
         n <- a$trials[i]
       }),
       expr = quote(probBest(s, n))),
  list(name = "pdiffCI relative, a batch sized for ~10 s (threads = 1)",
       setup = quote({
         one <- system.time(pdiffCI(1:200, 1000, 3:202, 1000, scale = "relative"))[["elapsed"]]
         s <- rep_len(1:200, min(4e6, max(2e4, ceiling(200 * 10 / max(one, 1e-5)))))
       }),
       expr = quote(pdiffCI(s, 1000, s + 2, 1000, scale = "relative"))),
  list(name = "pdiffCI relative, the same batch on 2 threads",
       setup = quote({
         one <- system.time(pdiffCI(1:200, 1000, 3:202, 1000, scale = "relative"))[["elapsed"]]
         s <- rep_len(1:200, min(4e6, max(2e4, ceiling(200 * 10 / max(one, 1e-5)))))
       }),
       expr = quote(pdiffCI(s, 1000, s + 2, 1000, scale = "relative", threads = 2))),
  list(name = "pdiffCI(5, 20, 1e9, 1e9, relative, Jeffreys)", setup = NULL,
       expr = quote(pdiffCI(5, 20, 1e9, 1e9, scale = "relative", prior = c(0.5, 0.5)))),
  list(name = "probBest(c(0, 1e9), c(0, 1e9), Jeffreys)", setup = NULL,
       expr = quote(probBest(c(0, 1e9), c(0, 1e9), prior = c(0.5, 0.5)))),
  list(name = "pdiff(1e9, 1e9, 0, 0, Jeffreys, relative)", setup = NULL,
       expr = quote(pdiff(1e9, 1e9, 0, 0, prior = c(0.5, 0.5), scale = "relative"))),
  list(name = "pdiffCI(1e9 - 1, 1e9, 5e8, 1e9, relative)", setup = NULL,
       expr = quote(pdiffCI(1e9 - 1, 1e9, 5e8, 1e9, scale = "relative"))),
  list(name = "probBest(c(0, 0), c(0, 0), prior = c(0.01, 0.01))", setup = NULL,
       expr = quote(probBest(c(0, 0), c(0, 0), prior = c(0.01, 0.01)))))

child_script <- function(cs) {
  lines <- c(
    if (nzchar(lib)) sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
    "suppressPackageStartupMessages(library(Tarvolen))",
    sprintf("source(%s)", deparse(file.path(root, "tests", "testthat", "helper-stress.R"))),
    if (!is.null(cs$setup)) deparse(cs$setup),
    "invisible(pdiff(1, 2, 1, 2))",
    "cat('ready', format(as.numeric(Sys.time()), digits = 16), '\\n'); flush(stdout())",
    "t0 <- as.numeric(Sys.time())",
    sprintf("r <- tryCatch({ %s; 'finished' }, interrupt = function(e) 'interrupted', error = function(e) paste('error:', conditionMessage(e)))",
            paste(deparse(cs$expr), collapse = " ")),
    "cat('done', r, format(as.numeric(Sys.time()), digits = 16), format(t0, digits = 16), '\\n'); flush(stdout())")
  f <- tempfile("stress-child-", fileext = ".R")
  writeLines(lines, f)
  f
}

# Reads lines of a processx process until one starts with `prefix`, or the
# deadline passes: the fields of that line, or NULL.
read_until <- function(p, prefix, deadline) {
  buf <- ""
  while (Sys.time() < deadline) {
    p$poll_io(100)
    buf <- paste0(buf, p$read_output())
    lines <- strsplit(buf, "\n", fixed = TRUE)[[1L]]
    # A line is read once its newline has come.
    if (!endsWith(buf, "\n")) lines <- utils::head(lines, -1L)
    for (ln in lines) {
      if (startsWith(ln, prefix)) return(strsplit(trimws(ln), " +")[[1L]])
    }
    if (!p$is_alive() && !nzchar(p$read_output())) break
  }
  NULL
}

measure_latency <- function(cs, wait = 0.5, give_up = 60) {
  script <- child_script(cs)
  on.exit(unlink(script))
  rscript <- file.path(R.home("bin"), "Rscript")
  if (requireNamespace("processx", quietly = TRUE)) {
    p <- processx::process$new(rscript, script, stdout = "|", stderr = "|")
    on.exit(if (p$is_alive()) p$kill(), add = TRUE)
    ready <- read_until(p, "ready", Sys.time() + 120)
    if (is.null(ready)) return(list(result = "the child did not start", latency = NA, ran = NA))
    Sys.sleep(wait)
    sent <- as.numeric(Sys.time())
    if (p$is_alive()) p$interrupt()
    done <- read_until(p, "done", Sys.time() + give_up)
  } else {
    # A fork runs the same lines; its output comes back as the job's value.
    f <- tempfile()
    job <- parallel::mcparallel({
      sink(f)
      source(script)
      sink()
      readLines(f)
    })
    Sys.sleep(wait + 2)  # the fork starts at once; setup is short for these cases
    sent <- as.numeric(Sys.time())
    tools::pskill(job$pid, tools::SIGINT)
    r <- parallel::mccollect(job, wait = FALSE, timeout = give_up)
    if (is.null(r)) {
      tools::pskill(job$pid, tools::SIGKILL)
      done <- NULL
    } else {
      ln <- grep("^done", r[[1L]], value = TRUE)
      done <- if (length(ln)) strsplit(trimws(ln), " +")[[1L]] else NULL
    }
  }
  if (is.null(done)) {
    return(list(result = sprintf("no answer within %g s of SIGINT (killed)", give_up),
                latency = NA, ran = NA))
  }
  t_done <- as.numeric(done[3L])
  t0 <- as.numeric(done[4L])
  if (done[2L] == "finished" && t_done < sent) {
    return(list(result = "finished before the interrupt", latency = NA, ran = t_done - t0))
  }
  list(result = done[2L], latency = t_done - sent, ran = t_done - t0)
}

if ("--no-latency" %in% args) latency_cases <- list()
cat("interrupt latency:\n")
lat <- lapply(latency_cases, function(cs) {
  r <- measure_latency(cs)
  cat(sprintf("  %-60s %s, latency %s s\n", cs$name, r$result, format(r$latency, digits = 3)))
  r
})

# ---- The report ----------------------------------------------------------------

rev_line <- tryCatch(system2("git", c("-C", shQuote(root), "log", "-1", shQuote("--format=%h %s")),
                             stdout = TRUE), error = function(e) "unknown")
ok <- timing$status == "ok"
slow <- timing[order(-timing$seconds), ][seq_len(min(25L, nrow(timing))), ]
by_fun <- do.call(rbind, lapply(split(timing, factor(timing$fun)), function(d) data.frame(
  fun = d$fun[1L], calls = nrow(d), ok = sum(d$status == "ok"),
  errors = sum(d$status == "error"), timeouts = sum(d$status == "timeout"),
  over_1s = sum(d$seconds > 1, na.rm = TRUE),
  median_ms = 1000 * stats::median(d$seconds[d$status == "ok"]),
  max_s = max(d$seconds, na.rm = TRUE))))
fmt_s <- function(x) ifelse(is.na(x), "NA", formatC(x, format = "f", digits = 3))
md <- c(
  "# Stress benchmark (bench/stress.R)", "",
  sprintf("Run %s on %s, R %s, %d cores; build: %s.", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
          Sys.info()[["nodename"]], getRversion(), parallel::detectCores(), rev_line[1L]),
  sprintf("Calls: %d (the stress table's primary calls, default method), each under a limit of %g s%s.",
          nrow(timing), limit, if (stress_isolated()) ", each in a forked child killed at the limit" else ""),
  if (stress_isolated()) paste(
    "Times in forked children include their copy-on-write page faults (a few ms a call);",
    "time a build whose native code polls for interrupts without --isolate."),
  sprintf("Total %.1f s%s; %d calls above 1 s (target: none); %d errors; %d time-outs.", total,
          if (nzchar(from_csv)) " (the sum over the calls, timed in parallel shards)" else "",
          sum(timing$seconds > 1, na.rm = TRUE), sum(timing$status == "error"),
          sum(timing$status == "timeout")), "",
  "## By function", "",
  "| function | calls | ok | errors | time-outs | > 1 s | median (ms) | max (s) |",
  "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |",
  sprintf("| %s | %d | %d | %d | %d | %d | %s | %s |", by_fun$fun, by_fun$calls, by_fun$ok,
          by_fun$errors, by_fun$timeouts, by_fun$over_1s, fmt_s(by_fun$median_ms), fmt_s(by_fun$max_s)),
  "", "## The slowest calls", "",
  "| seconds | status | call |", "| ---: | --- | --- |",
  sprintf("| %s | %s | %s |", fmt_s(slow$seconds), slow$status, slow$name),
  "", "## Errors (first 20)", "",
  if (any(timing$status == "error")) {
    e <- timing[timing$status == "error", ][seq_len(min(20L, sum(timing$status == "error"))), ]
    sprintf("- %s: %s", e$name, gsub("\n", " ", e$message))
  } else "none",
  "", "## Interrupt latency", "",
  "SIGINT sent 0.5 s after the call started (target: the interrupt reported within 0.2 s).", "",
  "| call | result | latency (s) | ran (s) |", "| --- | --- | ---: | ---: |",
  sprintf("| %s | %s | %s | %s |", vapply(latency_cases, `[[`, "", "name"),
          vapply(lat, `[[`, "", "result"), fmt_s(vapply(lat, function(r) as.numeric(r$latency), 0)),
          fmt_s(vapply(lat, function(r) as.numeric(r$ran), 0))))
dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
writeLines(md, out_file)
utils::write.csv(timing, sub("\\.md$", ".csv", out_file), row.names = FALSE)
cat(sprintf("stress: %.1f s in all; results in %s\n", total, out_file))
