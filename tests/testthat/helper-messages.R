# The message of the input error that evaluating `expr` raises, NA if it
# raises none, and "not an input error: <message>" for any other error (so
# that a test expecting a message fails on it, showing what came instead).
input_message <- function(expr) {
  tryCatch({
    force(expr)
    NA_character_
  }, tarvolen_input_error = function(e) conditionMessage(e),
     error = function(e) paste("not an input error:", conditionMessage(e)))
}
