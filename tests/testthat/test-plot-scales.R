# What the plots of a result say and span: the scale (difference or
# relative lift) and the interval type are named in the title, axis and
# legend; the range holds the interval on either scale; a row without an
# estimate is plotted without its mark.

# The strings a plot drew (title, axis labels as deparsed expressions,
# legend), from the device's display list, and the plot's returned value.
drawn <- function(expr) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 700, height = 450)
  on.exit({ grDevices::dev.off(); unlink(file) })
  grDevices::dev.control("enable")
  value <- force(expr)
  strings <- function(x) {
    if (is.character(x)) x
    else if (is.expression(x)) vapply(x, function(e) paste(deparse(e), collapse = ""), "")
    else if (is.list(x) || is.pairlist(x)) unlist(lapply(x, strings), use.names = FALSE)
  }
  list(text = strings(grDevices::recordPlot()[[1]]), value = value)
}

test_that("the difference plot names its scale and holds the interval", {
  # Each row: the result, the words that must appear, those that must not.
  abs_y <- "P(p[1] - p[2] >= \"d\")"
  rel_y <- "P(p[1]/p[2] - 1 >= \"d\")"
  cases <- list(
    list(pdiffCI(45, 100, 40, 100),
         c("Tail probability of the difference: 45/100 against 40/100", abs_y,
           "observed difference 0.05", "no difference (0)"), rel_y),
    list(pdiffCI(9, 10, 1, 10, scale = "relative"),
         c("Tail probability of the relative lift: 9/10 against 1/10", rel_y,
           "observed relative lift 8", "no relative lift (0)"), abs_y),
    list(pdiffCI(5, 10, 0, 0),
         c(abs_y, "no observed difference: a sample has 0 trials"), "observed difference "),
    list(pdiffCI(5, 10, 0, 0, scale = "relative"),
         c(rel_y, "no observed relative lift: a sample has 0 trials"), abs_y),
    list(pdiffCI(3, 10, 0, 10, scale = "relative"),
         c(rel_y, "no observed relative lift: sample 2 has no successes"), abs_y)
  )
  for (case in cases) {
    x <- case[[1]]
    got <- drawn(plot(x))
    for (w in case[[2]]) expect_true(w %in% got$text, info = w)
    expect_false(any(grepl(case[[3]], got$text, fixed = TRUE)), info = case[[3]])
    # The curve spans the interval with room on both sides, within the
    # values the quantity takes: [-1, 1] for the difference, [-1, Inf) for
    # the lift.
    d <- got$value$d
    expect_true(min(d) >= -1 && min(d) <= x$lower)
    expect_true(max(d) >= x$upper)
    if (identical(attr(x, "scale"), "relative")) {
      expect_gt(max(d), x$upper)
    } else {
      expect_lte(max(d), 1)
    }
  }
  # The wide relative interval runs far beyond 1, and the plot with it.
  wide <- pdiffCI(9, 10, 1, 10, scale = "relative")
  expect_gt(wide$upper, 30)
  expect_gt(max(drawn(plot(wide))$value$d), wide$upper)
})

test_that("the single-sample plot names the interval type", {
  words <- c(centred = "centred", central = "equal-tailed", hpd = "highest-density")
  for (type in names(words)) {
    x <- singleCI(4, 500, type = type)
    got <- drawn(plot(x))
    expect_true(sprintf("95%% %s interval [%s, %s]", words[[type]], format(signif(x$lower, 4)),
                        format(signif(x$upper, 4))) %in% got$text, info = type)
  }
  # Without trials the posterior is the prior, plotted without a proportion.
  got <- drawn(plot(singleCI(0, 0, type = "central")))
  expect_true("no sample proportion: 0 trials" %in% got$text)
  expect_identical(got$value$density, dbeta(got$value$p, 1, 1))
})

test_that("the picture of the lift names the arms, and its numbers are the package's", {
  # Three arms, control by name, on both scales: the legend names "B
  # against A" (never p1/p2), and the returned intervals and probabilities
  # are those of pdiffCI() and pdiff() for the same pairs.
  succ <- c(412, 473, 455)
  trials <- c(11342, 11289, 11316)
  for (scale in c("absolute", "relative")) {
    got <- drawn(lift_plot(succ, trials, c("A", "B", "C"), control = "A", delta = 0.001,
                           conf.level = 0.9, scale = scale))
    text <- paste(got$text, collapse = "\n")
    expect_match(text, "B against A: P(lift", fixed = TRUE)
    expect_match(text, "C against A: P(lift", fixed = TRUE)
    expect_match(text, "Lift against A", fixed = TRUE)
    expect_match(text, "90% interval", fixed = TRUE)
    expect_false(grepl("p1", text, fixed = TRUE))
    for (j in 2:3) {
      ci <- pdiffCI(succ[j], trials[j], succ[1], trials[1], conf.level = 0.9, scale = scale)
      expect_identical(got$value$lower[j - 1L], ci$lower)
      expect_identical(got$value$upper[j - 1L], ci$upper)
      expect_identical(got$value$prob[j - 1L],
                       pdiff(succ[j], trials[j], succ[1], trials[1], delta = 0.001, scale = scale))
    }
  }
  expect_error(lift_plot(1, 10, "A"), "at least 2")
  expect_error(lift_plot(c(1, 2), c(10, 10), c("A", "B"), control = "Z"),
               "`control` must be one of the arms (A or B)", fixed = TRUE)
})

test_that("the density plot of a pdiffCI result draws ddiff() with the interval", {
  ci <- pdiffCI(c(473, 30), c(11289, 100), c(412, 20), c(11342, 100), scale = "relative")
  got <- drawn(plot(ci, row = 2, type = "density"))
  expect_identical(got$value$density,
                   ddiff(got$value$d, 30, 100, 20, 100, scale = "relative"))
  expect_true(ci$lower[2] %in% got$value$d && ci$upper[2] %in% got$value$d)
  expect_match(paste(got$text, collapse = "\n"),
               "Posterior density of the relative lift: 30/100 against 20/100", fixed = TRUE)
  # The default is still the tail curve.
  expect_named(drawn(plot(ci))$value, c("d", "prob"))
  expect_error(plot(ci, type = "histogram"), "`type` must be \"tail\" or \"density\"")
})
