# Calls a .Call entry point of the package by name.
native <- function(name, ...) .Call(name, ..., PACKAGE = "Tarvolen")

# The entry points with one valid argument list each, and the native type
# that each position converts to.
entry_points <- list(
  singleCI = list(args = list(3L, 10L, 0.05, 0L),
                  types = c("int", "int", "double", "int")),
  pdiff = list(args = list(3L, 10L, 6L, 20L, 0.05, 1e-10),
               types = c("int", "int", "int", "int", "double", "double")),
  pdiffCI = list(args = list(3L, 10L, 6L, 20L, 0.025, 0L),
                 types = c("int", "int", "int", "int", "double", "int")),
  pdiffInRegion = list(args = list(3L, 10L, 6L, 20L, 0.1),
                   types = c("int", "int", "int", "int", "double"))
)

call_message <- function(name, args) {
  tryCatch({
    do.call(native, c(list(name), args))
    NA_character_
  }, error = conditionMessage)
}

# The default paths of singleCI(), pdiff(), pdiffInRegion(), expectedLoss(),
# probBest() and assurance() compute in one native call (singleCIDirect,
# pdiffDirect, pdiffInRegionDirect, expectedLossDirect, probBestDirect,
# assuranceDirect), whose NULL sends
# the call through the R checks.  Stand-ins for .Call that are
# written for those checks' entry points refuse it, as it refuses anything
# unusual.
direct_entries <- c("singleCIDirect", "pdiffDirect", "pdiffInRegionDirect", "expectedLossDirect",
                    "probBestDirect", "assuranceDirect")
is_direct <- function(name) inherits(name, "NativeSymbolInfo") && name$name %in% direct_entries
without_direct <- function(native_call = .Call) {
  force(native_call)
  function(.NAME, ...) if (is_direct(.NAME)) NULL else native_call(.NAME, ...)
}

# The package's functions `names`, each calling a .Call that counts the
# direct entry points' accepted calls; `direct()` gives the count.
counting_direct <- function(names) {
  count <- 0L
  ns <- asNamespace("Tarvolen")
  env <- new.env(parent = ns)
  env$.Call <- function(.NAME, ...) {
    r <- .Call(.NAME, ...)
    if (is_direct(.NAME) && !is.null(r)) count <<- count + 1L
    r
  }
  funs <- lapply(stats::setNames(names, names), function(n) {
    f <- ns[[n]]
    environment(f) <- env
    f
  })
  c(funs, list(direct = function() count))
}
