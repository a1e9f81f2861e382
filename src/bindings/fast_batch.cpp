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
using tarvolen::fast::Interval;

extern "C" {

SEXP fastSingleCIBatch(SEXP a, SEXP b, SEXP centre, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a, b, centre, alphaLevel});
    const DoubleColumn sa = doubles(a, n), sb = doubles(b, n);
    const DoubleColumn c = doubles(centre, n), al = doubles(alphaLevel, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector lower(n), upper(n);
    double* lo = lower.begin();
    double* hi = upper.begin();
    run(n, k, 1, [&](std::size_t i) {
        const Interval r = tarvolen::fast::centredInterval(Beta{sa[i], sb[i]}, c[i], al[i]);
        lo[i] = r.lower;
        hi[i] = r.upper;
    });
    return boundsColumns(lower, upper);
    END_RCPP
}

SEXP fastPdiffBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP delta, SEXP tol, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a1, b1, a2, b2, delta, tol});
    const DoubleColumn x1 = doubles(a1, n), y1 = doubles(b1, n);
    const DoubleColumn x2 = doubles(a2, n), y2 = doubles(b2, n);
    const DoubleColumn d = doubles(delta, n), e = doubles(tol, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector out(n);
    double* p = out.begin();
    run(n, k, 1, [&](std::size_t i) {
        p[i] = tarvolen::fast::tail(Beta{x1[i], y1[i]}, Beta{x2[i], y2[i]}, d[i], e[i]);
    });
    return out;
    END_RCPP
}

SEXP fastPdiffCIBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP tailProb, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a1, b1, a2, b2, tailProb});
    const DoubleColumn x1 = doubles(a1, n), y1 = doubles(b1, n);
    const DoubleColumn x2 = doubles(a2, n), y2 = doubles(b2, n);
    const DoubleColumn q = doubles(tailProb, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector lower(n), upper(n);
    double* lo = lower.begin();
    double* hi = upper.begin();
    if (k > 1) {
        // The two ends of a case are independent searches: separate tasks,
        // so even a single case uses two threads.  Each end is computed by
        // the same function whatever the thread count.
        run(2 * static_cast<std::size_t>(n), k, 2, [&](std::size_t task) {
            const std::size_t i = task / 2;
            const Beta p1{x1[i], y1[i]}, p2{x2[i], y2[i]};
            if (task % 2 == 0) {
                lo[i] = tarvolen::fast::diffLower(p1, p2, q[i]);
            } else {
                hi[i] = tarvolen::fast::diffUpper(p1, p2, q[i]);
            }
        });
    } else {
        run(n, k, 1, [&](std::size_t i) {
            const Beta p1{x1[i], y1[i]}, p2{x2[i], y2[i]};
            lo[i] = tarvolen::fast::diffLower(p1, p2, q[i]);
            hi[i] = tarvolen::fast::diffUpper(p1, p2, q[i]);
        });
    }
    return boundsColumns(lower, upper);
    END_RCPP
}

SEXP fastPdiffInRegionBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP halfWidth, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a1, b1, a2, b2, halfWidth});
    const DoubleColumn x1 = doubles(a1, n), y1 = doubles(b1, n);
    const DoubleColumn x2 = doubles(a2, n), y2 = doubles(b2, n);
    const DoubleColumn h = doubles(halfWidth, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector out(n);
    double* p = out.begin();
    run(n, k, 1, [&](std::size_t i) {
        p[i] = tarvolen::fast::band(Beta{x1[i], y1[i]}, Beta{x2[i], y2[i]}, h[i]);
    });
    return out;
    END_RCPP
}

}  // extern "C"
