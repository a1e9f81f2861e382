# Runs the R tests (tests/testthat) on the Tarvolen found first on the
# library path, as the reliability stages need: from the repository root,
#   Rscript -e 'source("fuzz/r/run_tests.R")' [LIBRARY] [FILTER]
# (through source(), which reads the whole file first: the fuzz tests fork,
# and a child leaving can move the shared offset of a script that R reads
# as it goes, so that the rest of it is read twice.)
# (FILTER may also come in TARVOLEN_TEST_FILTER, for launchers such as
# R -d valgrind that split their arguments on the shell's special characters.)
# LIBRARY, when given, must be where that Tarvolen came from (a check that
# the sanitized or valgrind build, not another one, is under test); FILTER is
# testthat's file filter (a regular expression on the names without "test-"
# and ".R").  Exits non-zero if any test fails or errors.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L && nzchar(args[[1L]])) args[[1L]] else ""
filter <- if (length(args) >= 2L && nzchar(args[[2L]])) args[[2L]] else Sys.getenv("TARVOLEN_TEST_FILTER")
if (!nzchar(filter)) filter <- NULL

found <- normalizePath(dirname(find.package("Tarvolen")))
if (nzchar(lib) && found != normalizePath(lib)) {
  stop("Tarvolen is loaded from ", found, ", not from ", lib)
}
cat("Tarvolen from", found, "\n")

res <- testthat::test_dir("tests/testthat", package = "Tarvolen", load_package = "installed",
                          filter = filter, stop_on_failure = FALSE,
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE))
df <- as.data.frame(res)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$passed)
cat(sprintf("R tests: %d passed, %d failed\n", passed, failed))
if (failed > 0) quit(status = 1)
