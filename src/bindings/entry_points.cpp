// The .Call entry points.  Each converts its arguments in position order
// (the first failed conversion ends the call before any computation), calls
// one computation and wraps its result in a new R object.  A failure of
// either leaves as a C++ exception and is turned into an R error by Rcpp's
// BEGIN_RCPP/END_RCPP, after the C++ frames have unwound.
//
// R finds them through the routine table (bindings/registration.cpp), which
// also fixes their argument counts.

#include <Rcpp.h>

#include "bindings/convert.h"
#include "difference/pdiff.h"
#include "single/single_ci.h"

using tarvolen::asDouble;
using tarvolen::asInt;

extern "C" {

SEXP singleCI(SEXP succ, SEXP trials, SEXP alphaLevel, SEXP reserved) {
    BEGIN_RCPP
    const int s = asInt(succ);
    const int n = asInt(trials);
    const double alpha = asDouble(alphaLevel);
    const int r = asInt(reserved);
    return tarvolen::boundsList(singleCIInCPP(s, n, alpha, r));
    END_RCPP
}

SEXP pdiff(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP delta, SEXP tol) {
    BEGIN_RCPP
    const int s1 = asInt(succ1);
    const int n1 = asInt(trials1);
    const int s2 = asInt(succ2);
    const int n2 = asInt(trials2);
    const double d = asDouble(delta);
    const double t = asDouble(tol);
    return tarvolen::numericScalar(pdiffInCPP(s1, n1, s2, n2, d, t));
    END_RCPP
}

SEXP pdiffCI(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP tailProb,
             SEXP reserved) {
    BEGIN_RCPP
    const int s1 = asInt(succ1);
    const int n1 = asInt(trials1);
    const int s2 = asInt(succ2);
    const int n2 = asInt(trials2);
    const double p = asDouble(tailProb);
    const int r = asInt(reserved);
    return tarvolen::boundsList(pdiffCIInCPP(s1, n1, s2, n2, p, r));
    END_RCPP
}

// The band probability of the native pdiffInRegion.  R reaches it as
// "pdiffInRegion" through the routine table; the C symbol differs from the
// core function's name so that the two are not overloads of one another.
SEXP pdiffInRegionCall(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP halfWidth) {
    BEGIN_RCPP
    const int s1 = asInt(succ1);
    const int n1 = asInt(trials1);
    const int s2 = asInt(succ2);
    const int n2 = asInt(trials2);
    const double h = asDouble(halfWidth);
    return tarvolen::numericScalar(pdiffInRegion(s1, n1, s2, n2, h));
    END_RCPP
}

}  // extern "C"
