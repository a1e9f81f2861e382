// Vectorised entry points of the reference computations: each takes columns
// of arguments, computes every element with the core functions, optionally
// on several threads, and returns the columns of results (bindings/batch.h).
// A failure of an element is raised after all workers have stopped, naming
// the element; an interrupt is checked on the calling thread while the batch
// runs.  The tail and band probabilities carry an attribute "cut", a
// logical vector that is TRUE where a tail probability reached its work
// limit (difference/pdiff.h) and may miss the requested tolerance.

#include <cstddef>

#include <Rcpp.h>

#include "bindings/batch.h"
#include "difference/pdiff.h"
#include "single/single_ci.h"

using namespace tarvolen::batch;

namespace {

// The count columns of two samples, read with the common length n.
struct CountPairs {
    CountPairs(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, R_xlen_t n)
        : s1(ints(succ1, n)), n1(ints(trials1, n)), s2(ints(succ2, n)), n2(ints(trials2, n)) {}
    IntColumn s1, n1, s2, n2;
};

// A tail or band probability per element, tail(i, work), with the elements
// whose work reached its limit marked in the attribute "cut".
template <class Tail>
SEXP cutBatch(R_xlen_t n, int threads, Tail tail) {
    Rcpp::NumericVector out(n);
    Rcpp::LogicalVector cut(n);
    double* p = out.begin();
    int* c = cut.begin();
    run(n, threads, 1, [&](std::size_t i) {
        TailWork work;
        p[i] = tail(i, work);
        c[i] = work.cut;
    });
    out.attr("cut") = cut;
    return out;
}

}  // namespace

extern "C" {

SEXP singleCIBatch(SEXP succ, SEXP trials, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ, trials, alphaLevel});
    const IntColumn s = ints(succ, n), t = ints(trials, n);
    const DoubleColumn a = doubles(alphaLevel, n);
    return intervalBatch(n, threadCount(threads),
                         [&](std::size_t i) { return singleCIInCPP(s[i], t[i], a[i], 0); });
    END_RCPP
}

SEXP pdiffBatch(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP delta, SEXP tol,
                SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ1, trials1, succ2, trials2, delta, tol});
    const CountPairs k(succ1, trials1, succ2, trials2, n);
    const DoubleColumn d = doubles(delta, n), e = doubles(tol, n);
    return cutBatch(n, threadCount(threads), [&](std::size_t i, TailWork& work) {
        return pdiffInCPP(k.s1[i], k.n1[i], k.s2[i], k.n2[i], d[i], e[i], work);
    });
    END_RCPP
}

SEXP pdiffCIBatch(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP tailProb,
                  SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ1, trials1, succ2, trials2, tailProb});
    const CountPairs k(succ1, trials1, succ2, trials2, n);
    const DoubleColumn q = doubles(tailProb, n);
    // pdiffCIInCPP runs exactly these two searches, one after the other.
    return endsBatch(
        n, threadCount(threads),
        [&](std::size_t i) { return pdiffCI_low(k.s1[i], k.n1[i], k.s2[i], k.n2[i], q[i], 0); },
        [&](std::size_t i) { return pdiffCI_high(k.s1[i], k.n1[i], k.s2[i], k.n2[i], q[i], 0); });
    END_RCPP
}

SEXP pdiffInRegionBatch(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP halfWidth,
                        SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ1, trials1, succ2, trials2, halfWidth});
    const CountPairs k(succ1, trials1, succ2, trials2, n);
    const DoubleColumn h = doubles(halfWidth, n);
    return cutBatch(n, threadCount(threads), [&](std::size_t i, TailWork& work) {
        return pdiffInRegion(k.s1[i], k.n1[i], k.s2[i], k.n2[i], h[i], work);
    });
    END_RCPP
}

}  // extern "C"
