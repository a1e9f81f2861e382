# The routine table: every .Call entry point is registered with its number
# of arguments, so that a wrong count is R's error and not a crash, and
# nothing else in the library can be reached from R.

# Every entry point and its number of arguments, by group; the decision
# engines' group is in the table when its sources are in the build.
registered_counts <- list(
  reference = c(singleCI = 4L, pdiff = 6L, pdiffCI = 6L, pdiffInRegion = 5L,
                singleCIBatch = 4L, pdiffBatch = 7L, pdiffCIBatch = 6L,
                pdiffInRegionBatch = 6L, quickCheck = 5L, workTally = 1L, armNames = 1L),
  fast = c(fastSingleCIBatch = 5L, fastPdiffBatch = 7L, fastPdiffCIBatch = 6L,
           fastPdiffInRegionBatch = 6L, fastPdiffCases = 7L, fastPdiffInRegionCases = 7L,
           pdiffDirect = 9L, pdiffInRegionDirect = 8L),
  decision = c(expectedLossBatch = 5L, probBestCall = 3L, probBestDirect = 3L,
               probBestBatch = 4L,
               relativeTailBatch = 6L, relativeCIBatch = 6L, centralCIBatch = 4L,
               hpdCIBatch = 4L, singleCIDirect = 6L, expectedLossDirect = 5L),
  lift = c(diffDensityBatch = 6L, ratioDensityBatch = 6L),
  plan = c(planBatch = 14L, planSampleSize = 8L, assuranceDirect = 5L)
)

routine_table <- function() {
  calls <- getDLLRegisteredRoutines("Tarvolen")$.Call
  vapply(calls, function(r) as.integer(r$numParameters), 0L)
}

test_that("the table holds every entry point with its count, and nothing else", {
  table <- routine_table()
  expect_identical(table[names(registered_counts$reference)], registered_counts$reference)
  expect_identical(table[names(registered_counts$fast)], registered_counts$fast)
  expect_identical(table[names(registered_counts$lift)], registered_counts$lift)
  for (group in c("decision", "plan")) {
    want <- registered_counts[[group]]
    have <- intersect(names(want), names(table))
    # A group is registered whole or not at all.
    if (length(have)) expect_identical(table[names(want)], want, label = group)
  }
  expect_true(all(names(table) %in% unlist(lapply(registered_counts, names))))
  expect_length(getDLLRegisteredRoutines("Tarvolen")$.C, 0L)
  expect_length(getDLLRegisteredRoutines("Tarvolen")$.External, 0L)
})

test_that("a wrong number of arguments is R's error for every entry point, and the session goes on", {
  table <- routine_table()
  for (name in names(table)) {
    want <- table[[name]]
    # Counts around the right one (an entry point of one argument has no
    # wrong count below it but 0).
    for (given in setdiff(unique(c(0L, 1L, want - 1L, want + 1L)), c(want, -1L))) {
      msg <- tryCatch({
        do.call(.Call, c(list(name), rep(list(1L), given), list(PACKAGE = "Tarvolen")))
        NA_character_
      }, error = conditionMessage)
      expect_identical(msg, sprintf("Incorrect number of arguments (%d), expecting %d for '%s'",
                                    given, want, name),
                       label = sprintf("%s with %d arguments", name, given))
    }
  }
  # The entry points still work by name after all that.
  expect_identical(.Call("singleCI", 0L, 10L, 0.05, 0L, PACKAGE = "Tarvolen")$a, 0)
})

test_that("only registered names are found: no dynamic lookup, the old band names are gone", {
  for (name in c("pdiffBand", "pdiffBandBatch", "pdiffInRegionCall", "R_init_Tarvolen",
                 "pdiffInCPP", "singleCIInCPP")) {
    expect_false(is.loaded(name, PACKAGE = "Tarvolen"), label = name)
  }
  for (name in names(routine_table())) expect_true(is.loaded(name, PACKAGE = "Tarvolen"), label = name)
  # The band entry point answers under its one name.
  expect_identical(.Call("pdiffInRegion", 3L, 10L, 6L, 20L, 0, PACKAGE = "Tarvolen"), 0)
})
