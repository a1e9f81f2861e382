// Vectorised entry points of the lift's density (lift/density.h): columns
// of posterior shapes and of points x (length 1 recycled), optionally on
// several threads, one density per element; elements whose error estimate
// missed the stated accuracy carry it in the attribute "inexact" (relative).
// The R side forms the shapes from counts and priors and validates.

#include <Rcpp.h>

#include "bindings/batch.h"
#include "lift/density.h"

using namespace tarvolen::batch;
namespace lift = tarvolen::lift;

extern "C" {

SEXP diffDensityBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP x, SEXP threads) {
    BEGIN_RCPP
    return pairValueBatch(a1, b1, a2, b2, x, threads, lift::diffDensity);
    END_RCPP
}

SEXP ratioDensityBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP x, SEXP threads) {
    BEGIN_RCPP
    return pairValueBatch(a1, b1, a2, b2, x, threads, lift::ratioDensity);
    END_RCPP
}

}  // extern "C"
