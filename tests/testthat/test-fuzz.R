# Fuzzing of the .Call entry points and of the exported functions.
#
# Every call must either return its documented shape or raise an R error
# with a message; none may crash or hang, and the session must stay usable.
# Inputs: a table of hostile R values, each put in every argument position
# while the other arguments stay valid, and seeded random combinations.
#
# The calls run in a forked child, one batch at a time, while this process
# watches: a call that kills the child is reported as a crash, and one that
# is still running after `call_bound` seconds as a hang, both with the input.
# Then the hostile table is replayed in this process, which must stay
# usable.  The reliability stages set TARVOLEN_CHECK_STAGE ("sanitize",
# "valgrind") to widen the bound and, under valgrind, to shorten the random
# rounds and leave out the slowest inputs.
#
# The test suite (and R CMD check) runs a short version with the same seeds:
# each hostile value in one position per entry point or function, taken in
# turn, and fewer random rounds.  The sanitizer stage runs all of it, and so
# does TARVOLEN_FUZZ=full.

fz_stage <- Sys.getenv("TARVOLEN_CHECK_STAGE")
fz_valgrind <- identical(fz_stage, "valgrind")
fz_full <- identical(fz_stage, "sanitize") || identical(Sys.getenv("TARVOLEN_FUZZ"), "full")
fz_thin <- !fz_full || fz_valgrind
# A hang bound, not a speed requirement: the slowest single call below takes
# about 1 s on a plain build; sanitizers slow it about 3 times, valgrind
# about 50 times.
fz_call_bound <- 60 * switch(fz_stage, sanitize = 5, valgrind = 60, 1)
fz_can_fork <- .Platform$OS.type == "unix" && !identical(Sys.getenv("TARVOLEN_FUZZ_NO_FORK"), "1")

# quote = TRUE: symbols, calls and byte code reach .Call as themselves.
fz_native <- function(name, args) {
  do.call(.Call, c(list(name), args, list(PACKAGE = "Tarvolen")), quote = TRUE)
}

# --- the hostile values ---------------------------------------------------------

# Every kind of R value that R code can hand to .Call.  (Promises, `...`,
# CHARSXP and weak references cannot be made from plain R code.)
fz_hostile <- function() {
  env1 <- new.env()
  assign("x", 1, envir = env1)
  list(
    "NULL" = NULL,
    "logical(0)" = logical(0), "integer(0)" = integer(0), "double(0)" = double(0),
    "complex(0)" = complex(0), "character(0)" = character(0), "raw(0)" = raw(0),
    "list()" = list(),
    "length 2 integer" = c(3L, 4L), "length 2 double" = c(0.5, 0.5),
    "length 2 logical" = c(TRUE, FALSE), "length 2 list" = list(1, 2),
    "length 1e6 integer" = rep(3L, 1e6), "length 1e6 double" = rep(0.05, 1e6),
    "length 1e6 compact sequence" = seq_len(1e6),
    "TRUE" = TRUE, "FALSE" = FALSE,
    "NA" = NA, "NA_integer_" = NA_integer_, "NA_real_" = NA_real_,
    "NA_complex_" = NA_complex_, "NA_character_" = NA_character_,
    "NaN" = NaN, "Inf" = Inf, "-Inf" = -Inf, "-0" = -0, "0" = 0, "1" = 1, "-1" = -1,
    "0.5" = 0.5, "3.7" = 3.7, "1e300" = 1e300, "-1e300" = -1e300,
    "1e-300" = 1e-300, "5e-324" = 5e-324,
    "2^31" = 2^31, "-2^31" = -2^31, "2^31 - 1" = 2^31 - 1, "1 - 2^31" = 1 - 2^31,
    ".Machine$integer.max" = .Machine$integer.max, "-.Machine$integer.max" = -.Machine$integer.max,
    "compact 1:1" = 1:1,
    "complex 3+0i" = 3 + 0i, "complex 1+2i" = 1 + 2i, "complex NaN" = complex(real = NaN),
    "complex Inf" = complex(real = Inf), "raw 03" = as.raw(3), "raw ff" = as.raw(255),
    "character '3'" = "3", "character ''" = "", "character 'abc'" = "abc",
    "factor" = factor("b", levels = c("a", "b")), "factor NA" = factor(NA),
    "named" = c(a = 3), "matrix 1x1" = matrix(3L), "array 1x1x1" = array(0.5, c(1, 1, 1)),
    "Date" = as.Date("2020-01-01"), "difftime" = as.difftime(3, units = "secs"),
    "list(3)" = list(3), "list(NULL)" = list(NULL), "data.frame 1x1" = data.frame(x = 3),
    "pairlist" = as.pairlist(list(a = 3)),
    "closure" = function(x) x, "builtin" = sum, "special" = quote,
    "empty environment" = new.env(), "environment of 1" = env1,
    "globalenv" = globalenv(), "emptyenv" = emptyenv(),
    "symbol" = as.name("x"), "call f()" = quote(f()), "call f(x)" = quote(f(x)),
    "formula" = y ~ x, "expression" = expression(3),
    "bytecode" = compiler::compile(quote(3)),
    "external pointer" = getNativeSymbolInfo("pdiff", "Tarvolen")$address,
    "S4 object" = methods::getClass("numeric")
  )
}

# What the conversion of a .Call argument does with a value: "length" (not
# exactly one element), "type" (a type it does not convert) or "ok".
fz_conversion <- function(v) {
  n <- switch(typeof(v), environment = length(v), NULL = 0L,
              closure = , builtin = , special = , symbol = , externalptr = , bytecode = ,
              S4 = 1L, length(unclass(v)))
  if (n != 1L) return("length")
  if (typeof(v) %in% c("logical", "integer", "double", "complex", "raw")) "ok" else "type"
}

# The native value that a convertible argument arrives as: R's coercion,
# with NA_integer_ as the int it is (INT_MIN).
fz_as_native <- function(v, type) {
  x <- suppressWarnings(if (type == "int") as.integer(unclass(v)) else as.double(unclass(v)))
  if (type == "int" && is.na(x)) -2147483648 else as.double(x)
}

# --- the entry points and what they promise ---------------------------------------

fz_entries <- list(
  singleCI = list(args = list(3L, 10L, 0.05, 0L), types = c("int", "int", "double", "int"),
                  shape = "bounds"),
  pdiff = list(args = list(3L, 10L, 6L, 20L, 0.05, 1e-10),
               types = c("int", "int", "int", "int", "double", "double"), shape = "number"),
  pdiffCI = list(args = list(3L, 10L, 6L, 20L, 0.025, 0L),
                 types = c("int", "int", "int", "int", "double", "int"), shape = "bounds"),
  pdiffInRegion = list(args = list(3L, 10L, 6L, 20L, 0.1),
                   types = c("int", "int", "int", "int", "double"), shape = "number")
)

fz_valid_pair <- function(s, n) s >= 0 && s <= n

# How far outside [0, 1] a tail probability may lie at tol <= 1e-10 (a
# looser tolerance bounds little; see fuzz/fuzz_pdiff.cpp): 1e-9, plus the
# node
# rounding limit trials * 2^-53 of a posterior with mean above 1/2 (see
# fuzz/fuzz_pdiff.cpp: doubles just below 1 are 2^-53 apart, and with 10^8
# trials and more that alone moves the result by more than 1e-9).
fz_slack <- function(s1, n1, s2, n2) {
  pinned <- function(s, n) if (s + 1 > n - s + 1) (n + 2) * 2^-53 else 0
  1e-9 + pinned(s1, n1) + pinned(s2, n2)
}

# The promise for arguments that all converted (as native numbers, x):
# "value" (a result is required), "error" (a computation error is required)
# or "either".
fz_expected <- function(name, x) {
  switch(name,
    singleCI = if (fz_valid_pair(x[1], x[2]) && x[2] >= 1) "value" else "error",
    pdiff = if (!(fz_valid_pair(x[1], x[2]) && fz_valid_pair(x[3], x[4]))) "error"
            else if (identical(x[5], Inf)) "either" else "value",
    pdiffCI = if (fz_valid_pair(x[1], x[2]) && fz_valid_pair(x[3], x[4])) "value" else "error",
    pdiffInRegion = if (!(fz_valid_pair(x[1], x[2]) && fz_valid_pair(x[3], x[4]))) "error"
                else if (is.infinite(x[5])) "either" else "value")
}

# Problems with a returned value, as text (character(0) when it is right).
fz_check_value <- function(name, x, value) {
  problems <- character(0)
  bad <- function(...) problems <<- c(problems, paste0(...))
  # A shift, level, tail probability or half-width that is not a number
  # gives NaN (the entry points settle it), and only it does.
  no_number <- is.na(x[[if (name == "singleCI") 3L else 5L]])
  if (fz_entries[[name]]$shape == "number") {
    if (!(is.double(value) && length(value) == 1L && is.null(attributes(value)))) {
      return("not a plain numeric scalar")
    }
    if (no_number) return(if (is.nan(value)) character(0) else "a number for a NaN argument")
    if (is.na(value)) return("NA or NaN")
    if (name == "pdiff") {
      # The range at tol <= 1e-10 (NaN and values below the floor act as
      # the floor); finiteness only above.
      slack <- fz_slack(x[1], x[2], x[3], x[4])
      if (!is.finite(value)) bad("probability ", value)
      if (!isTRUE(x[6] > 1e-10) && (value < -slack || value > 1 + slack)) {
        bad("probability ", format(value, digits = 17))
      }
    } else if (!is.na(x[5]) && x[5] < 0) {
      if (value < -1 - 1e-9 || value > 1e-9) bad("negative band ", format(value, digits = 17))
    } else if (value < -1e-9 || value > 1 + 1e-9) {
      bad("band probability ", format(value, digits = 17))
    }
    return(problems)
  }
  if (!(is.list(value) && identical(names(value), c("a", "b")) &&
        identical(names(attributes(value)), "names"))) {
    return("not a list of a and b")
  }
  a <- value$a
  b <- value$b
  if (!(is.double(a) && is.double(b) && length(a) == 1L && length(b) == 1L)) {
    return("a or b is not a numeric scalar")
  }
  if (no_number) {
    return(if (is.nan(a) && is.nan(b)) character(0) else "an end is a number for a NaN argument")
  }
  if (is.na(a) || is.na(b)) return("an end is NA or NaN")
  if (name == "singleCI") {
    if (!(0 <= a && a <= b && b <= 1)) bad("not 0 <= a <= b <= 1: ", a, ", ", b)
  } else {
    if (a < -1 || a > 1 || b < -1 || b > 1) bad("an end outside [-1, 1]: ", a, ", ", b)
    if (!is.na(x[5]) && x[5] <= 0.49 && a > b) bad("a > b for tailProb <= 0.49")
  }
  problems
}

# --- running calls under watch ------------------------------------------------------

# What f() gives: its value or its error (message and class), and the
# warnings it raised.
fz_capture <- function(f) {
  warnings <- character(0)
  res <- withCallingHandlers(
    tryCatch(list(kind = "value", value = f()),
             error = function(e) list(kind = "error", message = conditionMessage(e),
                                      class = class(e))),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  res$warnings <- warnings
  res
}

# One call of an entry point: its value or its error, its warnings, its time.
fz_outcome <- function(name, args) {
  t0 <- proc.time()[["elapsed"]]
  res <- fz_capture(function() fz_native(name, args))
  res$elapsed <- proc.time()[["elapsed"]] - t0
  res
}

# Runs the calls (each a list of name, args and label) with `run` in a
# forked child, watching for crashes and hangs; returns their outcomes.
# Without fork the calls run here, unwatched.
fz_run_watched <- function(calls, run = fz_run_native) {
  if (!fz_can_fork) return(lapply(calls, run))
  progress <- tempfile("fuzz-progress-")
  on.exit(unlink(progress))
  job <- parallel::mcparallel({
    out <- vector("list", length(calls))
    for (i in seq_along(calls)) {
      writeLines(as.character(i), progress)
      out[[i]] <- run(calls[[i]])
    }
    out
  }, silent = FALSE)
  current <- 0L
  since <- Sys.time()
  repeat {
    res <- parallel::mccollect(job, wait = FALSE, timeout = 0.2)
    if (!is.null(res)) break
    i <- suppressWarnings(as.integer(readLines(progress, warn = FALSE)[1]))
    if (length(i) == 1L && !is.na(i) && i != current) {
      current <- i
      since <- Sys.time()
    }
    if (as.numeric(Sys.time() - since, units = "secs") > fz_call_bound) {
      tools::pskill(job$pid, tools::SIGKILL)
      suppressWarnings(parallel::mccollect(job, wait = TRUE))
      stop(sprintf("hang: no result within %g s for %s", fz_call_bound,
                   calls[[current]]$label))
    }
  }
  out <- res[[1L]]
  if (!is.list(out) || length(out) != length(calls)) {
    i <- suppressWarnings(as.integer(readLines(progress, warn = FALSE)[1]))
    stop(sprintf("crash: the child died during %s",
                 if (length(i) && !is.na(i)) calls[[i]]$label else "an unknown call"))
  }
  out
}

fz_show <- function(v) {
  if (length(v) > 20L && is.atomic(v)) return(sprintf("<%s of length %d>", typeof(v), length(v)))
  paste(deparse(v, width.cutoff = 60L, nlines = 1L), collapse = "")
}

fz_label <- function(name, args) {
  sprintf("%s(%s)", name, paste(vapply(args, fz_show, ""), collapse = ", "))
}

# Checks one outcome against the entry point's promise; `known` names the
# hostile value's conversion class when the arguments are a table case.
fz_expect_outcome <- function(cl, res) {
  ep <- fz_entries[[cl$name]]
  conv <- vapply(cl$args, fz_conversion, "")
  first <- which(conv != "ok")[1]
  if (!is.na(first)) {
    target <- c(int = "INTSXP", double = "REALSXP")[[ep$types[[first]]]]
    want <- if (conv[[first]] == "length") "expecting a single value"
            else sprintf("not compatible with %s", target)
    expect_identical(res$kind, "error", label = paste(cl$label, "fails"))
    if (identical(cl$args[[first]], globalenv())) {
      # The global environment's length is whatever the session holds, and
      # may differ between the call and this check (earlier test files
      # leave or remove objects there): either conversion failure is right.
      expect_true(res$message %in% c("expecting a single value",
                                     sprintf("not compatible with %s", target)),
                  label = paste(cl$label, "message:", res$message))
      return(invisible())
    }
    expect_identical(res$message, want, label = paste(cl$label, "message"))
    return(invisible())
  }
  x <- mapply(fz_as_native, cl$args, ep$types)
  promise <- fz_expected(cl$name, x)
  if (res$kind == "error") {
    expect_true(promise != "value",
                label = sprintf("%s raises '%s' for valid input", cl$label, res$message))
    expect_true(is.character(res$message) && nzchar(res$message) && "error" %in% res$class,
                label = paste(cl$label, "raises an error with a message"))
  } else {
    expect_true(promise != "error", label = paste(cl$label, "returns for invalid counts"))
    problems <- fz_check_value(cl$name, x, res$value)
    expect_identical(problems, character(0), label = paste(cl$label, "result"))
  }
}

# --- the table cases ------------------------------------------------------------------

# Every hostile value in every position; thinned (the short version, and
# under valgrind), each value in one position per entry point, taken in turn.
fz_table_calls <- function(thin = FALSE) {
  hostile <- fz_hostile()
  calls <- list()
  for (name in names(fz_entries)) {
    ep <- fz_entries[[name]]
    for (pos in seq_along(ep$args)) {
      for (h in names(hostile)) {
        if (thin && (match(h, names(hostile)) - 1L) %% length(ep$args) + 1L != pos) next
        args <- ep$args
        args[pos] <- list(hostile[[h]])
        calls[[length(calls) + 1L]] <- list(
          name = name, args = args,
          label = sprintf("%s with %s in position %d", name, h, pos))
      }
    }
  }
  calls
}

# --- seeded random combinations ---------------------------------------------------------

# Counts: mostly valid pairs of every size (the int limits included), some
# invalid or NA.  `cap` bounds the valid trials where a call's cost grows
# with the counts (the band and tail probabilities at the tolerance floor).
fz_random_pair <- function(cap) {
  # Under valgrind, small counts: valgrind runs the x87 long double, which
  # Boost's Beta functions use inside, at double precision, and some of
  # their series then run to their iteration limit (pdiff(3, 3, 5000,
  # 10000, 0.1) takes 2 ms plainly and more than 100 s there).
  if (fz_valgrind) cap <- min(cap, 30)
  size <- sample(c(0, 1, 5, 30, 1e3, 1e6, 1e9, .Machine$integer.max), 1)
  n <- min(cap, floor(runif(1, 0, size + 1)))
  s <- switch(sample(8, 1), n, 0, floor(n / 2), floor(runif(1, 0, n + 1)),
              max(0, n - sample(0:3, 1)), min(n, sample(0:3, 1)),
              n + sample(1:3, 1), -sample(1:3, 1))
  c(s, n)
}

fz_random_real <- function(lo, hi) {
  switch(sample(6, 1), runif(1, lo, hi), runif(1, lo, hi), runif(1, -2, 2),
         sample(c(0, -0, 1, -1, 0.5, NaN, Inf, -Inf, 1e-300, 1e300, 2^31, -2^31,
                  5e-324, 1e-12, 1 - 2^-53), 1),
         sign(runif(1, -1, 1)) * 10^runif(1, -320, 0), runif(1, lo, hi))
}

# An int argument as R may pass it: integer, double, logical or raw.
fz_int_arg <- function(v) {
  if (is.na(v) || v != trunc(v) || abs(v) > .Machine$integer.max) return(as.double(v))
  switch(sample(5, 1), as.integer(v), as.integer(v), as.double(v), as.double(v) + 0.25,
         if (v %in% 0:1) as.logical(v) else if (v >= 0 && v <= 255) as.raw(v) else as.integer(v))
}

fz_random_calls <- function(rounds) {
  hostile <- fz_hostile()
  small <- hostile[vapply(hostile, function(v) length(v) <= 2L || is.environment(v), TRUE)]
  calls <- vector("list", rounds)
  for (r in seq_len(rounds)) {
    name <- sample(names(fz_entries), 1)
    floor_tol <- FALSE
    args <- switch(name,
      singleCI = {
        p <- fz_random_pair(.Machine$integer.max)
        list(p[1], p[2], fz_random_real(0, 1), sample(c(0L, 1L, NA_integer_), 1))
      },
      pdiff = {
        tol <- sample(c(1e-10, 1e-8, 1e-12, 1e-6, 0.1, 0, NaN, -1, 1e-300), 1)
        floor_tol <- !isTRUE(tol >= 1e-12)
        cap <- if (floor_tol) 1e6 else .Machine$integer.max
        c(as.list(c(fz_random_pair(cap), fz_random_pair(cap))), list(fz_random_real(-1, 1), tol))
      },
      pdiffCI = c(as.list(c(fz_random_pair(.Machine$integer.max),
                            fz_random_pair(.Machine$integer.max))),
                  list(fz_random_real(0, 0.5), 0L)),
      pdiffInRegion = c(as.list(c(fz_random_pair(1e6), fz_random_pair(1e6))),
                    list(fz_random_real(0, 1))))
    types <- fz_entries[[name]]$types
    for (i in seq_along(args)) {
      if (types[[i]] == "int") args[[i]] <- fz_int_arg(args[[i]])
    }
    # Now and then one argument is a hostile value instead.
    if (runif(1) < 0.15) {
      pos <- sample(length(args), 1)
      args[pos] <- list(small[[sample(length(small), 1)]])
    }
    calls[[r]] <- list(name = name, args = args, label = fz_label(name, args))
  }
  calls
}

# --- the tests --------------------------------------------------------------------------

# The table calls that must fail (a conversion fails, or the counts are
# invalid): cheap, and the ones that leave through the error path.
# The random rounds: under valgrind, in full, in the short version.
fz_rounds <- function(valgrind, full, short) {
  if (fz_valgrind) valgrind else if (fz_full) full else short
}

# Runs the calls watched (run: how one call runs) and checks each outcome
# with expect(call, outcome); returns the outcomes.
fz_run_and_expect <- function(calls, run, expect) {
  force(calls)  # here, not in the forked child
  out <- fz_run_watched(calls, run)
  for (i in seq_along(calls)) expect(calls[[i]], out[[i]])
  out
}
fz_run_native <- function(cl) fz_outcome(cl$name, cl$args)

fz_failing <- function(calls) {
  Filter(function(cl) {
    ep <- fz_entries[[cl$name]]
    conv <- vapply(cl$args, fz_conversion, "")
    any(conv != "ok") ||
      fz_expected(cl$name, mapply(fz_as_native, cl$args, ep$types)) == "error"
  }, calls)
}

test_that("hostile values in every position of every entry point", {
  # Under valgrind only the failing ones, thinned: the computing ones cost
  # seconds each there, and the other test files compute under it anyway.
  calls <- fz_table_calls(thin = fz_thin)
  if (fz_valgrind) calls <- fz_failing(calls)
  fz_run_and_expect(calls, fz_run_native, fz_expect_outcome)
})

test_that("seeded random calls of the entry points", {
  set.seed(20240611)
  rounds <- fz_rounds(30L, 200L, 40L)
  out <- fz_run_and_expect(fz_random_calls(rounds), fz_run_native, fz_expect_outcome)
  kinds <- table(vapply(out, `[[`, "", "kind"))
  # Both outcomes occur often: the generator is not stuck on one side.
  expect_gt(kinds[["value"]], rounds / 5)
  expect_gt(kinds[["error"]], rounds / 20)
})

test_that("the session stays usable after failing calls of the hostile table", {
  ref <- list(fz_native("singleCI", list(120L, 1000L, 0.05, 0L)),
              fz_native("pdiff", list(120L, 1000L, 100L, 1000L, 0, 1e-10)),
              fz_native("pdiffCI", list(120L, 1000L, 100L, 1000L, 0.025, 0L)),
              fz_native("pdiffInRegion", list(120L, 1000L, 100L, 1000L, 0.02)))
  # Here, in this process: every table call whose conversion fails (the
  # error leaves through Rcpp's unwinding before any computation), and the
  # ones with invalid counts.
  calls <- fz_failing(fz_table_calls(thin = fz_thin))
  expect_gt(length(calls), if (fz_thin) 200 else 1000)
  for (cl in calls) {
    res <- fz_outcome(cl$name, cl$args)
    expect_identical(res$kind, "error", label = cl$label)
  }
  gc()
  again <- list(fz_native("singleCI", list(120L, 1000L, 0.05, 0L)),
                fz_native("pdiff", list(120L, 1000L, 100L, 1000L, 0, 1e-10)),
                fz_native("pdiffCI", list(120L, 1000L, 100L, 1000L, 0.025, 0L)),
                fz_native("pdiffInRegion", list(120L, 1000L, 100L, 1000L, 0.02)))
  expect_identical(again, ref)
  # Plain R still works: allocation, arithmetic, errors and their handlers.
  expect_identical(sum(as.double(seq_len(1e5))), 5000050000)
  expect_error(stop("still here"), "still here")
})

# --- the exported functions ------------------------------------------------------------

# Each function with valid arguments, and how its result is checked.  A
# failure must be an R error with a message, and never the "failed for
# valid input" that the functions raise when the native code rejects what
# their validation let through.
fz_functions <- list(
  singleCI = list(args = list(succ = 3, trials = 10, alphaLevel = 0.05, threads = 1L)),
  pdiff = list(args = list(succ1 = 3, trials1 = 10, succ2 = 6, trials2 = 20, delta = 0.05,
                           tol = 1e-10, threads = 1L)),
  pdiffCI = list(args = list(succ1 = 3, trials1 = 10, succ2 = 6, trials2 = 20,
                             tailProb = 0.025, threads = 1L)),
  pdiffInRegion = list(args = list(succ1 = 3, trials1 = 10, succ2 = 6, trials2 = 20,
                                   halfWidth = 0.1, threads = 1L))
)

fz_call_function <- function(name, args) {
  # The reference method, whose results the entry points give bit for bit.
  if (is.null(args$method)) args$method <- "reference"
  fz_capture(function() do.call(getExportedValue("Tarvolen", name), args, quote = TRUE))
}

# Problems with an exported function's value, as text.
fz_check_function_value <- function(name, args, value) {
  cols <- args[setdiff(names(args), "threads")]
  # A NULL tol is the method's default.
  cols <- cols[!vapply(cols, is.null, NA)]
  lens <- vapply(cols, length, 1L)
  n <- if (any(lens == 0L)) 0L else max(lens)
  if (name %in% c("singleCI", "pdiffCI")) {
    want <- c(singleCI = "succ", pdiffCI = "succ1")[[name]]
    if (!(is.data.frame(value) && inherits(value, name) && nrow(value) == n &&
          all(c(want, "estimate", "lower", "upper") %in% names(value)))) {
      return("not a result data frame with one row per case")
    }
    lo <- value$lower
    hi <- value$upper
    ok <- !is.na(lo) & !is.na(hi)
    if (any(is.na(lo) != is.na(hi))) return("one end NA without the other")
    if (name == "singleCI" && !all(0 <= lo[ok] & lo[ok] <= hi[ok] & hi[ok] <= 1)) {
      return("not 0 <= lower <= upper <= 1")
    }
    if (name == "pdiffCI") {
      if (!all(-1 <= lo[ok] & lo[ok] <= 1 & -1 <= hi[ok] & hi[ok] <= 1)) return("an end outside [-1, 1]")
      order_ok <- value$tailProb[ok] > 0.49 | lo[ok] <= hi[ok]
      if (!all(order_ok)) return("lower > upper")
    }
    return(character(0))
  }
  # Names of the counts name the probabilities; nothing else is attached.
  if (!(is.double(value) && length(value) == n && is.null(attributes(unname(value))))) {
    return("not a plain numeric vector with one element per case")
  }
  v <- value[!is.na(value)]
  if (name == "pdiff") {
    # Pinned posteriors with many trials may reach past 1e-9 (fz_slack);
    # the largest such allowance for int counts is 2 * 2^31 * 2^-53.
    tight <- all(as.double(unlist(cols$tol)) <= 1e-10, na.rm = TRUE)
    slack <- 1e-9 + 2 * (2^31 + 2) * 2^-53
    if (tight && any(v < -slack | v > 1 + slack)) return("probability outside [0, 1]")
  } else if (any(v < -1e-9 | v > 1 + 1e-9)) {
    return("band probability outside [0, 1]")
  }
  character(0)
}

fz_expect_function_outcome <- function(cl, res) {
  if (res$kind == "error") {
    expect_true(is.character(res$message) && nzchar(res$message),
                label = paste(cl$label, "raises an error with a message"))
    expect_false(grepl("failed for valid input", res$message, fixed = TRUE),
                 label = sprintf("%s: validation let through what the native code rejects: %s",
                                 cl$label, res$message))
  } else {
    expect_identical(fz_check_function_value(cl$name, cl$args, res$value), character(0),
                     label = paste(cl$label, "result"))
  }
}

fz_function_table_calls <- function(thin = FALSE) {
  hostile <- fz_hostile()
  # Valid vectors of 10^6 elements would be 10^6 computations: here long
  # vectors are ones the functions settle without native work.
  hostile <- hostile[!grepl("^length 1e6", names(hostile))]
  hostile[["length 1e6 NA"]] <- rep(NA_real_, 1e6)
  hostile[["length 1e6, -1 then NA"]] <- c(-1, rep(NA_real_, 1e6 - 1))
  calls <- list()
  for (name in names(fz_functions)) {
    args0 <- fz_functions[[name]]$args
    for (pos in seq_along(args0)) {
      for (h in names(hostile)) {
        if (thin && (match(h, names(hostile)) - 1L) %% length(args0) + 1L != pos) next
        args <- args0
        args[pos] <- list(hostile[[h]])
        calls[[length(calls) + 1L]] <- list(
          name = name, args = args,
          label = sprintf("%s with %s as %s", name, h, names(args0)[pos]))
      }
    }
  }
  calls
}

# Random vectors of cases: lengths 1 to 4 (recycled), valid, NA and invalid
# elements mixed; one or two threads.  Returns calls.
fz_function_random_calls <- function(rounds) {
  calls <- vector("list", rounds)
  for (r in seq_len(rounds)) {
    name <- sample(names(fz_functions), 1)
    len <- sample(1:4, 1)
    pair <- function(cap) {
      p <- replicate(len, fz_random_pair(cap))
      if (runif(1) < 0.2) p[sample(length(p), 1)] <- NA
      list(p[1, ], p[2, ])
    }
    real <- function(lo, hi) replicate(len, if (runif(1) < 0.8) runif(1, lo, hi) else fz_random_real(lo, hi))
    threads <- sample(1:2, 1)
    args <- switch(name,
      singleCI = {
        p <- pair(.Machine$integer.max)
        list(succ = p[[1]], trials = p[[2]], alphaLevel = real(0, 1), threads = threads)
      },
      pdiff = {
        a <- pair(.Machine$integer.max); b <- pair(.Machine$integer.max)
        list(succ1 = a[[1]], trials1 = a[[2]], succ2 = b[[1]], trials2 = b[[2]],
             delta = real(-1, 1), tol = sample(c(1e-10, 1e-8, 1e-6), 1), threads = threads)
      },
      pdiffCI = {
        a <- pair(.Machine$integer.max); b <- pair(.Machine$integer.max)
        list(succ1 = a[[1]], trials1 = a[[2]], succ2 = b[[1]], trials2 = b[[2]],
             tailProb = real(0, 0.5), threads = threads)
      },
      pdiffInRegion = {
        a <- pair(1e6); b <- pair(1e6)
        list(succ1 = a[[1]], trials1 = a[[2]], succ2 = b[[1]], trials2 = b[[2]],
             halfWidth = real(0, 1), threads = threads)
      })
    calls[[r]] <- list(name = name, args = args, label = fz_label(name, args))
  }
  calls
}

# One call of an exported function, for the watched child.
fz_run_function <- function(cl) fz_call_function(cl$name, cl$args)

test_that("hostile values in every argument of every exported function", {
  # Plain R over the batch entry points, which the threads tests and the
  # random calls below cover under valgrind.
  skip_if(fz_valgrind, "plain R; left to the other stages")
  fz_run_and_expect(fz_function_table_calls(thin = fz_thin), fz_run_function,
                    fz_expect_function_outcome)
})

test_that("seeded random calls of the exported functions agree with the entry points", {
  set.seed(20240612)
  rounds <- fz_rounds(10L, 100L, 25L)
  calls <- fz_function_random_calls(rounds)
  out <- fz_run_and_expect(calls, fz_run_function, fz_expect_function_outcome)
  values <- 0L
  for (i in seq_along(calls)) {
    cl <- calls[[i]]
    res <- out[[i]]
    if (res$kind != "value") next
    values <- values + 1L
    # Each computed case equals the scalar entry point's result, bit for bit.
    a <- cl$args
    n <- if (cl$name %in% c("singleCI", "pdiffCI")) nrow(res$value) else length(res$value)
    for (k in seq_len(n)) {
      at <- function(x) x[[(k - 1L) %% length(x) + 1L]]
      got <- if (cl$name %in% c("singleCI", "pdiffCI")) {
        c(res$value$lower[k], res$value$upper[k])
      } else res$value[k]
      # NA cases, and shifts of +-Inf (settled in R, without native work).
      if (anyNA(got) || (cl$name == "pdiff" && !is.finite(at(a$delta)))) next
      want <- switch(cl$name,
        singleCI = unlist(fz_native("singleCI", list(as.integer(at(a$succ)),
                                                     as.integer(at(a$trials)), at(a$alphaLevel), 0L))),
        pdiff = fz_native("pdiff", list(as.integer(at(a$succ1)), as.integer(at(a$trials1)),
                                        as.integer(at(a$succ2)), as.integer(at(a$trials2)),
                                        at(a$delta), at(a$tol))),
        pdiffCI = unlist(fz_native("pdiffCI", list(as.integer(at(a$succ1)), as.integer(at(a$trials1)),
                                                   as.integer(at(a$succ2)), as.integer(at(a$trials2)),
                                                   at(a$tailProb), 0L))),
        pdiffInRegion = fz_native("pdiffInRegion", list(as.integer(at(a$succ1)), as.integer(at(a$trials1)),
                                                    as.integer(at(a$succ2)), as.integer(at(a$trials2)),
                                                    at(a$halfWidth))))
      # The R functions move probabilities into [0, 1]; the entry points do not.
      if (cl$name %in% c("pdiff", "pdiffInRegion")) want <- min(1, max(0, want))
      expect_identical(unname(got), unname(want), label = sprintf("%s, case %d", cl$label, k))
    }
  }
  expect_gt(values, rounds / 10)
})
