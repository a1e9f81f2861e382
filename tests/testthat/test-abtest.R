# abTest(): the table is reduced to counts per segment and arm, and each
# column must be what the package's own functions give for those counts,
# bit for bit (they are tested against independent references in their own
# files).  The reference here calls them one segment at a time.

# The columns of abTest() for the counts of one segment (s, n: one per arm),
# from one call of each function per arm.
# A level is given as the functions' tail probabilities written out: 0.95 is
# alphaLevel 0.05 and tailProb 0.025.
level_tails <- list("0.95" = c(alpha = 0.05, tail = 0.025), "0.9" = c(alpha = 0.1, tail = 0.05))
per_function <- function(s, n, control, prior, delta, conf.level) {
  tails <- level_tails[[format(conf.level)]]
  k <- length(s)
  shapes <- if (is.matrix(prior)) prior else matrix(prior, k, 2L, byrow = TRUE)
  cols <- c("mean", "lower", "upper", "probBetter", "probLift", "diffLower", "diffUpper",
            "relLower", "relUpper", "lossVsControl", "probBest", "lossBest")
  out <- matrix(NA_real_, k, length(cols), dimnames = list(NULL, cols))
  if (anyNA(c(s, n))) return(out)
  pb <- probBest(s, n, prior = shapes)
  out[, "mean"] <- pb$mean
  out[, "probBest"] <- pb$probBest
  out[, "lossBest"] <- pb$expectedLoss
  for (j in seq_len(k)) {
    ci <- singleCI(s[j], n[j], alphaLevel = tails[["alpha"]], prior = shapes[j, ],
                   type = "central")
    out[j, c("lower", "upper")] <- c(ci$lower, ci$upper)
    if (j == control) next
    pr <- shapes[c(j, control), ]
    out[j, "probBetter"] <- pdiff(s[j], n[j], s[control], n[control], prior = pr)
    out[j, "probLift"] <- pdiff(s[j], n[j], s[control], n[control], delta = delta, prior = pr)
    d <- pdiffCI(s[j], n[j], s[control], n[control], tailProb = tails[["tail"]], prior = pr)
    r <- pdiffCI(s[j], n[j], s[control], n[control], tailProb = tails[["tail"]], prior = pr,
                 scale = "relative")
    out[j, c("diffLower", "diffUpper", "relLower", "relUpper")] <-
      c(d$lower, d$upper, r$lower, r$upper)
    out[j, "lossVsControl"] <- expectedLoss(s[j], n[j], s[control], n[control], prior = pr)
  }
  out
}

# abTest()'s result against per_function(), segment by segment, bit for bit.
expect_per_function <- function(ab, label) {
  arms <- attr(ab, "arms")
  k <- length(arms)
  control <- match(attr(ab, "control"), arms)
  for (g in seq_len(nrow(ab) %/% k)) {
    r <- (g - 1L) * k + seq_len(k)
    want <- per_function(ab$succ[r], ab$trials[r], control, attr(ab, "prior"),
                         attr(ab, "delta"), attr(ab, "conf.level"))
    have <- as.matrix(as.data.frame(ab)[r, colnames(want)])
    dimnames(have) <- dimnames(want)
    expect_identical(have, want, label = sprintf("%s, segment %d", label, g))
  }
}

# A small test in two layouts: counts per arm and segment, and one row per
# visitor with the same counts.
counts_frame <- data.frame(
  device = rep(c("desktop", "mobile"), each = 3),
  page = rep(c("A", "B", "C"), 2),
  bought = c(42L, 44L, 26L, 39L, 38L, 0L),
  visits = c(957L, 1036L, 954L, 1064L, 995L, 30L)
)
visitor_rows <- function(counts) {
  rows <- counts[rep(seq_len(nrow(counts)), counts$visits), c("device", "page")]
  rows$bought <- unlist(lapply(seq_len(nrow(counts)), function(i) {
    rep(c(TRUE, FALSE), c(counts$bought[i], counts$visits[i] - counts$bought[i]))
  }))
  # Shuffled, so that the reduction cannot rely on the order of the rows.
  withr::with_seed(7, rows[sample.int(nrow(rows)), ])
}

test_that("every column is the package's functions on the counts, bit for bit", {
  one <- counts_frame[counts_frame$device == "desktop" & counts_frame$page != "C", ]
  cases <- list(
    "two arms" = list(one, arm = "page"),
    "three arms, two segments" = list(counts_frame, arm = "page", by = "device"),
    "control C, a shift" = list(counts_frame, arm = "page", by = "device", control = "C",
                                delta = 0.004),
    "a shared prior, 90%" = list(counts_frame, arm = "page", by = "device",
                                 prior = c(2, 38), conf.level = 0.9),
    "a prior per arm" = list(counts_frame, arm = "page", by = "device",
                             prior = rbind(c(1, 1), c(4, 96), c(0.5, 0.5)))
  )
  for (label in names(cases)) {
    a <- cases[[label]]
    ab <- do.call(abTest, c(list(succ = "bought", trials = "visits"), a))
    expect_s3_class(ab, "abTest")
    expect_per_function(ab, label)
  }
  # The layout and the counts it holds agree with the table.
  ab <- abTest(counts_frame, succ = "bought", trials = "visits", arm = "page", by = "device")
  expect_identical(ab$succ, counts_frame$bought)
  expect_identical(ab$trials, counts_frame$visits)
  expect_identical(ab$device, counts_frame$device)
  expect_identical(ab$arm, counts_frame$page)
  expect_true(all(is.na(ab$probBetter[ab$arm == "A"])))
})

test_that("one row per visitor gives what its counts give, with names quoted or not", {
  rows <- visitor_rows(counts_frame)
  from_counts <- abTest(counts_frame, succ = "bought", trials = "visits", arm = "page",
                        by = "device", delta = 0.002)
  expect_identical(abTest(rows, arm = "page", outcome = "bought", by = "device", delta = 0.002),
                   from_counts)
  rows$bought <- as.integer(rows$bought)
  expect_identical(abTest(rows, arm = page, outcome = bought, by = device, delta = 0.002),
                   from_counts)
  col <- "page"
  expect_identical(abTest(rows, arm = col, outcome = "bought", by = c(device), delta = 0.002),
                   from_counts)
  # Rows of one cell split over several rows of counts are added up.
  split <- rbind(counts_frame, counts_frame)
  split$bought <- c(counts_frame$bought %/% 2L, counts_frame$bought - counts_frame$bought %/% 2L)
  split$visits <- c(counts_frame$visits %/% 2L, counts_frame$visits - counts_frame$visits %/% 2L)
  expect_identical(abTest(split, succ = "bought", trials = "visits", arm = "page",
                          by = "device", delta = 0.002), from_counts)
})

test_that("segments of two columns, a factor's levels as the arms, the control its first", {
  d <- rbind(transform(counts_frame, country = "FR"), transform(counts_frame, country = "DE"))
  d$page <- factor(d$page, levels = c("C", "B", "A"))
  ab <- abTest(d, succ = "bought", trials = "visits", arm = "page", by = c("country", "device"))
  expect_identical(attr(ab, "arms"), c("C", "B", "A"))
  expect_identical(attr(ab, "control"), "C")
  # Sorted by the segment columns, the arms in their order.
  expect_identical(unique(paste(ab$country, ab$device)),
                   c("DE desktop", "DE mobile", "FR desktop", "FR mobile"))
  expect_identical(ab$arm[1:3], c("C", "B", "A"))
  expect_per_function(ab, "two segment columns")
})

test_that("a segment with a missing count is NA, the others as without it", {
  d <- rbind(counts_frame, data.frame(device = "tablet", page = c("A", "B", "C"),
                                      bought = c(5L, NA, 7L), visits = c(100L, 100L, 100L)))
  ab <- abTest(d, succ = "bought", trials = "visits", arm = "page", by = "device")
  clean <- abTest(counts_frame, succ = "bought", trials = "visits", arm = "page", by = "device")
  tablet <- ab$device == "tablet"
  results <- setdiff(names(ab), c("device", "arm", "succ", "trials"))
  expect_true(all(is.na(as.matrix(as.data.frame(ab)[tablet, results]))))
  expect_identical(as.data.frame(ab)[!tablet, ], as.data.frame(clean))
  # An NA outcome among the rows of one visitor each does the same.
  rows <- visitor_rows(counts_frame)
  rows$bought[which(rows$device == "mobile")[1L]] <- NA
  ab <- abTest(rows, arm = "page", outcome = "bought", by = "device")
  expect_true(all(is.na(ab$probBest[ab$device == "mobile"])))
  expect_identical(ab$probBest[ab$device == "desktop"],
                   clean$probBest[clean$device == "desktop"])
})

test_that("the results are the same bits on every thread count and in any batch", {
  withr::local_seed(11)
  segs <- 150
  n <- sample(c(0:3, 20, 500, 20000), 2 * segs, replace = TRUE)
  d <- data.frame(seg = rep(sprintf("s%03d", seq_len(segs)), each = 2), arm = c("A", "B"),
                  succ = rbinom(2 * segs, n, 0.05), trials = n)
  one <- abTest(d, succ = "succ", trials = "trials", arm = "arm", by = "seg", threads = 1)
  for (t in c(2, 4)) {
    expect_identical(abTest(d, succ = "succ", trials = "trials", arm = "arm", by = "seg",
                            threads = t), one, label = sprintf("%d threads", t))
  }
  # The native batch of probBest over segments against probBest() on each.
  k3 <- data.frame(seg = rep(1:40, each = 3), arm = c("A", "B", "C"),
                   trials = sample(c(0, 5, 300, 4000), 120, replace = TRUE))
  k3$succ <- rbinom(120, k3$trials, 0.3)
  ab <- abTest(k3, succ = "succ", trials = "trials", arm = "arm", by = "seg", threads = 3)
  for (g in 1:40) {
    r <- 3 * (g - 1) + 1:3
    pb <- probBest(k3$succ[r], k3$trials[r])
    expect_identical(ab$probBest[r], pb$probBest)
    expect_identical(ab$lossBest[r], pb$expectedLoss)
  }
})

test_that("bad input is refused with a message naming the column", {
  d <- counts_frame
  agg <- function(data = d, ...) {
    abTest(data, succ = "bought", trials = "visits", arm = "page", by = "device", ...)
  }
  cases <- list(
    list(quote(abTest(d, succ = "bought", trials = "visits")), "`arm` is missing"),
    list(quote(abTest(as.matrix(d), succ = "bought", trials = "visits", arm = "page")),
         "`data` must be a data frame or a database table"),
    list(quote(abTest(d, succ = "sold", trials = "visits", arm = "page")),
         "`succ`: column \"sold\" is not in `data`, whose columns are \"device\""),
    list(quote(abTest(d, succ = sold, trials = "visits", arm = "page")),
         "`succ` must name a column of `data`: sold is not one of its columns"),
    list(quote(abTest(d, arm = "page")), "give the column of outcomes as `outcome`"),
    list(quote(abTest(d, succ = "bought", arm = "page")), "`trials` is missing"),
    list(quote(abTest(d, succ = "bought", trials = "visits", outcome = "bought", arm = "page")),
         "give either `outcome`"),
    list(quote(abTest(d, succ = "bought", trials = "bought", arm = "page")),
         "column \"bought\" is given for two arguments"),
    list(quote(agg(transform(d, bought = bought + 0.5))),
         "the `succ` column \"bought\" must hold counts \\(whole numbers from 0 to 2147483647\\); row 1 is 42.5"),
    list(quote(agg(transform(d, visits = -visits))),
         "the `trials` column \"visits\" must hold counts .*row 1 is -957"),
    list(quote(agg(transform(d, bought = as.character(bought)))),
         "the `succ` column \"bought\" must hold counts .*got a character vector"),
    list(quote(agg(transform(d, bought = visits + 1L))),
         "the `succ` column \"bought\" must not exceed the `trials` column \"visits\"; row 1 has 958 successes in 957 trials"),
    list(quote(agg(d[-5, ])),
         "arm \"B\" of the `arm` column \"page\" has no rows in segment device = \"mobile\""),
    list(quote(agg(transform(d, page = factor(page, levels = c("A", "B", "C", "D"))))),
         "arm \"D\" of the `arm` column \"page\" has no rows in segment device = \"desktop\""),
    list(quote(agg(control = "Z")),
         "`control` must be one of the arms of column \"page\" \\(\"A\", \"B\", \"C\"\\); got \"Z\""),
    list(quote(agg(d[d$page == "A", ])),
         "the `arm` column \"page\" must hold at least 2 arms; got 1 \\(\"A\"\\)"),
    list(quote(agg(transform(d, page = replace(page, 2, NA)))),
         "the `arm` column \"page\" must not have missing values; row 2 is NA"),
    list(quote(abTest(transform(d, bought = 2L), arm = "page", outcome = "bought")),
         "the `outcome` column \"bought\" must hold 0/1 or logical values; row 1 is 2"),
    list(quote(abTest(transform(d, bought = "yes"), arm = "page", outcome = "bought")),
         "the `outcome` column \"bought\" must hold 0/1 or logical values; got a character vector"),
    list(quote(agg(conf.level = 95)), "`conf.level` must be a number strictly between 0 and 1; got 95 \\(for 95%, give 0.95\\)"),
    list(quote(agg(delta = NA_real_)), "`delta` must be a finite number; got NA"),
    list(quote(agg(prior = c(1, 2, 3))), "`prior` must be the shapes c\\(alpha, beta\\) of a Beta prior, or a 3 x 2 matrix"),
    list(quote(agg(threads = 0)), "`threads` must be a single whole number of at least 1"),
    list(quote(agg(d[0, ])), "`data` has no rows")
  )
  for (case in cases) {
    expect_error(eval(case[[1L]]), case[[2L]], class = "tarvolen_input_error",
                 label = deparse1(case[[1L]]))
  }
  # The error is reported against the call of abTest().
  e <- tryCatch(abTest(d, succ = "bought", trials = "visits", arm = "page", control = "Z"),
                error = identity)
  expect_identical(e$call[[1L]], as.name("abTest"))
})

test_that("the methods: a decision table, a summary per segment, plain data frames", {
  ab <- abTest(counts_frame, succ = "bought", trials = "visits", arm = "page", by = "device",
               delta = 0.003)
  out <- capture.output(print(ab))
  expect_match(out[1L], "A/B test of 3 arms against the control \"A\", 2 segments by device")
  expect_true(any(grepl("loss: E[max(control's", out, fixed = TRUE)))
  expect_true(any(grepl("P(lift", out, fixed = TRUE)))
  expect_match(capture.output(print(ab, n = 2))[-(1:6)], "4 more rows", all = FALSE)

  s <- summary(ab)
  expect_identical(s$device, c("desktop", "mobile"))
  # The best arm is the one of highest probBest, with its columns.
  for (g in 1:2) {
    r <- ab$device == s$device[g]
    i <- which(r)[which.max(ab$probBest[r])]
    expect_identical(s$best[g], ab$arm[i])
    expect_identical(c(s$probBest[g], s$lossBest[g], s$probBetter[g]),
                     c(ab$probBest[i], ab$lossBest[i], ab$probBetter[i]))
  }
  expect_identical(s$trials, c(sum(counts_frame$visits[1:3]), sum(counts_frame$visits[4:6])))
  expect_output(print(s), "The best arm of each segment")

  df <- as.data.frame(ab)
  expect_identical(class(df), "data.frame")
  expect_null(attr(df, "control"))
  expect_identical(class(ab[1:2, ]), "data.frame")
  expect_identical(df$probBest, ab$probBest)

  skip_if_not_installed("generics")
  td <- generics::tidy(ab)
  expect_identical(td$estimate, ab$mean)
  expect_identical(td[c("conf.low", "conf.high")], df[c("lower", "upper")],
                   ignore_attr = TRUE)
  gl <- generics::glance(ab)
  expect_identical(class(gl), "data.frame")
  expect_identical(gl$best, s$best)
})

test_that("plot draws the chosen segment, by number or by value", {
  ab <- abTest(counts_frame, succ = "bought", trials = "visits", arm = "page", by = "device")
  file <- withr::local_tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_error(plot(ab), NA)
  expect_error(plot(ab, segment = "mobile"), NA)
  expect_error(plot(ab, segment = 3), "`segment` must be a segment's number from 1 to 2",
               class = "tarvolen_input_error")
})

test_that("every result fits a data frame; expectedLoss keeps its names", {
  loss <- expectedLoss(c(mobile = 310, desktop = 230), c(5200, 4800), c(270, 210), c(5100, 4900))
  expect_named(loss, c("mobile", "desktop"))
  expect_identical(names(expectedLoss(c(a = 1, b = NA), 10, 2, 10)), c("a", "b"))
  df <- as.data.frame(loss)
  expect_identical(dim(df), c(2L, 1L))
  expect_identical(rownames(df), c("mobile", "desktop"))
  expect_identical(unclass(df$loss), unname(unclass(loss)))
  d2 <- data.frame(segment = names(loss), loss = loss)
  expect_identical(unname(unclass(d2$loss)), unname(unclass(loss)))
  d3 <- transform(data.frame(k = 1:2), loss = loss)
  expect_identical(unname(unclass(d3$loss)), unname(unclass(loss)))
  expect_output(print(d3), "mobile")

  results <- list(singleCI = singleCI(c(3, 5), 10), pdiffCI = pdiffCI(3, 10, 5, 10),
                  probBest = probBest(c(3, 5, 4), 10))
  for (kind in names(results)) {
    x <- results[[kind]]
    plain <- as.data.frame(x)
    expect_identical(class(plain), "data.frame", label = kind)
    expect_identical(as.list(plain), as.list(unclass(x))[names(plain)], label = kind)
    expect_identical(rownames(plain), rownames(x), label = kind)
  }
})
