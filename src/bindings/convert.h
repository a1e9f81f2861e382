#ifndef TARVOLEN_BINDINGS_CONVERT_H
#define TARVOLEN_BINDINGS_CONVERT_H

#include <Rcpp.h>

#include "util/bounds.h"

// Scalar conversion of a .Call argument, the only way the entry points read
// one.  The length, as R reports it, must be exactly 1 ("expecting a single
// value"); then an integer (for asInt) or double (for asDouble) vector is read
// directly, a logical, integer/double, complex or raw vector is coerced with
// R's own coercion, and any other type fails ("not compatible with INTSXP" /
// "not compatible with REALSXP").  Only the type and the first element
// count: attributes are ignored and NA arrives as R's NA of the target type.
// Failures throw Rcpp::not_compatible.
//
// Not Rcpp's as<>: its errors are worded differently from the messages the
// entry points must give, and it coerces without unwind protection (a
// coercion warning turned into an error would jump over C++ frames).
namespace tarvolen {

int asInt(SEXP x);
double asDouble(SEXP x);

// A new numeric vector of length 1.
SEXP numericScalar(double value);

// A new list of two numeric scalars named "a" (lower) and "b" (upper).
SEXP boundsList(const Bounds& bounds);

}  // namespace tarvolen

#endif
