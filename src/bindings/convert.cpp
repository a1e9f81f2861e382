#include "bindings/convert.h"

namespace tarvolen {

namespace {

bool coercible(int type) {
    return type == LGLSXP || type == INTSXP || type == REALSXP || type == CPLXSXP ||
           type == RAWSXP;
}

// R's coercion may warn (NAs introduced, imaginary parts discarded), and a
// warning turned into an error jumps; the jump is carried through the C++
// frames as an exception, so destructors run and Rcpp resumes it in R.
SEXP coerce(SEXP x, SEXPTYPE target) {
    return Rcpp::unwindProtect([&] { return Rf_coerceVector(x, target); });
}

}  // namespace

int asInt(SEXP x) {
    if (Rf_length(x) != 1) throw Rcpp::not_compatible("expecting a single value");
    const int type = TYPEOF(x);
    if (type == INTSXP) return INTEGER(x)[0];
    if (!coercible(type)) throw Rcpp::not_compatible("not compatible with INTSXP");
    SEXP y = Rf_protect(coerce(x, INTSXP));
    const int value = INTEGER(y)[0];
    Rf_unprotect(1);
    return value;
}

double asDouble(SEXP x) {
    if (Rf_length(x) != 1) throw Rcpp::not_compatible("expecting a single value");
    const int type = TYPEOF(x);
    if (type == REALSXP) return REAL(x)[0];
    if (!coercible(type)) throw Rcpp::not_compatible("not compatible with REALSXP");
    SEXP y = Rf_protect(coerce(x, REALSXP));
    const double value = REAL(y)[0];
    Rf_unprotect(1);
    return value;
}

SEXP numericScalar(double value) {
    SEXP out = Rf_protect(Rf_allocVector(REALSXP, 1));
    REAL(out)[0] = value;
    Rf_unprotect(1);
    return out;
}

SEXP boundsList(const Bounds& bounds) {
    // The list keeps its object preserved until it goes out of scope; the
    // caller returns the object straight to R.
    Rcpp::List out;
    out["a"] = bounds.lower;
    out["b"] = bounds.upper;
    return out;
}

}  // namespace tarvolen
