# Vectorised calls on several threads: the results are bit-identical to one
# thread's, a failing element is named, and an interrupt stops a batch
# without leaving anything behind.

# Samples from 1 to 10^4 trials, balanced and lopsided, pinned at 0 and 1.
thread_table <- data.frame(
  s1 = c(0, 1, 0, 3, 9, 0, 50, 12, 2, 60, 18, 0, 600, 1, 45, 7, 0, 5000, 30, 1),
  n1 = c(1, 1, 9, 10, 10, 50, 50, 50, 90, 500, 900, 5000, 5000, 1, 100, 30, 3, 10000, 100, 2),
  s2 = c(0, 0, 0, 6, 1, 50, 0, 5, 0, 50, 1, 1, 550, 0, 45, 7, 2, 4900, 40, 1),
  n2 = c(1, 1, 1, 20, 10, 50, 50, 50, 10, 500, 100, 5000, 5000, 1, 100, 9, 3, 10000, 100, 1)
)
# The interval costs a hundred times more per case: its table keeps to small
# samples.
small <- thread_table$n1 + thread_table$n2 <= 120

thread_counts <- c(1L, 2L, 3L)

# Every function of the package on the table, on `threads` threads, through
# the R interface (TRUE) or the batch entry points (FALSE).
all_results <- function(threads, through_r) {
  t <- thread_table
  ts <- thread_table[small, ]
  shift <- rep_len(c(-0.3, -0.01, 0, 0.02, 0.5), nrow(t))
  tol <- rep_len(c(1e-10, 1e-6, 1e-16), nrow(t))
  width <- rep_len(c(0.01, 0.1, 0), nrow(t))
  level <- rep_len(c(0.05, 0.2, 0.5), 2 * nrow(t))
  tail <- rep_len(c(0.025, 0.1), nrow(ts))
  if (through_r) {
    return(list(
      pdiff = pdiff(t$s1, t$n1, t$s2, t$n2, delta = shift, tol = tol, threads = threads,
                    method = "reference"),
      band = pdiffInRegion(t$s1, t$n1, t$s2, t$n2, halfWidth = width, threads = threads,
                            method = "reference"),
      single = singleCI(c(t$s1, t$s2), c(t$n1, t$n2), alphaLevel = level, threads = threads,
                        method = "reference"),
      interval = pdiffCI(ts$s1, ts$n1, ts$s2, ts$n2, tailProb = tail, threads = threads,
                         method = "reference")
    ))
  }
  i <- function(x) as.integer(x)
  list(
    pdiff = native("pdiffBatch", i(t$s1), i(t$n1), i(t$s2), i(t$n2), shift, tol, threads),
    band = native("pdiffInRegionBatch", i(t$s1), i(t$n1), i(t$s2), i(t$n2), width, threads),
    single = native("singleCIBatch", i(c(t$s1, t$s2)), i(c(t$n1, t$n2)), level, threads),
    interval = native("pdiffCIBatch", i(ts$s1), i(ts$n1), i(ts$s2), i(ts$n2), tail, threads)
  )
}

test_that("results on 2 and 3 threads are bit-identical to one thread's", {
  for (through_r in c(TRUE, FALSE)) {
    serial <- all_results(1L, through_r)
    # One thread agrees with the scalar entry points, so the comparison is
    # not between two equally wrong batches.
    expect_identical(serial$pdiff[4],
                     native("pdiff", 3L, 10L, 6L, 20L, 0.02, 1e-10))
    for (threads in thread_counts[-1]) {
      parallel <- all_results(threads, through_r)
      for (f in names(serial)) {
        expect_identical(parallel[[f]], serial[[f]],
                         label = sprintf("%s on %d threads (%s)", f, threads,
                                         if (through_r) "R function" else "batch entry point"))
      }
    }
  }
})

test_that("one case of the interval gives the same ends with its two searches concurrent", {
  cases <- rbind(c(120, 1000, 100, 1000), c(0, 40, 40, 40), c(1, 1, 0, 1), c(3, 10, 6, 20))
  for (k in seq_len(nrow(cases))) {
    r <- cases[k, ]
    serial <- pdiffCI(r[1], r[2], r[3], r[4], threads = 1L, method = "reference")
    for (threads in c(2L, 3L)) {
      expect_identical(pdiffCI(r[1], r[2], r[3], r[4], threads = threads, method = "reference"),
                     serial,
                       label = sprintf("%s on %d threads", paste(r, collapse = " "), threads))
    }
  }
})

test_that("the threads option is the default and gives the same bits", {
  serial <- all_results(1L, TRUE)
  withr::with_options(list(Tarvolen.threads = 3L), {
    t <- thread_table
    expect_identical(pdiff(t$s1, t$n1, t$s2, t$n2,
                           delta = rep_len(c(-0.3, -0.01, 0, 0.02, 0.5), nrow(t)),
                           tol = rep_len(c(1e-10, 1e-6, 1e-16), nrow(t)), method = "reference"),
                     serial$pdiff)
    expect_identical(singleCI(c(t$s1, t$s2), c(t$n1, t$n2),
                              alphaLevel = rep_len(c(0.05, 0.2, 0.5), 2 * nrow(t)),
                              method = "reference"),
                     serial$single)
  })
})

test_that("a failing element is named, the first one whatever the thread count", {
  # Counts the R functions would refuse, passed straight to the batch entry
  # points: succ > trials makes the second shape parameter negative.  Element
  # 3 fails; so does element 5 where noted, and the first one is reported.
  s <- c(1L, 2L, 50L, 3L, 4L, 5L)
  s_two <- c(1L, 2L, 50L, 3L, 60L, 5L)
  n <- 10L
  batches <- list(
    pdiff = function(x, k) native("pdiffBatch", x, n, 2L, n, 0, 1e-10, k),
    pdiffInRegion = function(x, k) native("pdiffInRegionBatch", x, n, 2L, n, 0.05, k),
    pdiffCI = function(x, k) native("pdiffCIBatch", x, n, 2L, n, 0.025, k),
    singleCI = function(x, k) native("singleCIBatch", x, n, 0.05, k),
    # The failing sample is the second one here.
    pdiff_second = function(x, k) native("pdiffBatch", 2L, n, x, n, 0, 1e-10, k)
  )
  for (name in names(batches)) {
    for (threads in thread_counts) {
      for (succ in list(s, s_two)) {
        msg <- tryCatch({
          batches[[name]](succ, threads)
          NA_character_
        }, error = conditionMessage)
        expect_match(msg, "^element 3: .*beta_distribution.*argument is -39",
                     label = sprintf("%s on %d threads", name, threads))
      }
    }
  }
  # A failure after valid elements leaves no partial result behind: the
  # session goes on and the same call without the bad element works.
  expect_identical(native("pdiffBatch", s[-3], n, 2L, n, 0, 1e-10, 2L),
                   native("pdiffBatch", s[-3], n, 2L, n, 0, 1e-10, 1L))
})

test_that("an interrupt stops a batch on any thread count and leaves the session usable", {
  # Off R CMD check (the process sends itself SIGINT); the test command runs
  # it (tools/test.sh sets NOT_CRAN).
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not(file.exists("/proc/self/task"), "needs /proc to count threads")
  skip_if(!nzchar(Sys.which("kill")) || !nzchar(Sys.which("sleep")), "needs kill and sleep")
  # In a separate R process, which sends itself SIGINT (what Ctrl-C sends)
  # one second into a batch that takes minutes: the batch must end with an
  # interrupt condition, with no thread left over, and the next calls give
  # the results they gave before.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(c(
    "suppressPackageStartupMessages(library(Tarvolen))",
    "threads_now <- function() length(list.files('/proc/self/task'))",
    "before <- threads_now()",
    "ref <- pdiff(1:5, 10, 2, 10, threads = 2L, method = 'reference')",
    "for (k in c(1L, 2L, 3L)) {",
    "  system(sprintf('(sleep 1; kill -INT %d) >/dev/null 2>&1 &', Sys.getpid()))",
    "  got <- tryCatch({",
    "    pdiffInRegion(rep(100, 5000), 1000, 90, 1000, 0.01, threads = k, method = 'reference')",
    "    'finished'",
    "  }, interrupt = function(e) 'interrupted')",
    "  cat(sprintf('threads=%d %s leftover=%d same=%s\\n', k, got, threads_now() - before,",
    "              identical(pdiff(1:5, 10, 2, 10, threads = k, method = 'reference'), ref)))",
    "}"
  ), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                                  stdout = TRUE, stderr = TRUE, timeout = 240,
                                  env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
  expect_identical(grep("^threads=", out, value = TRUE),
                   sprintf("threads=%d interrupted leftover=0 same=TRUE", 1:3),
                   label = paste(out, collapse = "\n"))
})

test_that("a huge thread count is capped, not started", {
  # Asking for .Machine$integer.max threads starts at most 256 (one per
  # task up to that), with the same results.
  s <- rep(3L, 300)
  expect_identical(.Call("pdiffBatch", s, 10L, 6L, 20L, 0.05, 1e-4, .Machine$integer.max,
                         PACKAGE = "Tarvolen"),
                   .Call("pdiffBatch", s, 10L, 6L, 20L, 0.05, 1e-4, 1L, PACKAGE = "Tarvolen"))
})

test_that("probBest over many experiments gives one thread's bits on 2 and 3 threads", {
  # The table's samples as experiments of 2 arms, then of 3 (the third arm
  # the second with one success more), one task per experiment.
  t <- thread_table
  n <- nrow(t)
  a <- c(c(rbind(t$s1 + 1, t$s2 + 1)), c(rbind(t$s1 + 1, t$s2 + 1, t$s2 + 2)))
  b <- c(c(rbind(t$n1 - t$s1 + 1, t$n2 - t$s2 + 1)),
         c(rbind(t$n1 - t$s1 + 1, t$n2 - t$s2 + 1, t$n2 - t$s2 + 1)))
  sizes <- c(rep(2L, n), rep(3L, n))
  serial <- native("probBestBatch", a, b, sizes, 1L)
  # One thread agrees with the call for one experiment.
  expect_identical(serial$probBest[1:2], native("probBestCall", a[1:2], b[1:2], 1L)$probBest)
  for (threads in thread_counts[-1]) {
    expect_identical(native("probBestBatch", a, b, sizes, threads), serial,
                     label = sprintf("probBestBatch on %d threads", threads))
  }
})
