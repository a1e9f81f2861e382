# On the workers of a PSOCK cluster (separate R processes, as on several
# machines): the package loads there from the same library, and the
# functions are pure, so a case gives the same bits whichever process
# computes it, in whatever order, alongside whatever else, on any number of
# threads.

cluster_cases <- data.frame(
  s1 = c(412, 0, 3, 120, 1, 50, 9, 5e5),
  n1 = c(11342, 10, 10, 1000, 1, 50, 10, 1e6),
  s2 = c(473, 5, 6, 100, 0, 0, 1, 499000),
  n2 = c(11289, 10, 20, 1000, 1, 50, 10, 1e6)
)

# Every function on rows `rows` of the cases, on `threads` threads; each
# result as its columns (a data frame) or itself (a vector).
cluster_results <- function(cases, rows, threads) {
  x <- cases[rows, ]
  res <- list(
    single = Tarvolen::singleCI(x$s1, x$n1, threads = threads),
    pdiff = Tarvolen::pdiff(x$s1, x$n1, x$s2, x$n2, delta = 0.01, threads = threads),
    interval = Tarvolen::pdiffCI(x$s1, x$n1, x$s2, x$n2, threads = threads),
    band = Tarvolen::pdiffInRegion(x$s1, x$n1, x$s2, x$n2, halfWidth = 0.02, threads = threads)
  )
  lapply(res, function(r) if (is.data.frame(r)) lapply(r, identity) else list(value = r))
}

# The columns of a result, each taken at positions `at`.
cluster_take <- function(columns, at) lapply(columns, function(v) v[at])

test_that("a 2-worker PSOCK cluster loads the package and gives identical results", {
  # Off R CMD check: it starts two R processes that talk over sockets.
  skip_on_cran()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  # The workers look for packages where this session does (the project's
  # library, or R CMD check's).
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  where <- parallel::clusterEvalQ(cl, {
    library(Tarvolen)
    find.package("Tarvolen")
  })
  expect_identical(unlist(where), rep(find.package("Tarvolen"), 2))
  expect_false(any(unlist(parallel::clusterEvalQ(cl, Sys.getpid())) == Sys.getpid()))

  n <- nrow(cluster_cases)
  here <- cluster_results(cluster_cases, seq_len(n), 1L)
  # Each worker gets all the cases, in its own order (forward, reversed),
  # and then half of them; worker 2 on 2 threads.
  orders <- list(seq_len(n), rev(seq_len(n)))
  there <- parallel::clusterApply(cl, seq_along(orders), function(k, cases, orders) {
    all <- cluster_results(cases, orders[[k]], k)
    half <- cluster_results(cases, seq(k, nrow(cases), by = 2), k)
    list(all = all, half = half)
  }, cluster_cases, orders)
  for (k in seq_along(orders)) {
    half_rows <- seq(k, n, by = 2)
    for (f in names(here)) {
      expect_identical(cluster_take(there[[k]]$all[[f]], order(orders[[k]])), here[[f]],
                       label = sprintf("%s on worker %d", f, k))
      expect_identical(there[[k]]$half[[f]], cluster_take(here[[f]], half_rows),
                       label = sprintf("%s, half the cases, on worker %d", f, k))
    }
  }
})
