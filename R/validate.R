# Checking and recycling the arguments of the exported functions.
#
# Everything a user can get wrong is caught here, before any native code
# runs, with a message that names the argument, says what was expected and
# shows what was given.  An element index in a message counts the cases
# after recycling, which is the argument's own element unless that argument
# has length 1.

# The largest count the native code accepts (an R integer).
max_count <- .Machine$integer.max

# The supported range of the shapes of a Beta prior, each of alpha and beta:
# inside it every computation meets its stated accuracy.
min_prior_shape <- 0.001
max_prior_shape <- 1e9

# The accuracy that the default method's computations state (absolute, in
# every probability).
stated_accuracy <- 1e-12

# Raises an input error: class "tarvolen_input_error", reported against the
# call of the exported function.
input_error <- function(message, call) {
  stop(structure(class = c("tarvolen_input_error", "error", "condition"),
                 list(message = message, call = call)))
}

# A short description of what a value is, for "got ..." in a message.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.data.frame(x)) return("a data frame")
  if (is.function(x)) return("a function")
  if (is.list(x)) return("a list")
  if (is.atomic(x) && !is.object(x)) {
    article <- if (typeof(x) == "integer") "an" else "a"
    return(sprintf("%s %s vector", article, typeof(x)))
  }
  sprintf("an object of class \"%s\"", class(x)[1L])
}

# A number as it appears in a message.
show_value <- function(v) format(v, digits = 15L)

# A count (a length, an element index) as it appears in a message, whether
# an integer or a double: a long vector's length and indices are doubles,
# which sprintf("%d") refuses.
show_count <- function(n) sprintf("%.0f", as.double(n))

# A bound of a range as the text states it: 0.001, 1e9, 1e-6.
show_bound <- function(v) {
  sub("e(-?)\\+?0*", "e\\1", format(v, scientific = v >= 1e5 || v < 1e-3))
}

# An argument as a plain double vector.  Numeric vectors are accepted with
# any attributes (names, dimensions), and so is a logical vector that holds
# only NA (a bare NA).  Anything else fails.
numeric_arg <- function(x, name, call) {
  if (is.numeric(x) && !is.object(x)) return(as.double(x))
  if (is.logical(x) && !is.object(x) && all(is.na(x))) return(as.double(x))
  input_error(sprintf("`%s` must be a numeric vector; got %s", name, describe(x)), call)
}

# Recycles a named list of columns to their common length: each must have
# length 1 or the common length.  A column of length 0 makes the common
# length 0 (so every other column must then have length 1 or 0).
recycle_columns <- function(columns, call) {
  lens <- lengths(columns)
  n <- if (any(lens == 0L)) 0L else max(lens)
  bad <- lens != 1L & lens != n
  if (any(bad)) {
    shown <- lens != 1L
    parts <- sprintf("`%s` has length %s", names(lens)[shown], show_count(lens[shown]))
    listed <- if (length(parts) > 1L) {
      paste(paste(parts[-length(parts)], collapse = ", "), "and", parts[length(parts)])
    } else parts
    input_error(paste0("arguments must have length 1 or a common length, but ", listed), call)
  }
  lapply(columns, function(x) if (length(x) == n) x else rep_len(x, n))
}

# Index of the first TRUE, or 0.
first_bad <- function(bad) {
  i <- which(bad)
  if (length(i)) i[1L] else 0L
}

is_whole <- function(x) is.finite(x) & x == trunc(x)

# Counts of trials: whole numbers from `low` (0 or 1) to the int range.
check_trials <- function(x, name, low, call) {
  ok <- is.na(x) | (is_whole(x) & x >= low & x <= max_count)
  i <- first_bad(!ok)
  if (i > 0L) {
    why <- if (low >= 1) " (the sample proportion needs at least one trial)" else ""
    input_error(sprintf("`%s` must be a whole number between %d and %d%s; element %s is %s",
                        name, low, max_count, why, show_count(i), show_value(x[i])), call)
  }
  invisible(x)
}

# Counts of successes: whole numbers from 0 to the matching trials.
check_succ <- function(x, trials, name, trials_name, call) {
  ok <- is.na(x) | (is_whole(x) & x >= 0 & x <= max_count)
  ok <- ok & (is.na(x) | is.na(trials) | x <= trials)
  i <- first_bad(!ok)
  if (i > 0L) {
    over <- is_whole(x[i]) && x[i] >= 0 && !is.na(trials[i]) && x[i] > trials[i]
    input_error(sprintf("`%s` must be a whole number between 0 and `%s`; element %s is %s%s",
                        name, trials_name, show_count(i), show_value(x[i]),
                        if (over) sprintf(" but `%s` is %s", trials_name,
                                          show_value(trials[i])) else ""),
                call)
  }
  invisible(x)
}

# Whether each element of x lies in `range`, c(lo, hi, lo closed, hi
# closed); NA where x is.
in_range <- function(x, range) {
  (if (range[3L] != 0) x >= range[1L] else x > range[1L]) &
    (if (range[4L] != 0) x <= range[2L] else x < range[2L])
}

# A real argument that must lie in `range` (NA is always accepted); `what`
# completes "`name` must be ...".
check_real <- function(x, name, range, what, call) {
  good <- is.na(x) | in_range(x, range)
  i <- first_bad(!good)
  if (i > 0L) {
    input_error(sprintf("`%s` must be %s; element %s is %s%s", name, what, show_count(i),
                        show_value(x[i]), percent_hint(x[i], name)), call)
  }
  invisible(x)
}

# The levels given as probabilities, which a user may give as percentages.
probability_args <- c("conf.level", "alphaLevel", "tailProb")

# For a level given as a percentage (`name` one of probability_args, v in
# (1, 100]), what to give instead: " (a percentage? 95% is conf.level =
# 0.95)"; else "".
percent_hint <- function(v, name) {
  if (!(name %in% probability_args && is.finite(v) && v > 1 && v <= 100)) return("")
  sprintf(" (a percentage? %s%% is %s = %s)", show_value(v), name, show_value(v / 100))
}

# The number of native threads: one whole number of at least 1.
check_threads <- function(threads, call) {
  what <- "`threads` must be a single whole number of at least 1"
  if (is.atomic(threads) && length(threads) == 1L && is.na(threads)) {
    input_error(sprintf("%s; got NA", what), call)
  }
  if (!(is.numeric(threads) && !is.object(threads))) {
    input_error(sprintf("%s; got %s", what, describe(threads)), call)
  }
  if (length(threads) != 1L) {
    input_error(sprintf("%s; got a vector of length %s", what, show_count(length(threads))), call)
  }
  t <- as.double(threads)
  if (!(is_whole(t) && t >= 1 && t <= max_count)) {
    input_error(sprintf("%s; got %s", what, show_value(t)), call)
  }
  as.integer(t)
}

# Rows in which every column has a value.
complete_rows <- function(columns) {
  n <- if (length(columns)) length(columns[[1L]]) else 0L
  keep <- rep_len(TRUE, n)
  for (x in columns) keep <- keep & !is.na(x)
  keep
}

# Evaluates the call of a batch entry point (a promise), for the cases
# `rows` (NULL: all of them, in order) of the `cases` asked for (NULL: not
# said).  The inputs were checked, so a failure here is a fault of the
# package: it is reported as such, against the user's call, with the element
# counted among all cases rather than among the ones passed down.  Running
# out of memory is no fault of the package, and says so.  A calling handler
# costs a fraction of what tryCatch() does, and this runs on every call.
#
# Two attributes of a result are taken off it and turned into one warning
# each: "cut" (the reference method's tail probabilities, TRUE where one
# reached its work limit) and "inexact" (the default method, the error
# estimate of each element that missed the stated accuracy `accuracy`, one
# number or one per case, else 0).  With `elements = FALSE` the result is
# one experiment (probBest()), whose elements are not named.
run_batch <- function(native_call, rows, call, cases = NULL, accuracy = stated_accuracy,
                      elements = TRUE) {
  value <- withCallingHandlers(native_call, error = function(e) {
    msg <- conditionMessage(e)
    if (is_memory_message(msg)) memory_error(msg, if (is.null(cases)) length(rows) else cases,
                                             call)
    k <- regmatches(msg, regexec("^element ([0-9]+): ", msg))[[1L]]
    if (length(k)) {
      i <- as.double(k[2L])
      msg <- sprintf("element %s: %s", show_count(if (is.null(rows)) i else rows[i]),
                     sub("^element [0-9]+: ", "", msg))
    }
    stop(simpleError(paste0("the native computation failed for valid input; ",
                            "please report this: ", msg), call))
  })
  inexact <- attr(value, "inexact", exact = TRUE)
  if (!is.null(inexact)) {
    attr(value, "inexact") <- NULL
    inexact_warning(inexact, rows, accuracy, elements, call)
  }
  cut <- attr(value, "cut", exact = TRUE)
  if (is.null(cut)) return(value)
  attr(value, "cut") <- NULL
  if (any(cut)) work_limit_warning(which(cut), rows, call)
  value
}

# Whether an error message says that memory ran out: a batch's element that
# failed to allocate ("out of memory (std::bad_alloc)"), an allocation of
# the native code outside a batch, or one of R's own.
is_memory_message <- function(msg) {
  grepl("std::bad_alloc", msg, fixed = TRUE) ||
    grepl("cannot allocate vector of size", msg, fixed = TRUE) ||
    grepl("cannot allocate memory block", msg, fixed = TRUE)
}

# The error for a computation that ran out of memory: `cases` the number of
# cases asked for (0 or NULL when not known).
memory_error <- function(msg, cases, call) {
  r_says <- regmatches(msg, regexpr("cannot allocate [^\n]*", msg))
  stop(simpleError(sprintf(
    "there is not enough memory for the computation%s%s; free memory, or compute fewer cases at a time",
    if (length(cases) == 1L && cases > 0) {
      sprintf(" of %s %s", show_count(cases), if (cases == 1) "case" else "cases")
    } else "",
    if (length(r_says)) sprintf(" (%s)", r_says) else ""), call))
}

# Element numbers for a message: all of them up to 10, else the first 10 and
# how many more.
show_elements <- function(at) {
  if (length(at) > 10L) {
    and_list(c(show_count(at[1:10]), sprintf("%s more", show_count(length(at) - 10L))))
  } else and_list(show_count(at))
}

# The warning for the cases `at` (counted among those passed down) whose
# tail probability reached the reference method's work limit.
work_limit_warning <- function(at, rows, call) {
  if (!is.null(rows)) at <- rows[at]
  warning(simpleWarning(sprintf(paste0(
    "the reference method reached its work limit at %s %s: the value returned is the ",
    "estimate reached so far and may miss the requested tolerance; ",
    "method = \"fast\" computes such cases in well under a second"),
    if (length(at) == 1L) "element" else "elements", show_elements(at)), call))
}

# The warning for the elements whose error estimate (`inexact`, one per
# element passed down: 0 where it met the accuracy, else the estimate or NA
# where it is not known) is above the stated accuracy; nothing when there is
# none.  The elements are counted among all cases, the accuracy is that of
# the worst one.
inexact_warning <- function(inexact, rows, accuracy, elements, call) {
  missed <- which(is.na(inexact) | inexact != 0)
  if (!length(missed)) return(invisible())
  est <- inexact[missed]
  worst <- if (all(is.na(est))) missed[1L] else missed[which.max(est)]
  at <- if (is.null(rows)) missed else rows[missed]
  worst_at <- if (is.null(rows)) worst else rows[worst]
  acc <- if (length(accuracy) == 1L) accuracy else accuracy[worst_at]
  off <- if (is.na(inexact[worst])) "by an amount that is not known" else "by up to that much"
  shown_est <- if (is.na(inexact[worst])) "not known" else format(inexact[worst], digits = 2L)
  msg <- if (!elements) {
    sprintf("the error estimate (%s) is above the stated accuracy of %s: the values returned may be off %s",
            shown_est, format(acc), off)
  } else if (length(at) == 1L) {
    sprintf(paste0("the error estimate at element %s (%s) is above the stated accuracy of %s: ",
                   "the value returned may be off %s"),
            show_count(at), shown_est, format(acc), off)
  } else {
    sprintf(paste0("the error estimates at elements %s are above the stated accuracy of %s, ",
                   "the largest at element %s (%s): the values returned may be off %s"),
            show_elements(at), format(acc), show_count(worst_at), shown_est, off)
  }
  warning(simpleWarning(msg, call))
}

# Lists names for a message: "a", "a and b", "a, b and c".
and_list <- function(x, conjunction = "and") {
  if (length(x) <= 1L) return(paste(x))
  paste(paste(x[-length(x)], collapse = ", "), conjunction, x[length(x)])
}

# An input error for required arguments that were not given; `given` is a
# named logical vector (TRUE: given) over the function's required arguments.
missing_error <- function(given, fun, call) {
  missed <- sprintf("`%s`", names(given)[!given])
  input_error(sprintf("%s %s missing: %s() needs %s", and_list(missed),
                      if (length(missed) == 1L) "is" else "are", fun,
                      and_list(names(given))), call)
}

# One of a few strings (a unique abbreviation is accepted); the default, the
# whole vector of choices, is its first.
choice_arg <- function(x, name, choices, call) {
  if (identical(x, choices)) return(choices[1L])
  if (is.character(x) && length(x) == 1L && !is.na(x) && !is.object(x)) {
    i <- pmatch(x, choices)
    if (!is.na(i)) return(choices[i])
  }
  shown <- if (is.character(x) && length(x) == 1L && !is.na(x)) sprintf("\"%s\"", x)
           else if (is.character(x)) sprintf("a character vector of length %s", show_count(length(x)))
           else describe(x)
  input_error(sprintf("`%s` must be %s; got %s", name,
                      and_list(sprintf("\"%s\"", choices), "or"),
                      shown), call)
}

# A prior as a value in a message: c(2, 3), or the dimensions of a matrix.
show_prior <- function(prior) {
  if (is.matrix(prior)) {
    return(sprintf("a %d x %d matrix", nrow(prior), ncol(prior)))
  }
  sprintf("c(%s)", paste(vapply(as.double(prior), show_value, ""), collapse = ", "))
}

# The Beta prior of each of `samples` samples: the shapes c(alpha, beta)
# shared by all, or a 2-column matrix with one row per sample.  Returns a
# `samples` x 2 matrix of doubles.
prior_arg <- function(prior, samples, call) {
  if (identical(prior, c(1, 1))) {
    return(if (samples <= length(uniform_prior)) uniform_prior[[samples]]
           else matrix(1, samples, 2L))
  }
  what <- if (samples == 1L) {
    "the shapes c(alpha, beta) of a Beta prior (or a 1 x 2 matrix)"
  } else {
    sprintf("the shapes c(alpha, beta) of a Beta prior, or a %d x 2 matrix with one row per sample",
            samples)
  }
  if (!(is.numeric(prior) && !is.object(prior))) {
    input_error(sprintf("`prior` must be %s; got %s", what, describe(prior)), call)
  }
  if (is.matrix(prior)) {
    if (nrow(prior) != samples || ncol(prior) != 2L) {
      input_error(sprintf("`prior` must be %s; got %s", what, show_prior(prior)), call)
    }
    shapes <- matrix(as.double(prior), samples, 2L)
  } else {
    if (length(prior) != 2L) {
      input_error(sprintf("`prior` must be %s; got a vector of length %s", what,
                          show_count(length(prior))), call)
    }
    shapes <- matrix(as.double(prior), samples, 2L, byrow = TRUE)
  }
  bad <- !(is.finite(shapes) & shapes > 0)
  if (any(bad)) {
    input_error(sprintf("`prior` must hold finite shapes greater than 0; got %s",
                        show_value(shapes[which(bad)[1L]])), call)
  }
  bad <- !(shapes >= min_prior_shape & shapes <= max_prior_shape)
  if (any(bad)) prior_range_error(prior, bad, call)
  shapes
}

# The input error for prior shapes outside the supported range: a vector
# prior is shown whole, a matrix by its first shape outside the range.
prior_range_error <- function(prior, bad, call) {
  given <- if (is.matrix(prior)) {
    at <- which(matrix(bad, nrow(prior)), arr.ind = TRUE)[1L, ]
    sprintf("%s in row %d, column %d of %s", show_value(prior[at[1L], at[2L]]), at[1L], at[2L],
            show_prior(prior))
  } else show_prior(prior)
  input_error(sprintf(paste0("`prior` shapes must lie between %s and %s (the range the ",
                             "computation is accurate on); got %s"),
                      show_bound(min_prior_shape), show_bound(max_prior_shape), given), call)
}

# The uniform prior of one and of two samples.
uniform_prior <- list(matrix(1, 1L, 2L), matrix(1, 2L, 2L))

# The uniform prior, which the reference computation assumes.
is_uniform <- function(shapes) all(shapes == 1)

# The method of computation.
method_arg <- function(method, call) {
  choice_arg(method, "method", c("fast", "reference"), call)
}

# The method, the prior of `samples` samples and one further option (`name`,
# one of `choices`, whose first is the default and the only one the reference
# method computes: `what` says what that is) of a call, checked together:
# list(method, shapes, choice).
method_options <- function(method, prior, samples, choice, name, choices, what, call) {
  method <- method_arg(method, call)
  choice <- choice_arg(choice, name, choices, call)
  shapes <- prior_arg(prior, samples, call)
  if (method == "reference") {
    reference_only(choice == choices[1L], name, sprintf("\"%s\"", choices[1L]), what,
                   sprintf("\"%s\"", choice), call)
    reference_only(is_uniform(shapes), "prior", "c(1, 1)", "under the uniform prior",
                   show_prior(prior), call)
  }
  list(method = method, shapes = shapes, choice = choice)
}

# The reference computation covers the uniform prior and the default of each
# further option only: `name` must then be `needed`, for the reason `what`.
reference_only <- function(ok, name, needed, what, given, call) {
  if (!ok) {
    input_error(sprintf("`%s` must be %s with method = \"reference\", which computes %s only; got %s",
                        name, needed, what, given), call)
  }
}

# The one preparation step of every function.  It returns list(cols, n,
# rows, threads): the checked columns, each of length 1 or n (the batch entry
# points recycle length 1), the number of cases n, the cases to compute
# (NULL: all, in order) and the thread count.
#
# `counts` is the named list of count columns in (successes, trials) pairs,
# `reals` the named list of further columns and `checks` how each of them is
# checked: its `range` (c(lo, hi, lo closed, hi closed)) holds the values
# accepted, described by `what`; a check without `what` accepts any value,
# and its range is what the quick check lets through.  `low` is the smallest
# number of trials accepted.
#
# Most calls are valid and complete, and for them the full checks cost more
# than some of the computations.  The quick check comes first: it accepts a
# subset of what the full checks accept (plain numeric vectors without
# missing values, of length 1 or one common length of at least 1, with valid
# values), and a call it accepts gives the same result as through the full
# checks.  Whatever it does not accept goes through the full checks, which
# raise the error or leave out the cases with missing values.
prepare <- function(counts, reals, checks, low, threads, call) {
  n <- quick_check(counts, reals, checks, low, threads)
  if (n > 0L) {
    return(list(cols = c(counts, reals), n = n, rows = NULL, threads = as.integer(threads)))
  }
  cols <- c(counts, reals)
  for (name in names(cols)) cols[[name]] <- numeric_arg(cols[[name]], name, call)
  threads <- check_threads(threads, call)
  cols <- recycle_columns(cols, call)
  for (k in seq_len(length(counts) %/% 2L)) {
    succ <- names(counts)[2L * k - 1L]
    trials <- names(counts)[2L * k]
    check_trials(cols[[trials]], trials, low, call)
    check_succ(cols[[succ]], cols[[trials]], succ, trials, call)
  }
  for (name in names(reals)) {
    check <- checks[[name]]
    if (!is.null(check$what)) check_real(cols[[name]], name, check$range, check$what, call)
  }
  n <- length(cols[[1L]])
  list(cols = cols, n = n, rows = which(complete_rows(cols)), threads = threads)
}

# The number of cases when the quick check passes, else 0: `threads` a valid
# thread count, every column a plain numeric vector of length 1 or one common
# length of at least 1, the counts present, whole, in range and consistent
# with at least `low` trials, and each further column inside the range of
# its check in every element (a missing value is outside).  It runs on every
# call, and in R it would cost more than the computation of a small case, so
# it is native (quick_check.cpp); it raises nothing.
quick_check <- function(counts, reals, checks, low, threads) {
  .Call(C_quickCheck, counts, reals, checks, low, threads)
}

# A column at the cases `rows` (NULL: all of them).
at_rows <- function(x, rows) if (is.null(rows)) x else x[rows]

# Values at the cases `rows` (NULL: all) placed among n cases, NA elsewhere.
at_cases <- function(x, n, rows) {
  if (is.null(rows)) return(x)
  out <- rep(NA_real_, n)
  out[rows] <- x
  out
}

# The names of the cases: those of the first count column that has names
# and one per case, else NULL.
case_names <- function(counts, n) {
  for (x in counts) {
    nm <- names(x)
    if (!is.null(nm) && length(nm) == n) return(nm)
  }
  NULL
}

# A probability moved into [0, 1], where rounding of the computation may
# have placed it just outside.
clamp_probability <- function(p) {
  if (any(p < 0 | p > 1, na.rm = TRUE)) {
    p[which(p < 0)] <- 0
    p[which(p > 1)] <- 1
  }
  p
}
