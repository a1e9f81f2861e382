// Vectorised entry points of the fast engine (fast/engine.h): each takes
// columns of posterior shapes and arguments (length 1, recycled, or the
// common length n), computes every element independently, optionally on
// several threads, and returns the columns of results (bindings/batch.h).
// Results do not depend on the number of threads.  A failure of an element
// is raised after all workers have stopped, naming the element.

#include <cstddef>

#include <Rcpp.h>

#include "bindings/batch.h"
#include "fast/engine.h"

using namespace tarvolen::batch;
using tarvolen::fast::Beta;

extern "C" {

SEXP fastSingleCIBatch(SEXP a, SEXP b, SEXP centre, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a, b, centre, alphaLevel});
    const DoubleColumn sa = doubles(a, n), sb = doubles(b, n);
    const DoubleColumn c = doubles(centre, n), al = doubles(alphaLevel, n);
    return intervalBatch(n, threadCount(threads), [&](std::size_t i) {
        return tarvolen::fast::centredInterval(Beta{sa[i], sb[i]}, c[i], al[i]);
    });
    END_RCPP
}

SEXP fastPdiffBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP delta, SEXP tol, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a1, b1, a2, b2, delta, tol});
    const ShapePairs sh(a1, b1, a2, b2, n);
    const DoubleColumn d = doubles(delta, n), e = doubles(tol, n);
    return valueBatch(n, threadCount(threads), [&](std::size_t i) {
        return tarvolen::fast::tail(sh.first(i), sh.second(i), d[i], e[i]);
    });
    END_RCPP
}

SEXP fastPdiffCIBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP tailProb, SEXP threads) {
    BEGIN_RCPP
    return pairEndsBatch(a1, b1, a2, b2, tailProb, threads, tarvolen::fast::diffLower,
                         tarvolen::fast::diffUpper);
    END_RCPP
}

SEXP fastPdiffInRegionBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP halfWidth, SEXP threads) {
    BEGIN_RCPP
    return pairValueBatch(a1, b1, a2, b2, halfWidth, threads, tarvolen::fast::band);
    END_RCPP
}

}  // extern "C"
