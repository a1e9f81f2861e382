# Checking and recycling the arguments of the exported functions.
#
# Everything a user can get wrong is caught here, before any native code
# runs, with a message that names the argument, says what was expected and
# shows what was given.  An element index in a message counts the cases
# after recycling, which is the argument's own element unless that argument
# has length 1.

# The largest count the native code accepts (an R integer).
max_count <- .Machine$integer.max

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
    parts <- sprintf("`%s` has length %d", names(lens)[shown], lens[shown])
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
    input_error(sprintf("`%s` must be a whole number between %d and %d%s; element %d is %s",
                        name, low, max_count, why, i, show_value(x[i])), call)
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
    input_error(sprintf("`%s` must be a whole number between 0 and `%s`; element %d is %s%s",
                        name, trials_name, i, show_value(x[i]),
                        if (over) sprintf(" but `%s` is %s", trials_name,
                                          show_value(trials[i])) else ""),
                call)
  }
  invisible(x)
}

# A real argument that must satisfy `ok` (NA is always accepted); `what`
# completes "`name` must be ...".
check_real <- function(x, name, ok, what, call) {
  good <- is.na(x) | ok(x)
  i <- first_bad(!good)
  if (i > 0L) {
    input_error(sprintf("`%s` must be %s; element %d is %s", name, what, i,
                        show_value(x[i])), call)
  }
  invisible(x)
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
    input_error(sprintf("%s; got a vector of length %d", what, length(threads)), call)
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
# `rows` (NULL: all of them, in order).  The inputs were checked, so a
# failure here is a fault of the package: it is reported as such, against
# the user's call, with the element counted among all cases rather than
# among the ones passed down.  A calling handler costs a fraction of what
# tryCatch() does, and this runs on every call.
run_batch <- function(native_call, rows, call) {
  withCallingHandlers(native_call, error = function(e) {
    msg <- conditionMessage(e)
    k <- regmatches(msg, regexec("^element ([0-9]+): ", msg))[[1L]]
    if (length(k)) {
      i <- as.integer(k[2L])
      msg <- sprintf("element %d: %s", if (is.null(rows)) i else rows[i],
                     sub("^element [0-9]+: ", "", msg))
    }
    stop(simpleError(paste0("the native computation failed for valid input; ",
                            "please report this: ", msg), call))
  })
}

# The quick checks of a call in which everything is valid and present.
#
# Most calls are of that kind, and for them the full checks above cost more
# than some of the computations.  These tests accept a subset of what the
# full checks accept: plain numeric vectors without missing values, of
# length 1 or one common length of at least 1, with valid values.  Whatever
# they do not accept goes through the full checks, which raise the error or
# handle the missing values; a call they accept gives the same result
# either way.

# The common length of a call's columns when the quick check passes, else
# 0: `threads` a valid thread count; the counts (succ1 of trials1, and
# succ2 of trials2 unless not given) and the further columns `x` and `y` plain
# numeric vectors of length 1 or one common length of at least 1; the
# counts present, whole, in range and consistent, with at least `low`
# trials.  The further columns' values are the caller's to check (with
# isTRUE(all(...)), so that a missing value fails too).  Written out rather
# than looped, and with arithmetic operators rather than function calls
# where they do the same: it runs on every call.
quick_length <- function(threads, low, succ1, trials1, succ2, trials2, x, y = 0) {
  if (missing(succ2)) {
    succ2 <- 0
    trials2 <- 1
  }
  plain <- is.numeric(threads) && !is.object(threads) && length(threads) == 1L &&
    isTRUE(threads >= 1 && threads <= max_count && threads %% 1 == 0) &&
    is.numeric(succ1) && !is.object(succ1) && is.numeric(trials1) && !is.object(trials1) &&
    is.numeric(succ2) && !is.object(succ2) && is.numeric(trials2) && !is.object(trials2) &&
    is.numeric(x) && !is.object(x) && is.numeric(y) && !is.object(y)
  if (!plain) return(0L)
  lens <- c(length(succ1), length(trials1), length(succ2), length(trials2),
            length(x), length(y))
  n <- max(lens)
  if (n < 1L || !all(lens == 1L | lens == n)) return(0L)
  # A missing count makes a comparison NA, and so not TRUE.
  valid <- all(trials1 >= low & trials1 <= max_count & trials1 %% 1 == 0 &
                 succ1 >= 0 & succ1 <= trials1 & succ1 %% 1 == 0 &
                 trials2 >= low & trials2 <= max_count & trials2 %% 1 == 0 &
                 succ2 >= 0 & succ2 <= trials2 & succ2 %% 1 == 0)
  if (isTRUE(valid)) n else 0L
}
