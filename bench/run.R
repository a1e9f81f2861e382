# The benchmark: Tarvolen against what an R user would write without it.
#
#   bash bench/run.sh            # installs the package, builds the profiling
#                                # driver, then runs this script
#   bash bench/run.sh --quick    # a smoke run: two sizes, few repetitions
#
# For a table of cases (total trials 10 to 10^6; balanced, lopsided and
# pinned samples) it measures, in one run:
# - time per call, the median of repeated runs, of the package's R functions
#   (and of the bare batch .Call under them, for the wrappers' share) and of
#   the plain-R peers in bench/peers.R;
# - the absolute error of every method against the high-accuracy references
#   in tests/testthat/helper-reference.R;
# - for the C++ core, the integrand evaluations per call (counted natively)
#   and the share of instructions spent in the Beta density and distribution
#   function (callgrind, attributed by source line, so that code Boost
#   inlines into the integrand counts as Boost's);
# - the scaling of the vectorised functions over threads.
# Results go to bench/results/: benchmark.md, benchmark.csv, timing.png.

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
stopifnot(file.exists(file.path(root, "bench", "peers.R")))
out_dir <- file.path(root, "bench", "results")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
driver <- file.path(root, "build", "bench", "driver")
driver_count <- file.path(root, "build", "bench", "driver_count")

suppressPackageStartupMessages(library(Tarvolen))
source(file.path(root, "tests", "testthat", "helper-reference.R"))
source(file.path(root, "bench", "peers.R"))
set.seed(20240611)

say <- function(...) message(sprintf(...))
started <- Sys.time()
load_at_start <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1], error = function(e) "?")

# ---------------------------------------------------------------------------
# Cases

sizes <- if (quick) c(10, 1000) else 10^(1:6)

source(file.path(root, "bench", "cases.R"))
cases <- do.call(rbind, lapply(sizes, function(N) do.call(rbind, lapply(scenarios, make_case, N = N))))
cases$label <- sprintf("%d/%d vs %d/%d", as.integer(cases$s1), as.integer(cases$n1),
                       as.integer(cases$s2), as.integer(cases$n2))

# ---------------------------------------------------------------------------
# Timing

now <- function() as.numeric(Sys.time())

# Median seconds per call of each function in `fs`, timed interleaved (one
# batch of each per repetition, so that drift of the machine hits all
# alike).  A batch repeats a call enough times to last `batch` seconds; the
# number of repetitions fits `budget` seconds, within [min_reps, max_reps].
time_calls <- function(fs, budget = if (quick) 0.3 else 1.5, batch = 0.02,
                       min_reps = 3, max_reps = if (quick) 5 else 15) {
  for (f in fs) {  # warm up: byte-compilation, caches, first allocations
    t0 <- now(); f()
    if (now() - t0 < 0.01) for (i in 1:5) f()
  }
  first <- vapply(fs, function(f) { t0 <- now(); f(); now() - t0 }, 0)
  k <- pmax(1, ceiling(batch / pmax(first, 1e-6)))
  reps <- max(min_reps, min(max_reps, floor(budget / sum(first * k))))
  times <- matrix(NA_real_, reps, length(fs), dimnames = list(NULL, names(fs)))
  for (r in seq_len(reps)) {
    for (j in seq_along(fs)) {
      f <- fs[[j]]
      kk <- k[[j]]
      gc(FALSE)
      t0 <- now()
      for (i in seq_len(kk)) f()
      times[r, j] <- (now() - t0) / kk
    }
  }
  apply(times, 2, median)
}

as_int <- function(x) as.integer(round(x))

# ---------------------------------------------------------------------------
# Per-call measurements

rows <- list()
add_row <- function(case, job, method, seconds, error, extra = list()) {
  rows[[length(rows) + 1L]] <<- c(list(N = case$N, scenario = case$scenario, label = case$label,
                                       job = job, method = method, seconds = seconds,
                                       error = error), extra)
}

# Wrapper share: (R function - bare batch .Call) / R function.
wrapper_rows <- list()
add_wrapper <- function(case, job, r_seconds, call_seconds) {
  wrapper_rows[[length(wrapper_rows) + 1L]] <<- list(
    N = case$N, scenario = case$scenario, job = job, r = r_seconds, call = call_seconds,
    share = (r_seconds - call_seconds) / r_seconds)
}

for (ci in seq_len(nrow(cases))) {
  cs <- cases[ci, ]
  s1 <- cs$s1; n1 <- cs$n1; s2 <- cs$s2; n2 <- cs$n2
  i1 <- as_int(s1); j1 <- as_int(n1); i2 <- as_int(s2); j2 <- as_int(n2)
  say("[%5.0fs] N = %g, %s (%s)", now() - as.numeric(started), cs$N, cs$scenario, cs$label)

  # P(p1 - p2 >= 0).
  ref <- ref_tail(s1, n1, s2, n2, cs$delta)
  ref_closed <- ref_tail_closed(s1, n1, s2, n2)
  t <- time_calls(list(
    ours = function() pdiff(s1, n1, s2, n2, delta = cs$delta),
    call = function() .Call("pdiffBatch", i1, j1, i2, j2, cs$delta, 1e-10, 1L, PACKAGE = "Tarvolen"),
    integrate = function() peer_pdiff_integrate(s1, n1, s2, n2, cs$delta),
    closed = function() peer_pdiff_closed(s1, n1, s2, n2)))
  tm <- time_calls(list(mc = function() peer_pdiff_mc(s1, n1, s2, n2, cs$delta)),
                   budget = 0.5, batch = 0)
  mc <- peer_pdiff_mc(s1, n1, s2, n2, cs$delta)
  add_row(cs, "pdiff", "ours", t[["ours"]], abs(pdiff(s1, n1, s2, n2) - ref),
          list(ref_check = abs(ref - ref_closed)))
  add_row(cs, "pdiff", "integrate", t[["integrate"]], abs(peer_pdiff_integrate(s1, n1, s2, n2, 0) - ref))
  add_row(cs, "pdiff", "monte carlo", tm[["mc"]], abs(mc[["estimate"]] - ref), list(se = mc[["se"]]))
  add_row(cs, "pdiff", "closed form", t[["closed"]], abs(peer_pdiff_closed(s1, n1, s2, n2) - ref))
  add_wrapper(cs, "pdiff", t[["ours"]], t[["call"]])

  # The interval for p1 - p2.
  ref <- ref_diff_ci(s1, n1, s2, n2, cs$tailProb)
  err_ci <- function(x) max(abs(unlist(x) - ref))
  t <- time_calls(list(
    ours = function() pdiffCI(s1, n1, s2, n2, tailProb = cs$tailProb),
    call = function() .Call("pdiffCIBatch", i1, j1, i2, j2, cs$tailProb, 1L, PACKAGE = "Tarvolen"),
    uniroot = function() peer_pdiffCI_uniroot(s1, n1, s2, n2, cs$tailProb),
    mc = function() peer_pdiffCI_mc(s1, n1, s2, n2, cs$tailProb)),
    budget = if (quick) 0.5 else 2, batch = 0.01)
  o <- pdiffCI(s1, n1, s2, n2, tailProb = cs$tailProb)
  add_row(cs, "pdiffCI", "ours", t[["ours"]], err_ci(c(o$lower, o$upper)))
  add_row(cs, "pdiffCI", "uniroot", t[["uniroot"]],
          err_ci(peer_pdiffCI_uniroot(s1, n1, s2, n2, cs$tailProb)))
  add_row(cs, "pdiffCI", "monte carlo", t[["mc"]],
          err_ci(peer_pdiffCI_mc(s1, n1, s2, n2, cs$tailProb)))
  add_wrapper(cs, "pdiffCI", t[["ours"]], t[["call"]])

  # The interval for one proportion (the first sample).  The package's
  # interval is centred on the estimate and qbeta()'s is equal-tailed, so
  # the error compared is that of the posterior mass each holds.
  target <- 1 - cs$alphaLevel
  t <- time_calls(list(
    ours = function() singleCI(s1, n1, alphaLevel = cs$alphaLevel),
    call = function() .Call("singleCIBatch", i1, j1, cs$alphaLevel, 1L, PACKAGE = "Tarvolen"),
    qbeta = function() peer_singleCI_qbeta(s1, n1, cs$alphaLevel)))
  o <- singleCI(s1, n1, alphaLevel = cs$alphaLevel)
  q <- peer_singleCI_qbeta(s1, n1, cs$alphaLevel)
  add_row(cs, "singleCI", "ours", t[["ours"]],
          abs(ref_single_mass(o$lower, o$upper, s1, n1) - target))
  add_row(cs, "singleCI", "qbeta", t[["qbeta"]],
          abs(ref_single_mass(q[["lower"]], q[["upper"]], s1, n1) - target))
  add_wrapper(cs, "singleCI", t[["ours"]], t[["call"]])

  # The band probability P(-h <= p1 - p2 < h).
  h <- cs$halfWidth
  ref <- ref_band(s1, n1, s2, n2, h)
  t <- time_calls(list(
    ours = function() pdiffInRegion(s1, n1, s2, n2, h),
    call = function() .Call("pdiffInRegionBatch", i1, j1, i2, j2, h, 1L, PACKAGE = "Tarvolen"),
    integrate = function() peer_band_integrate(s1, n1, s2, n2, h)))
  tm <- time_calls(list(mc = function() peer_band_mc(s1, n1, s2, n2, h)), budget = 0.5, batch = 0)
  mc <- peer_band_mc(s1, n1, s2, n2, h)
  add_row(cs, "band", "ours", t[["ours"]], abs(pdiffInRegion(s1, n1, s2, n2, h) - ref))
  add_row(cs, "band", "integrate", t[["integrate"]], abs(peer_band_integrate(s1, n1, s2, n2, h) - ref))
  add_row(cs, "band", "monte carlo", tm[["mc"]], abs(mc[["estimate"]] - ref), list(se = mc[["se"]]))
  add_wrapper(cs, "band", t[["ours"]], t[["call"]])
}

fill <- function(l) {
  keys <- unique(unlist(lapply(l, names)))
  do.call(rbind, lapply(l, function(r) {
    r[setdiff(keys, names(r))] <- NA
    as.data.frame(r[keys], stringsAsFactors = FALSE)
  }))
}
res <- fill(rows)
wrap <- fill(wrapper_rows)

# The wrappers' own cost per call.  It does not depend on the number of
# trials, and a difference of two timings of calls that take milliseconds is
# lost in the machine's noise, so it is measured directly: the R function
# runs with its native call replaced by a stub that returns the batch entry
# point's result for the same arguments (checked to give the identical
# value), and the bare .Call of an empty batch adds the cost of entering
# native code and converting the columns.
stub_of <- function(fun_name, native_result) {
  ns <- asNamespace("Tarvolen")
  env <- new.env(parent = ns)
  env$.Call <- function(...) native_result
  for (nm in c(fun_name, "run_batch")) {
    f <- get(nm, envir = ns)
    environment(f) <- env
    assign(nm, f, envir = env)
  }
  get(fun_name, envir = env)
}
wrapper_cost <- function(fun_name, args, native_result, empty_call,
                         expected = do.call(get(fun_name, envir = asNamespace("Tarvolen")), args)) {
  stub <- tryCatch(stub_of(fun_name, native_result), error = function(e) NULL)
  if (is.null(stub) || !identical(do.call(stub, args), expected)) {
    # The R code no longer has the shape the stub expects: the caller falls
    # back on the difference of two timings.
    return(c(r = NA, call = NA, total = NA))
  }
  t <- time_calls(list(r = function() do.call(stub, args), call = empty_call),
                  budget = if (quick) 1 else 3, max_reps = 40)
  c(r = t[["r"]], call = t[["call"]], total = t[["r"]] + t[["call"]])
}
say("[%5.0fs] wrapper cost", now() - as.numeric(started))
cs <- cases[1, ]
i1 <- as_int(cs$s1); j1 <- as_int(cs$n1); i2 <- as_int(cs$s2); j2 <- as_int(cs$n2)
e <- integer(0); ed <- numeric(0)
wrapper_detail <- rbind(
  pdiff = wrapper_cost("pdiff", list(cs$s1, cs$n1, cs$s2, cs$n2),
                       .Call("pdiffBatch", i1, j1, i2, j2, 0, 1e-10, 1L, PACKAGE = "Tarvolen"),
                       function() .Call("pdiffBatch", e, e, e, e, ed, ed, 1L, PACKAGE = "Tarvolen")),
  pdiffCI = wrapper_cost("pdiffCI", list(cs$s1, cs$n1, cs$s2, cs$n2),
                         .Call("pdiffCIBatch", i1, j1, i2, j2, 0.025, 1L, PACKAGE = "Tarvolen"),
                         function() .Call("pdiffCIBatch", e, e, e, e, ed, 1L, PACKAGE = "Tarvolen")),
  singleCI = wrapper_cost("singleCI", list(cs$s1, cs$n1),
                          .Call("singleCIBatch", i1, j1, 0.05, 1L, PACKAGE = "Tarvolen"),
                          function() .Call("singleCIBatch", e, e, ed, 1L, PACKAGE = "Tarvolen")),
  band = wrapper_cost("pdiffInRegion", list(cs$s1, cs$n1, cs$s2, cs$n2, cs$halfWidth),
                      .Call("pdiffInRegionBatch", i1, j1, i2, j2, cs$halfWidth, 1L, PACKAGE = "Tarvolen"),
                      function() .Call("pdiffInRegionBatch", e, e, e, e, ed, 1L, PACKAGE = "Tarvolen")))
wrapper_fixed <- wrapper_detail[, "total"]
# Where the stub could not be used: the median difference of the timings.
for (j in names(wrapper_fixed)[is.na(wrapper_fixed)]) {
  w <- wrap[wrap$job == j, ]
  wrapper_fixed[[j]] <- median(w$r - w$call)
}

# ---------------------------------------------------------------------------
# The core, profiled: evaluations per call and the Beta share
#
# The profiling driver (bench/profile/driver.cpp) runs one computation of
# the C++ core on one case.  Where it goes is measured by sampling with perf
# (cpu-clock, so it needs no hardware counters) while the driver repeats the
# call for a second; each sampled address is attributed to a source line
# with addr2line, following the chain of inlined calls: the innermost frame
# not in a C++ standard header decides.  Lines in the package's src/ are the
# core's own work (integrator, searches, integrand logic, conversions);
# lines in Boost's headers, and libm, are the Beta evaluations; the driver's
# own lines, the kernel and the loader are left out.  Boost's distribution
# layer (boost/math/distributions/: forming the distribution objects and the
# argument checks of pdf and cdf) is also counted on its own.
#
# Without perf, callgrind does the same by instructions (callgrind_annotate
# attributes inlined code to its source file too).  Valgrind runs x87 long
# double arithmetic in double precision, though (see driver.cpp): its
# figures are less faithful, and a call that runs away under it is cut off.

driver_args <- function(job, cs) {
  k <- as.character(as_int(c(cs$s1, cs$n1, cs$s2, cs$n2)))
  switch(job,
         pdiff = c("pdiff", k, sprintf("%.17g", cs$delta)),
         pdiffCI = c("pdiffCI", k, sprintf("%.17g", cs$tailProb)),
         band = c("band", k, sprintf("%.17g", cs$halfWidth)),
         singleCI = c("single", k[1:2], sprintf("%.17g", cs$alphaLevel)))
}

# The bucket of a source file.
bucket_of <- function(file) {
  pre <- paste0(root, "/")
  file <- ifelse(startsWith(file, pre), substring(file, nchar(pre) + 1L), file)
  ifelse(startsWith(file, "src/"), "ours",
  ifelse(startsWith(file, "bench/"), "driver",
  ifelse(grepl("/boost/", file, fixed = TRUE),
         ifelse(grepl("/boost/math/distributions/", file, fixed = TRUE), "dist", "beta"),
  ifelse(grepl("^/usr/include/", file), "std", "other"))))
}

shares <- function(counts) {
  # counts: named vector over ours, dist, beta, other (driver left out).
  get <- function(k) if (is.na(counts[k])) 0 else counts[[k]]
  total <- get("ours") + get("dist") + get("beta") + get("other")
  c(total = total, ours = get("ours") / total, dist = get("dist") / total,
    beta = (get("dist") + get("beta")) / total)
}

perf_split <- function(args, seconds) {
  data <- tempfile("perf.")
  on.exit(unlink(data), add = TRUE)
  system2("perf", c("record", "-q", "-e", "cpu-clock", "-F", "10000", "-o", data, driver, args,
                    "--repeat", seconds), stdout = FALSE, stderr = FALSE)
  s <- system2("perf", c("script", "-i", data, "-F", "ip,dso"), stdout = TRUE, stderr = FALSE)
  m <- regmatches(s, regexec("^\\s*([0-9a-f]+)\\s+\\((.*)\\)\\s*$", s))
  m <- m[lengths(m) == 3]
  ip <- sub("^0+", "", vapply(m, `[`, "", 2))
  dso <- vapply(m, `[`, "", 3)
  in_driver <- dso == driver
  libm <- grepl("/libm[.-]", dso)
  # Addresses in the driver: their chains of inlined frames.
  addrs <- unique(ip[in_driver])
  frames <- system2("addr2line", c("-a", "-i", "-e", driver, paste0("0x", addrs)),
                    stdout = TRUE, stderr = FALSE)
  start <- grepl("^0x[0-9a-f]+$", frames)
  group <- cumsum(start)
  first <- tapply(seq_along(frames), group, function(k) {
    files <- sub(":[0-9?]+( \\(discriminator [0-9]+\\))?$", "", frames[k[-1]])
    b <- bucket_of(files)
    b <- b[b != "std"]
    if (length(b)) b[1] else "other"
  })
  names(first) <- sub("^0x0*", "", frames[start])
  b <- rep("excluded", length(ip))
  b[in_driver] <- first[ip[in_driver]]
  b[libm] <- "beta"
  counts <- table(b[b != "excluded" & b != "driver"])
  c(shares(counts), samples = sum(counts))
}

callgrind_split <- function(args, job) {
  cg <- tempfile("callgrind.")
  rec <- tempfile("record.")
  on.exit(unlink(c(cg, rec)), add = TRUE)
  extra <- character(0)
  if (job == "pdiffCI") {
    system2(driver_count, c(args, "--record", rec), stdout = FALSE)
    extra <- c("--force", rec)
  }
  status <- suppressWarnings(system2(
    "valgrind", c("--tool=callgrind", "--collect-atstart=no",
                  paste0("--callgrind-out-file=", cg), driver, args, extra),
    stdout = FALSE, stderr = FALSE, timeout = if (quick) 60 else 300))
  if (!identical(as.integer(status), 0L) || !file.exists(cg)) {
    return(c(total = NA, ours = NA, dist = NA, beta = NA, samples = NA))
  }
  lines <- system2("callgrind_annotate", c("--inclusive=no", "--threshold=100",
                                           "--show-percs=no", shQuote(cg)),
                   stdout = TRUE, stderr = FALSE)
  start <- grep("file:function", lines, fixed = TRUE)[1]
  stop_at <- grep("^-- Auto-annotated", lines)
  end <- if (length(stop_at)) stop_at[1] - 1 else length(lines)
  body <- lines[(start + 2):end]
  m <- regmatches(body, regexec("^\\s*([0-9,]+)\\s+(\\S.*)$", body))
  m <- m[lengths(m) == 3]
  ir <- as.numeric(gsub(",", "", vapply(m, `[`, "", 2)))
  where <- vapply(m, `[`, "", 3)
  # The file of each entry; a C++ standard header's cost goes with the
  # function it was inlined into (Boost's, or the core's when the function
  # is one of the core's).
  file <- sub(":.*$", "", where)
  fn <- sub("^[^:]*:", "", where)
  b <- bucket_of(file)
  core_fn <- grepl("^(double Adapt::|pdiff|Bounds |singleCIInCPP|\\(anonymous namespace\\)::)", fn)
  b[b == "std"] <- ifelse(core_fn[b == "std"], "ours", "beta")
  b[grepl("libm", where, fixed = TRUE)] <- "beta"
  counts <- tapply(ir, b, sum)
  counts <- counts[names(counts) != "driver"]
  c(shares(counts), samples = NA)
}

have_perf <- nzchar(Sys.which("perf")) && nzchar(Sys.which("addr2line")) && file.exists(driver) &&
  identical(suppressWarnings(system2("perf", c("record", "-q", "-e", "cpu-clock", "-o", "/dev/null",
                                               "true"), stdout = FALSE, stderr = FALSE)), 0L)
have_valgrind <- nzchar(Sys.which("valgrind")) && nzchar(Sys.which("callgrind_annotate")) &&
  file.exists(driver)
profiler <- if (have_perf) "perf" else if (have_valgrind) "callgrind" else "none"

profile_one <- function(job, cs) {
  a <- driver_args(job, cs)
  counted <- system2(driver_count, a, stdout = TRUE)
  evals <- as.numeric(sub("^evaluations ", "", grep("^evaluations ", counted, value = TRUE)))
  split <- if (profiler == "perf") perf_split(a, if (quick) 0.3 else 1) else callgrind_split(a, job)
  data.frame(N = cs$N, scenario = cs$scenario, job = job, evaluations = evals,
             profiler = profiler, samples = split[["samples"]], beta_share = split[["beta"]],
             ours_share = split[["ours"]], dist_share = split[["dist"]])
}

prof <- NULL
if (profiler != "none" && file.exists(driver_count)) {
  say("[%5.0fs] profiles (%s)", now() - as.numeric(started), profiler)
  jobs <- expand.grid(job = c("pdiff", "pdiffCI", "singleCI", "band"), ci = seq_len(nrow(cases)),
                      stringsAsFactors = FALSE)
  cores <- max(1L, min(4L, parallel::detectCores()))
  prof <- do.call(rbind, parallel::mclapply(seq_len(nrow(jobs)), function(k) {
    profile_one(jobs$job[k], cases[jobs$ci[k], ])
  }, mc.cores = cores, mc.preschedule = FALSE))
} else {
  say("neither perf nor valgrind, or no profiling driver: no profile figures")
}

# ---------------------------------------------------------------------------
# Thread scaling: 1,000 cases of 1,000 trials per arm for pdiff() and
# singleCI(); fewer for pdiffInRegion() and pdiffCI(), whose cases cost 20
# and 100 times more; one case of pdiffCI(), whose two searches run
# concurrently.  On 1, 2 and (where there are that many cores) 4 threads,
# and the bare batch .Call on one thread for the wrappers' share.  The
# variants are timed interleaved, five times each; the results must be
# identical to one thread's.

cores_here <- parallel::detectCores()
scaling_reps <- if (quick) 3L else 5L
thread_counts <- c(1L, 2L, if (cores_here >= 4) 4L)
nc <- if (quick) 100L else 1000L
idx <- seq_len(nc) - 1L
bs1 <- 100 + idx %% 41; bs2 <- 80 + (idx * 7L) %% 43; bn <- 1000
nb <- nc %/% 5L
nci <- nc %/% 25L
scaling_jobs <- list(
  pdiff = list(n = nc, f = function(k) pdiff(bs1, bn, bs2, bn, threads = k),
               fun = "pdiff", args = list(bs1, bn, bs2, bn),
               g = function() .Call("pdiffBatch", as_int(bs1), as_int(bn), as_int(bs2),
                                    as_int(bn), 0, 1e-10, 1L, PACKAGE = "Tarvolen")),
  singleCI = list(n = nc, f = function(k) singleCI(bs1, bn, threads = k),
                  fun = "singleCI", args = list(bs1, bn),
                  g = function() .Call("singleCIBatch", as_int(bs1), as_int(bn), 0.05, 1L,
                                       PACKAGE = "Tarvolen")),
  band = list(n = nb, f = function(k) pdiffInRegion(bs1[1:nb], bn, bs2[1:nb], bn, 0.01, threads = k),
              fun = "pdiffInRegion", args = list(bs1[1:nb], bn, bs2[1:nb], bn, 0.01),
              g = function() .Call("pdiffInRegionBatch", as_int(bs1[1:nb]), as_int(bn),
                                   as_int(bs2[1:nb]), as_int(bn), 0.01, 1L, PACKAGE = "Tarvolen")),
  pdiffCI = list(n = nci, f = function(k) pdiffCI(bs1[1:nci], bn, bs2[1:nci], bn, threads = k),
                 fun = "pdiffCI", args = list(bs1[1:nci], bn, bs2[1:nci], bn),
                 g = function() .Call("pdiffCIBatch", as_int(bs1[1:nci]), as_int(bn),
                                      as_int(bs2[1:nci]), as_int(bn), 0.025, 1L,
                                      PACKAGE = "Tarvolen")),
  `pdiffCI, one case` = list(n = 1L, f = function(k) pdiffCI(120, 1000, 100, 1000, threads = k),
                             fun = "pdiffCI", args = list(120, 1000, 100, 1000),
                             g = function() .Call("pdiffCIBatch", 120L, 1000L, 100L, 1000L, 0.025,
                                                  1L, PACKAGE = "Tarvolen")))
# The yardstick: independent Beta evaluations on k threads that share
# nothing (bench/profile/scaling.cpp), about as long on one thread as the
# pdiff() batch.  Its speed-up is what this machine gives at the time; it
# runs before and after the batches, since a shared machine changes.
yardstick <- file.path(root, "build", "bench", "scaling")
yard_evals <- if (quick) 40000L else 400000L
run_yardstick <- function(label) {
  if (!file.exists(yardstick)) return(NULL)
  say("[%5.0fs] threads: the machine's yardstick (%s)", now() - as.numeric(started), label)
  yt <- matrix(NA_real_, scaling_reps, length(thread_counts))
  for (r in seq_len(scaling_reps)) for (j in seq_along(thread_counts)) {
    yt[r, j] <- as.numeric(system2(yardstick, c(thread_counts[j], yard_evals), stdout = TRUE))
  }
  data.frame(job = paste0("yardstick, ", label), cases = yard_evals, threads = thread_counts,
             seconds = apply(yt, 2, median), identical = NA, call_seconds = NA_real_,
             wrapper_seconds = NA_real_)
}
yard_before <- run_yardstick("before")

scal <- list()
for (nm in names(scaling_jobs)) {
  jb <- scaling_jobs[[nm]]
  say("[%5.0fs] threads: %s", now() - as.numeric(started), nm)
  reps <- scaling_reps
  times <- matrix(NA_real_, reps, length(thread_counts) + 1L)
  outs <- vector("list", length(thread_counts))
  for (r in seq_len(reps)) {
    for (j in seq_along(thread_counts)) {
      gc(FALSE)
      t0 <- now(); outs[[j]] <- jb$f(thread_counts[j]); times[r, j] <- now() - t0
    }
    gc(FALSE)
    t0 <- now(); nat <- jb$g(); times[r, length(thread_counts) + 1L] <- now() - t0
  }
  med <- apply(times, 2, median)
  # The wrapper's cost on the whole batch, by the stub as above (the bare
  # .Call of an empty batch is negligible against a batch).
  wc <- wrapper_cost(jb$fun, jb$args, nat, function() NULL, expected = outs[[1]])[["r"]]
  for (j in seq_along(thread_counts)) {
    scal[[length(scal) + 1L]] <- data.frame(
      job = nm, cases = jb$n, threads = thread_counts[j], seconds = med[j],
      identical = identical(outs[[j]], outs[[1]]),
      call_seconds = if (j == 1L) med[length(med)] else NA_real_,
      wrapper_seconds = if (j == 1L) wc else NA_real_)
  }
}
yard_after <- run_yardstick("after")
scal <- do.call(rbind, c(list(yard_before), scal, list(yard_after)))
scal$speedup <- ave(scal$seconds, scal$job, FUN = function(s) s[1] / s)

# ---------------------------------------------------------------------------
# Output

fmt_t <- function(s) {
  ifelse(is.na(s), "", ifelse(s >= 1, sprintf("%.2f s", s),
         ifelse(s >= 1e-3, sprintf("%.3g ms", s * 1e3), sprintf("%.3g µs", s * 1e6))))
}
fmt_e <- function(e) ifelse(is.na(e), "", ifelse(e == 0, "0", sprintf("%.1e", e)))
fmt_p <- function(x, digits = 1) ifelse(is.na(x), "", sprintf(paste0("%.", digits, "f%%"), 100 * x))

write.csv(res, file.path(out_dir, "benchmark.csv"), row.names = FALSE)

job_titles <- c(pdiff = "P(p1 − p2 ≥ 0): `pdiff()`",
                pdiffCI = "Interval for p1 − p2, 2.5% in each tail: `pdiffCI()`",
                singleCI = "95% interval for one proportion (the first sample): `singleCI()`",
                band = "P(−h ≤ p1 − p2 < h), h = one posterior sd of the difference: `pdiffInRegion()`")
peers_of <- list(pdiff = c("integrate", "monte carlo", "closed form"),
                 pdiffCI = c("uniroot", "monte carlo"),
                 singleCI = c("qbeta"),
                 band = c("integrate", "monte carlo"))

git_head <- tryCatch(system2("git", c("-C", root, "rev-parse", "--short", "HEAD"), stdout = TRUE,
                             stderr = FALSE), error = function(e) "unknown")
git_changes <- tryCatch(system2("git", c("-C", root, "status", "--porcelain", "--", "src", "R"),
                                stdout = TRUE, stderr = FALSE), error = function(e) character(0))
git_dirty <- if (length(git_changes)) ", with uncommitted changes in src/ or R/" else ""

md <- c("# Benchmark results", "",
        sprintf("Run of %s on %s (%d cores reported; load average %s at the start; R %s; %s).",
                format(started, "%Y-%m-%d %H:%M"), Sys.info()[["nodename"]], cores_here,
                load_at_start, getRversion(), if (quick) "quick run" else "full run"),
        sprintf("Commit %s%s. Produced by `bash bench/run.sh`; see bench/run.R for the method.",
                git_head, git_dirty), "",
        "Times are medians of repeated calls (seconds per call). Errors are absolute,",
        "against the references of tests/testthat/helper-reference.R (quadrature",
        "and closed form, which agree to about 1e-14: errors below ~1e-13 are at the",
        "references' resolution). For the intervals the error is the larger of the",
        "two ends' errors; for `singleCI()` and `qbeta()` it is the error of the",
        "posterior mass the interval holds (the package's interval is centred on",
        "the estimate, qbeta's is equal-tailed, so their ends differ by design).",
        "Monte Carlo uses 10^6 draws; its standard error is in benchmark.csv.",
        "`evals` are integrand evaluations per call of the C++ core (Beta",
        "distribution function evaluations for `singleCI()`); `Beta` is the",
        sprintf("share of the core's %s spent in Boost's Beta density and distribution",
                if (profiler == "perf") "time (perf samples)" else "instructions (callgrind)"),
        "function, `core` the share in the package's own C++ (integrator,",
        "searches, integrand logic). `R wrap` is the share of the R function's",
        "time spent outside the batch `.Call` (its fixed cost, below, over the time).",
        "", "Cases: balanced = two arms of N/2, 12% against 1.5 standard errors",
        "less; lopsided = arms of 0.9 N and 0.1 N, 2% against 1.5 standard errors",
        "less; pinned = two arms of N/2 with 0 and 1 successes.", "")

for (job in names(job_titles)) {
  peers <- peers_of[[job]]
  head <- c("N", "case", "counts", "ours", peers, "err ours", paste("err", peers),
            "evals", "Beta", "core", "R wrap")
  md <- c(md, paste("##", job_titles[[job]]), "",
          paste0("| ", paste(head, collapse = " | "), " |"),
          paste0("|", paste(rep("---", length(head)), collapse = "|"), "|"))
  for (ci in seq_len(nrow(cases))) {
    cs <- cases[ci, ]
    sel <- res[res$job == job & res$N == cs$N & res$scenario == cs$scenario, ]
    get <- function(m, col) { v <- sel[sel$method == m, col]; if (length(v)) v[1] else NA }
    p <- if (!is.null(prof)) prof[prof$job == job & prof$N == cs$N & prof$scenario == cs$scenario, ] else NULL
    w <- wrap[wrap$job == job & wrap$N == cs$N & wrap$scenario == cs$scenario, ]
    cells <- c(format(cs$N, scientific = cs$N >= 1e4), cs$scenario, cs$label,
               fmt_t(get("ours", "seconds")), vapply(peers, function(m) fmt_t(get(m, "seconds")), ""),
               fmt_e(get("ours", "error")), vapply(peers, function(m) fmt_e(get(m, "error")), ""),
               if (length(p$evaluations)) format(p$evaluations, big.mark = ",") else "",
               if (length(p$beta_share)) fmt_p(p$beta_share) else "",
               if (length(p$ours_share)) fmt_p(p$ours_share, 2) else "",
               fmt_p(wrapper_fixed[[job]] / get("ours", "seconds")))
    md <- c(md, paste0("| ", paste(cells, collapse = " | "), " |"))
  }
  md <- c(md, "")
}

if (!is.null(prof)) {
  big <- prof[prof$N > 10, ]
  md <- c(md, "## Where the core's time goes", "",
          sprintf(paste("Measured with %s. Above 10 trials the package's own C++ takes at most",
                        "%s of a call's %s (median %s), and the Beta evaluations at least %s.",
                        "Of the latter, Boost's distribution layer (forming the distribution",
                        "objects and the argument checks of pdf and cdf, inlined into the",
                        "integrand) is at most %s. At 10 trials: own C++ at most %s."),
                  profiler, fmt_p(max(big$ours_share), 2),
                  if (profiler == "perf") "time" else "instructions", fmt_p(median(big$ours_share), 2),
                  fmt_p(min(big$beta_share), 2), fmt_p(max(big$dist_share), 2),
                  fmt_p(max(prof$ours_share[prof$N == 10]), 2)),
          if (profiler == "perf") {
            c(sprintf("About %s samples per call profile (10 kHz over a second of repeated calls),",
                      format(round(median(prof$samples)), big.mark = ",")),
              "so a share of 1% is known to about ±0.1%.")
          } else {
            c("Valgrind computes x87 long double arithmetic in double precision, so",
              "its runs can take other paths than native ones; the evaluation counts",
              "are from native runs.")
          }, "")
}

md <- c(md, "## R wrapper overhead", "",
        "The R functions' own work per call (validation, recycling, result objects),",
        "outside the core: the R function with its native call replaced by a stub",
        "that returns the same result, plus the bare `.Call` of an empty batch",
        "(entering native code, converting columns):",
        paste0(paste(sprintf("%s %s (R %s + .Call %s)", names(wrapper_fixed), fmt_t(wrapper_fixed),
                             fmt_t(wrapper_detail[, "r"]), fmt_t(wrapper_detail[, "call"])),
                     collapse = ", "), "."),
        "Its share of a call at each size, against the slowest and the fastest of",
        "the three cases:", "",
        "| N | pdiff | pdiffCI | singleCI | band |", "|---|---|---|---|---|")
for (N in sizes) {
  cells <- vapply(c("pdiff", "pdiffCI", "singleCI", "band"), function(j) {
    t <- res$seconds[res$N == N & res$job == j & res$method == "ours"]
    sprintf("%s – %s", fmt_p(wrapper_fixed[[j]] / max(t)), fmt_p(wrapper_fixed[[j]] / min(t)))
  }, "")
  md <- c(md, paste0("| ", format(N, scientific = N >= 1e4), " | ", paste(cells, collapse = " | "), " |"))
}
sc_core <- res$seconds[res$job == "singleCI" & res$method == "ours" & res$N > 10] -
  wrapper_fixed[["singleCI"]]
md <- c(md, "", sprintf(paste(
  "Above 10 trials the one-proportion core takes %s to %s per call, so 3%% of a",
  "`singleCI()` call is %s to %s of the R function's own work: entering native code",
  "from R at all (the empty `.Call`) costs %s, and the checks and the result frame",
  "the rest. In a vectorised call the fixed cost is shared by all cases (the",
  "`R wrap` column of the thread table below: 1,000 cases)."),
  fmt_t(min(sc_core)), fmt_t(max(sc_core)), fmt_t(0.03 / 0.97 * min(sc_core)),
  fmt_t(0.03 / 0.97 * max(sc_core)), fmt_t(wrapper_detail["singleCI", "call"])),
  "", "The per-case differences of the timings of the R function and of the",
  "batch `.Call` (noisier) are in wrapper.csv.", "")

md <- c(md, "## Threads", "",
        sprintf(paste("%d cases of 1,000 trials per arm (%d for `pdiffInRegion()`, %d for",
                      "`pdiffCI()`), through the R functions, medians of %d interleaved runs;"),
                nc, nb, nci, scaling_reps),
        sprintf("this machine reports %d cores. `identical`: the results equal one thread's.",
                cores_here), "",
        if (!is.null(yard_before)) c(
          sprintf(paste("`yardstick`: %s independent Beta distribution function evaluations",
                        "split evenly over threads that share nothing (bench/profile/scaling.cpp),"),
                  format(yard_evals, big.mark = ",")),
          "before and after the batches: the speed-up this machine itself gives at the",
          "time, and so about the most a batch can get.", ""),
        "`R wrap`: the R function's own cost on the whole batch (stubbed native call), as a",
        "share of the one-thread time.", "",
        "| job | cases | threads | time | speed-up | identical | R wrap |",
        "|---|---|---|---|---|---|---|")
for (k in seq_len(nrow(scal))) {
  r <- scal[k, ]
  md <- c(md, sprintf("| %s | %s | %d | %s | %.2f× | %s | %s |", r$job,
                      format(r$cases, big.mark = ","), r$threads, fmt_t(r$seconds), r$speedup,
                      if (is.na(r$identical)) "" else if (r$identical) "yes" else "NO",
                      if (is.na(r$wrapper_seconds)) {
                        if (is.na(r$call_seconds)) "" else fmt_p((r$seconds - r$call_seconds) / r$seconds)
                      } else fmt_p(r$wrapper_seconds / r$seconds)))
}
md <- c(md, "", sprintf("Total run time: %.0f s.", now() - as.numeric(started)))
writeLines(md, file.path(out_dir, "benchmark.md"))
if (!is.null(prof)) write.csv(prof, file.path(out_dir, "profile.csv"), row.names = FALSE)
write.csv(scal, file.path(out_dir, "threads.csv"), row.names = FALSE)
write.csv(wrap, file.path(out_dir, "wrapper.csv"), row.names = FALSE)

# The plot: time per call against total trials, one panel per job.
plot_titles <- c(pdiff = "pdiff(): P(p1 - p2 >= 0)", pdiffCI = "pdiffCI(): interval for p1 - p2",
                 singleCI = "singleCI(): one proportion", band = "pdiffInRegion(): band probability")
png(file.path(out_dir, "timing.png"), width = 1400, height = 1100, res = 130)
op <- par(mfrow = c(2, 2), mar = c(4.2, 4.5, 2.5, 1), las = 1)
cols <- c(ours = "black", integrate = "#1b9e77", uniroot = "#1b9e77", `monte carlo` = "#d95f02",
          `closed form` = "#7570b3", qbeta = "#e7298a")
ltys <- c(balanced = 1, lopsided = 2, pinned = 3)
pchs <- c(balanced = 16, lopsided = 17, pinned = 1)
for (job in names(job_titles)) {
  sel <- res[res$job == job, ]
  methods <- c("ours", peers_of[[job]])
  yr <- range(sel$seconds)
  plot(range(sizes), c(yr[1], yr[2] * 40), log = "xy", type = "n", xaxt = "n",
       xlab = "total trials", ylab = "", main = plot_titles[[job]])
  axis(1, at = sizes, labels = parse(text = sprintf("10^%d", log10(sizes))))
  mtext("seconds per call", side = 2, line = 3.4, las = 0, cex = 0.8)
  for (m in methods) for (sc in scenarios) {
    s <- sel[sel$method == m & sel$scenario == sc, ]
    s <- s[order(s$N), ]
    lines(s$N, s$seconds, col = cols[[m]], lty = ltys[[sc]], lwd = if (m == "ours") 2.2 else 1.5)
    points(s$N, s$seconds, col = cols[[m]], pch = pchs[[sc]], cex = 0.8)
  }
  legend("topleft", bty = "n", cex = 0.72, ncol = 2,
         legend = c(methods, scenarios), col = c(cols[methods], rep("grey40", 3)),
         lty = c(rep(1, length(methods)), ltys), pch = c(rep(NA, length(methods)), pchs),
         lwd = 1.5)
}
par(op)
invisible(dev.off())

say("[%5.0fs] wrote %s", now() - as.numeric(started), out_dir)
