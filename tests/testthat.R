library(testthat)
library(Tarvolen)

test_check("Tarvolen")
