// Vectorised entry points for the R functions: each takes columns of
// arguments (length 1, recycled, or the common length n), computes every
// element with the core functions, optionally on several threads, and
// returns the columns of results.
//
// The R side validates and recycles; these check only what they need to
// read memory safely: the type and length of each column.  A failure of an
// element is raised after all workers have stopped, naming the element;
// an interrupt is checked on the calling thread while the batch runs.

#include <cstddef>
#include <string>

#include <Rcpp.h>

#include "bindings/convert.h"
#include "difference/pdiff.h"
#include "single/single_ci.h"
#include "util/parallel.h"

namespace {

template <class T>
const T* columnData(SEXP x);
template <>
const int* columnData<int>(SEXP x) {
    return INTEGER_RO(x);
}
template <>
const double* columnData<double>(SEXP x) {
    return REAL_RO(x);
}

// A column of int or double arguments, read with recycling of length 1.
template <int RTYPE, class T>
class Column {
public:
    Column(SEXP x, R_xlen_t n, const char* expected) : data_(nullptr), step_(0) {
        if (TYPEOF(x) != RTYPE) throw Rcpp::not_compatible(expected);
        const R_xlen_t len = Rf_xlength(x);
        if (len != 1 && len != n) throw Rcpp::not_compatible("argument lengths differ");
        data_ = columnData<T>(x);
        step_ = (len == 1) ? 0 : 1;
    }
    T operator[](std::size_t i) const { return data_[i * step_]; }

private:
    const T* data_;
    std::size_t step_;
};

using IntColumn = Column<INTSXP, int>;
using DoubleColumn = Column<REALSXP, double>;

IntColumn ints(SEXP x, R_xlen_t n) { return IntColumn(x, n, "expecting an integer vector"); }
DoubleColumn doubles(SEXP x, R_xlen_t n) { return DoubleColumn(x, n, "expecting a numeric vector"); }

R_xlen_t commonLength(std::initializer_list<SEXP> columns) {
    R_xlen_t n = 0;
    for (SEXP c : columns) n = std::max(n, Rf_xlength(c));
    return n;
}

// More threads than this only add start-up cost and memory: the batch is
// split into at most this many workers, whatever is asked.  Results do not
// depend on the number of threads.
const int kMaxThreads = 256;

int threadCount(SEXP threads) {
    const int t = tarvolen::asInt(threads);
    if (t == NA_INTEGER || t < 1) return 1;
    return t > kMaxThreads ? kMaxThreads : t;
}

// Tasks between two interrupt checks when the batch runs on one thread.
const std::size_t kSerialChunk = 16;

void checkInterrupt() { Rcpp::checkUserInterrupt(); }

void raiseFailure(const tarvolen::BatchFailure& failure, std::size_t perElement) {
    if (!failure.failed) return;
    throw std::runtime_error("element " + std::to_string(failure.index / perElement + 1) +
                             ": " + failure.message);
}

template <class Task>
void run(std::size_t tasks, int threads, std::size_t perElement, Task task) {
    const std::size_t chunk = threads > 1 ? 1 : kSerialChunk;
    raiseFailure(tarvolen::parallelFor(tasks, threads, chunk, task, checkInterrupt), perElement);
}

SEXP boundsColumns(const Rcpp::NumericVector& lower, const Rcpp::NumericVector& upper) {
    return Rcpp::List::create(Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper);
}

}  // namespace

extern "C" {

SEXP singleCIBatch(SEXP succ, SEXP trials, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ, trials, alphaLevel});
    const IntColumn s = ints(succ, n), t = ints(trials, n);
    const DoubleColumn a = doubles(alphaLevel, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector lower(n), upper(n);
    double* lo = lower.begin();
    double* hi = upper.begin();
    run(n, k, 1, [&](std::size_t i) {
        const Bounds b = singleCIInCPP(s[i], t[i], a[i], 0);
        lo[i] = b.lower;
        hi[i] = b.upper;
    });
    return boundsColumns(lower, upper);
    END_RCPP
}

SEXP pdiffBatch(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP delta, SEXP tol,
                SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ1, trials1, succ2, trials2, delta, tol});
    const IntColumn s1 = ints(succ1, n), n1 = ints(trials1, n);
    const IntColumn s2 = ints(succ2, n), n2 = ints(trials2, n);
    const DoubleColumn d = doubles(delta, n), e = doubles(tol, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector out(n);
    double* p = out.begin();
    run(n, k, 1, [&](std::size_t i) { p[i] = pdiffInCPP(s1[i], n1[i], s2[i], n2[i], d[i], e[i]); });
    return out;
    END_RCPP
}

SEXP pdiffCIBatch(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP tailProb,
                  SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ1, trials1, succ2, trials2, tailProb});
    const IntColumn s1 = ints(succ1, n), n1 = ints(trials1, n);
    const IntColumn s2 = ints(succ2, n), n2 = ints(trials2, n);
    const DoubleColumn q = doubles(tailProb, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector lower(n), upper(n);
    double* lo = lower.begin();
    double* hi = upper.begin();
    if (k > 1) {
        // The two ends of a case are independent searches: run them as
        // separate tasks, so even a single case uses two threads.
        run(2 * static_cast<std::size_t>(n), k, 2, [&](std::size_t task) {
            const std::size_t i = task / 2;
            if (task % 2 == 0) {
                lo[i] = pdiffCI_low(s1[i], n1[i], s2[i], n2[i], q[i], 0);
            } else {
                hi[i] = pdiffCI_high(s1[i], n1[i], s2[i], n2[i], q[i], 0);
            }
        });
    } else {
        run(n, k, 1, [&](std::size_t i) {
            const Bounds b = pdiffCIInCPP(s1[i], n1[i], s2[i], n2[i], q[i], 0);
            lo[i] = b.lower;
            hi[i] = b.upper;
        });
    }
    return boundsColumns(lower, upper);
    END_RCPP
}

SEXP pdiffBandBatch(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP halfWidth,
                    SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({succ1, trials1, succ2, trials2, halfWidth});
    const IntColumn s1 = ints(succ1, n), n1 = ints(trials1, n);
    const IntColumn s2 = ints(succ2, n), n2 = ints(trials2, n);
    const DoubleColumn h = doubles(halfWidth, n);
    const int k = threadCount(threads);
    Rcpp::NumericVector out(n);
    double* p = out.begin();
    run(n, k, 1, [&](std::size_t i) { p[i] = pdiffInRegion(s1[i], n1[i], s2[i], n2[i], h[i]); });
    return out;
    END_RCPP
}

}  // extern "C"
