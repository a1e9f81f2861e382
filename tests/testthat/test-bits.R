# The R package and the C++ test build compute the same bits: the C++ side
# writes its results for a fixed table (tests/cpp/bits_probe.cpp), and the
# test command passes that file here through TARVOLEN_CPP_BITS.

test_that("the package's results equal the C++ build's bit for bit", {
  path <- Sys.getenv("TARVOLEN_CPP_BITS")
  skip_if(!nzchar(path) || !file.exists(path), "no C++ results to compare with")
  lines <- readLines(path)
  expect_gt(length(lines), 40)
  for (line in lines) {
    f <- strsplit(line, " ", fixed = TRUE)[[1]]
    # R reads C's %a hex floats exactly.
    if (f[1] == "singleCI") {
      got <- unlist(native("singleCI", as.integer(f[2]), as.integer(f[3]), as.numeric(f[4]), 0L))
      want <- as.numeric(f[5:6])
    } else {
      n <- as.integer(f[2:5])
      x <- as.numeric(f[6])
      got <- switch(f[1],
        pdiff = native("pdiff", n[1], n[2], n[3], n[4], x, 1e-10),
        band = native("pdiffInRegion", n[1], n[2], n[3], n[4], x),
        pdiffCI = unlist(native("pdiffCI", n[1], n[2], n[3], n[4], x, 0L)))
      want <- as.numeric(f[-(1:6)])
    }
    expect_identical(unname(got), want, label = line)
  }
})
