# expect_close(actual, expected, tol): every element within `tol` in
# absolute terms.  The failure names the largest difference, and for a short
# vector also both sides to 17 digits, so a miss at the last double shows.
expect_close <- function(actual, expected, tol, label = NULL) {
  err <- max(abs(actual - expected))
  shown <- if (length(actual) <= 4L) {
    sprintf("; got %s, expected %s",
            paste(format(actual, digits = 17), collapse = " "),
            paste(format(expected, digits = 17), collapse = " "))
  } else ""
  expect(isTRUE(err <= tol),
         sprintf("%s: largest absolute difference %.3g exceeds %.3g%s",
                 if (is.null(label) || !nzchar(label)) "values" else label,
                 err, tol, shown))
  invisible(actual)
}
