// Vectorised entry points of the decision quantities (decision/decision.h):
// each takes columns of posterior shapes and further arguments as doubles
// (length 1 recycled), computes every element with the core functions,
// optionally on several threads, and returns the columns of results
// (bindings/batch.h).  The R side forms the shapes from counts and priors
// and validates everything.

#include <algorithm>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include <Rcpp.h>

#include "bindings/batch.h"
#include "decision/decision.h"

using namespace tarvolen::batch;
namespace dec = tarvolen::decision;
using tarvolen::fast::Beta;

extern "C" {

SEXP expectedLossBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a1, b1, a2, b2});
    const ShapePairs sh(a1, b1, a2, b2, n);
    return valueBatch(n, threadCount(threads), [&](std::size_t i) {
        return dec::expectedLoss(sh.first(i), sh.second(i));
    });
    END_RCPP
}

// One experiment of K arms (a and b of length K): one pass over nodes shared
// by all arms, or, where that leaves the experiment to the per-arm
// integrals, each arm a task.
SEXP probBestCall(SEXP a, SEXP b, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a, b});
    const DoubleColumn x = doubles(a, n), y = doubles(b, n);
    const int k = threadCount(threads);
    std::vector<Beta> arms;
    for (R_xlen_t i = 0; i < n; ++i) arms.push_back(Beta{x[i], y[i]});
    if (arms.size() < 2) throw std::invalid_argument("probBest: needs at least 2 arms");
    for (const Beta& p : arms) dec::checkShapes(p, "probBest");
    dec::ProbBest res;
    // The shared pass runs on R's thread: its polls reach R's interrupt
    // check directly.  Its missed accuracy, and that of the per-arm
    // integrals, is the experiment's.
    Shortfalls missed(1);
    const bool shared = interruptible([&] {
        tarvolen::clearInterrupt();
        tarvolen::quad::takeShortfall();
        const bool done = dec::probBestShared(arms, res);
        missed.take(0);
        return done;
    });
    if (!shared) {
        const std::vector<dec::Posterior> post = interruptible([&] { return dec::posteriors(arms); });
        res.probBest.resize(arms.size());
        std::vector<double> means(arms.size());
        Shortfalls perArm(arms.size());
        run(
            n, k, 1,
            [&](std::size_t i) {
                const std::complex<double> r = dec::bestPair(post, i);
                res.probBest[i] = r.real();
                means[i] = r.imag();
            },
            &perArm);
        res.expectedLoss = dec::lossesFromBestMeans(post, means);
        perArm.attachWorst(missed);
    }
    Rcpp::List out = Rcpp::List::create(
        Rcpp::Named("probBest") = Rcpp::NumericVector(res.probBest.begin(), res.probBest.end()),
        Rcpp::Named("expectedLoss") =
            Rcpp::NumericVector(res.expectedLoss.begin(), res.expectedLoss.end()));
    missed.attach(out);
    return out;
    END_RCPP
}

// Many experiments at once (the segments of an A/B test): a and b hold the
// arms of every experiment one after another, sizes[e] of them for
// experiment e (each at least 2).  Each experiment is one task, computed as
// probBestCall() computes it (the shared pass, on one thread), so the
// results are the same bits whatever the thread count and whatever the
// batch.  The missed accuracy is by experiment.
SEXP probBestBatch(SEXP a, SEXP b, SEXP sizes, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a, b});
    if (Rf_xlength(a) != n || Rf_xlength(b) != n) {
        throw Rcpp::not_compatible("argument lengths differ");
    }
    const DoubleColumn x = doubles(a, n), y = doubles(b, n);
    if (TYPEOF(sizes) != INTSXP) throw Rcpp::not_compatible("expecting an integer vector");
    const R_xlen_t m = Rf_xlength(sizes);
    const int* k = INTEGER_RO(sizes);
    std::vector<std::size_t> start(static_cast<std::size_t>(m) + 1, 0);
    for (R_xlen_t e = 0; e < m; ++e) {
        if (k[e] == NA_INTEGER || k[e] < 2) {
            throw std::invalid_argument("probBest: every experiment needs at least 2 arms");
        }
        start[e + 1] = start[e] + static_cast<std::size_t>(k[e]);
    }
    if (start[m] != static_cast<std::size_t>(n)) {
        throw std::invalid_argument(
            "probBest: the experiments' sizes do not sum to the arms given");
    }
    for (R_xlen_t i = 0; i < n; ++i) dec::checkShapes(Beta{x[i], y[i]}, "probBest");
    Rcpp::NumericVector best(n), loss(n);
    double* pb = best.begin();
    double* pl = loss.begin();
    Shortfalls missed(m);
    run(
        m, threadCount(threads), 1,
        [&](std::size_t e) {
            std::vector<Beta> arms;
            arms.reserve(start[e + 1] - start[e]);
            for (std::size_t i = start[e]; i < start[e + 1]; ++i) arms.push_back(Beta{x[i], y[i]});
            const dec::ProbBest r = dec::probBest(arms);
            std::copy(r.probBest.begin(), r.probBest.end(), pb + start[e]);
            std::copy(r.expectedLoss.begin(), r.expectedLoss.end(), pl + start[e]);
        },
        &missed);
    Rcpp::List out = Rcpp::List::create(Rcpp::Named("probBest") = best,
                                        Rcpp::Named("expectedLoss") = loss);
    missed.attach(out);
    return out;
    END_RCPP
}

SEXP relativeTailBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP delta, SEXP threads) {
    BEGIN_RCPP
    return pairValueBatch(a1, b1, a2, b2, delta, threads, dec::relativeTail);
    END_RCPP
}

SEXP relativeCIBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP tailProb, SEXP threads) {
    BEGIN_RCPP
    return pairEndsBatch(a1, b1, a2, b2, tailProb, threads, dec::relativeCILow,
                         dec::relativeCIHigh);
    END_RCPP
}

SEXP centralCIBatch(SEXP a, SEXP b, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    return shapeIntervalBatch(a, b, alphaLevel, threads, dec::centralCI);
    END_RCPP
}

SEXP hpdCIBatch(SEXP a, SEXP b, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    return shapeIntervalBatch(a, b, alphaLevel, threads, dec::hpdCI);
    END_RCPP
}

}  // extern "C"
