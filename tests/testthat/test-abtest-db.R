# abTest() beyond a data frame in memory: a database table, whose rows are
# reduced to counts by the database, and a future plan, over which the
# segments are split.  Both must give the same bits as the data frame on one
# machine.  The packages are suggested only: the tests skip without them.

# One row per visitor, with segments and a few arms of different sizes.
db_rows <- function() {
  withr::with_seed(23, {
    n <- 3000
    d <- data.frame(country = sample(c("DE", "FR", "IT"), n, TRUE),
                    device = sample(c("desktop", "mobile"), n, TRUE),
                    page = sample(c("A", "B", "C"), n, TRUE, prob = c(0.5, 0.3, 0.2)))
    d$bought <- as.integer(stats::runif(n) < ifelse(d$page == "B", 0.08, 0.06))
    d
  })
}

test_that("a database table gives what the same rows give as a data frame", {
  skip_if_not_installed("DBI")
  skip_if_not_installed("RSQLite")
  skip_if_not_installed("dplyr")
  skip_if_not_installed("dbplyr")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con), add = TRUE)
  rows <- db_rows()
  DBI::dbWriteTable(con, "visits", rows)
  visits <- dplyr::tbl(con, "visits")

  local <- abTest(rows, arm = "page", outcome = "bought", by = c("country", "device"),
                  delta = 0.01)
  remote <- abTest(visits, arm = "page", outcome = "bought", by = c("country", "device"),
                   delta = 0.01)
  expect_identical(remote, local)

  # Counts per arm in the database: the sums of both columns.
  counts <- stats::aggregate(cbind(bought, n = 1L) ~ country + page, data = rows, FUN = sum)
  DBI::dbWriteTable(con, "counts", counts)
  expect_identical(
    abTest(dplyr::tbl(con, "counts"), succ = "bought", trials = "n", arm = "page",
           by = "country", control = "B"),
    abTest(counts, succ = "bought", trials = "n", arm = "page", by = "country", control = "B"))

  # A missing outcome leaves its segment NA, in the database as in memory.
  rows$bought[which(rows$country == "IT")[1L]] <- NA
  DBI::dbWriteTable(con, "gaps", rows)
  gaps <- abTest(dplyr::tbl(con, "gaps"), arm = "page", outcome = "bought", by = "country")
  expect_identical(gaps, abTest(rows, arm = "page", outcome = "bought", by = "country"))
  expect_true(all(is.na(gaps$probBest[gaps$country == "IT"])))

  # The checks run in the database, and name the column.
  rows$bought[2L] <- 3L
  DBI::dbWriteTable(con, "bad", rows)
  expect_error(abTest(dplyr::tbl(con, "bad"), arm = "page", outcome = "bought"),
               "the `outcome` column \"bought\" must hold 0/1 or logical values; the table has 1 other value, for arm",
               class = "tarvolen_input_error")
  # Counts with a missing value, and successes above the trials.
  agg <- data.frame(g = c("x", "x", "y", "y"), arm = c("A", "B", "A", "B"),
                    s = c(1L, 2L, NA, 4L), n = c(10L, 10L, 10L, 10L))
  DBI::dbWriteTable(con, "agg", agg)
  expect_identical(abTest(dplyr::tbl(con, "agg"), succ = "s", trials = "n", arm = "arm", by = "g"),
                   abTest(agg, succ = "s", trials = "n", arm = "arm", by = "g"))
  agg$s[4L] <- 11L
  DBI::dbWriteTable(con, "over", agg)
  expect_error(abTest(dplyr::tbl(con, "over"), succ = "s", trials = "n", arm = "arm", by = "g"),
               paste0("the `succ` column \"s\" must hold counts from 0 to the `trials` column ",
                      "\"n\"; the table has 1 row that does not, for arm \"B\" in segment g = \"y\""),
               fixed = TRUE)
  expect_error(abTest(visits, arm = "page", outcome = "sold"),
               "`outcome`: column \"sold\" is not in `data`", class = "tarvolen_input_error")
})

test_that("the segments split over a future plan give the same bits", {
  skip_on_cran()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  rows <- db_rows()
  one <- abTest(rows, arm = "page", outcome = "bought", by = c("country", "device"))
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  for (chunks in c(2, 4, 100)) {
    expect_identical(abTest(rows, arm = "page", outcome = "bought", by = c("country", "device"),
                            chunks = chunks), one, label = sprintf("%d chunks", chunks))
  }
  withr::local_options(Tarvolen.chunks = 3)
  expect_identical(abTest(rows, arm = "page", outcome = "bought", by = c("country", "device"),
                          threads = 2), one)
})
