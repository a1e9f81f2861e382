#ifndef TARVOLEN_BINDINGS_BATCH_H
#define TARVOLEN_BINDINGS_BATCH_H

// What every vectorised entry point shares: reading columns of arguments
// (length 1, recycled, or the common length n), the thread count, and
// running the elements of a batch on the pool with the first failure
// reported by element.
//
// The R side validates and recycles; the columns check only what they need
// to read memory safely: the type and length of each column.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <Rcpp.h>

#include "bindings/convert.h"
#include "fast/beta.h"
#include "quad/shortfall.h"
#include "util/interrupt.h"
#include "util/parallel.h"

namespace tarvolen {
namespace batch {

template <class T>
inline const T* columnData(SEXP x);
template <>
inline const int* columnData<int>(SEXP x) {
    return INTEGER_RO(x);
}
template <>
inline const double* columnData<double>(SEXP x) {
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

inline IntColumn ints(SEXP x, R_xlen_t n) {
    return IntColumn(x, n, "expecting an integer vector");
}
inline DoubleColumn doubles(SEXP x, R_xlen_t n) {
    return DoubleColumn(x, n, "expecting a numeric vector");
}

inline R_xlen_t commonLength(std::initializer_list<SEXP> columns) {
    R_xlen_t n = 0;
    for (SEXP c : columns) n = std::max(n, Rf_xlength(c));
    return n;
}

// The thread count of a batch, from R's `threads` (util/parallel.h clamps).
inline int threadCount(SEXP threads) { return clampThreads(asInt(threads)); }

inline void checkInterrupt() { Rcpp::checkUserInterrupt(); }

// Runs f() (a computation on R's thread, or a whole batch), turning the
// core's Interrupted into R's interrupt once the C++ frames have unwound.
template <class F>
auto interruptible(F f) -> decltype(f()) {
    try {
        return f();
    } catch (const Interrupted&) {
        clearInterrupt();
        throw Rcpp::internal::InterruptedException();
    }
}

inline void raiseFailure(const BatchFailure& failure, std::size_t perElement) {
    if (!failure.failed) return;
    if (failure.message == "std::bad_alloc") {
        throw std::runtime_error("element " + std::to_string(failure.index / perElement + 1) +
                                 ": out of memory (std::bad_alloc)");
    }
    throw std::runtime_error("element " + std::to_string(failure.index / perElement + 1) +
                             ": " + failure.message);
}

// The error estimates of the elements whose result missed the engine's
// stated accuracy (quad/shortfall.h), by element; empty when none did.
class Shortfalls {
public:
    explicit Shortfalls(std::size_t elements) : n_(elements) {}
    // Called by the task for element i, after its computation.
    void take(std::size_t i) {
        const double e = quad::takeShortfall();
        if (e == 0) return;
        std::lock_guard<std::mutex> guard(lock_);
        if (worst_.empty()) worst_.assign(n_, 0.0);
        if (!(e <= worst_[i])) worst_[i] = e;
    }
    // As the attribute "inexact" of `x`, where any element missed.
    void attach(SEXP x) const {
        if (worst_.empty()) return;
        Rf_setAttrib(x, Rf_install("inexact"),
                     Rcpp::NumericVector(worst_.begin(), worst_.end()));
    }

    // Whether any element missed.
    bool any() const { return !worst_.empty(); }

    // This batch's worst miss, as element 0 of `into`.
    void attachWorst(Shortfalls& into) const {
        double w = 0;
        for (double e : worst_) {
            if (!(e <= w)) w = e;
        }
        if (w == 0) return;
        if (into.worst_.empty()) into.worst_.assign(into.n_, 0.0);
        if (!(w <= into.worst_[0])) into.worst_[0] = w;
    }

private:
    std::size_t n_;
    std::mutex lock_;
    std::vector<double> worst_;
};

// Runs task(i) for i in [0, tasks); `perElement` tasks make one element of
// the batch (for the element number of a failure).  With `shortfalls`, each
// element's missed accuracy is recorded in it.
template <class Task>
void run(std::size_t tasks, int threads, std::size_t perElement, Task task,
         Shortfalls* shortfalls = nullptr) {
    interruptible([&] {
        if (shortfalls == nullptr) {
            raiseFailure(parallelFor(tasks, threads, 1, task, checkInterrupt), perElement);
            return;
        }
        auto noted = [&](std::size_t i) {
            quad::takeShortfall();
            task(i);
            shortfalls->take(i / perElement);
        };
        raiseFailure(parallelFor(tasks, threads, 1, noted, checkInterrupt), perElement);
    });
}

// The result of an interval batch: list(lower = ..., upper = ...).
inline SEXP boundsColumns(const Rcpp::NumericVector& lower, const Rcpp::NumericVector& upper) {
    return Rcpp::List::create(Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper);
}

// The shape columns of two posteriors, (a1, b1) and (a2, b2).
class ShapePairs {
public:
    ShapePairs(SEXP a1, SEXP b1, SEXP a2, SEXP b2, R_xlen_t n)
        : a1_(doubles(a1, n)), b1_(doubles(b1, n)), a2_(doubles(a2, n)), b2_(doubles(b2, n)) {}
    fast::Beta first(std::size_t i) const { return fast::Beta{a1_[i], b1_[i]}; }
    fast::Beta second(std::size_t i) const { return fast::Beta{a2_[i], b2_[i]}; }

private:
    DoubleColumn a1_, b1_, a2_, b2_;
};

// A number per element, value(i).
template <class Value>
SEXP valueBatch(R_xlen_t n, int threads, Value value) {
    Rcpp::NumericVector out(n);
    double* p = out.begin();
    Shortfalls missed(n);
    run(n, threads, 1, [&](std::size_t i) { p[i] = value(i); }, &missed);
    missed.attach(out);
    return out;
}

// The default paths' values on one thread (bindings/fast_cases.cpp,
// decision_batch.cpp): value(i) for the n elements in turn on R's thread,
// without the pool or its bookkeeping, which cost more than a
// computation of a few microseconds.  The same values as valueBatch() on
// one thread, or R_NilValue where an element failed or missed its stated
// accuracy (the R path then computes the call again and reports it).  An
// interrupt goes on up.
template <class Value>
SEXP valuesOnRThread(R_xlen_t n, Value value) {
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    double* p = REAL(out);
    bool ok = true;
    try {
        interruptible([&] {
            clearInterrupt();
            for (R_xlen_t i = 0; ok && i < n; ++i) {
                quad::takeShortfall();
                p[i] = value(static_cast<std::size_t>(i));
                if (quad::takeShortfall() != 0) ok = false;
            }
        });
    } catch (const std::exception&) {
        ok = false;
    }
    UNPROTECT(1);
    return ok ? out : R_NilValue;
}

// An interval per element: interval(i) returns a value with fields lower
// and upper.
template <class Interval>
SEXP intervalBatch(R_xlen_t n, int threads, Interval interval) {
    Rcpp::NumericVector lower(n), upper(n);
    double* lo = lower.begin();
    double* hi = upper.begin();
    Shortfalls missed(n);
    run(
        n, threads, 1,
        [&](std::size_t i) {
            const auto r = interval(i);
            lo[i] = r.lower;
            hi[i] = r.upper;
        },
        &missed);
    SEXP out = PROTECT(boundsColumns(lower, upper));
    missed.attach(out);
    UNPROTECT(1);
    return out;
}

// An interval per element whose two ends are independent searches, low(i)
// and high(i).  On several threads they are separate tasks, so even a
// single case uses two threads; each end is computed by the same call
// whatever the thread count.
template <class Low, class High>
SEXP endsBatch(R_xlen_t n, int threads, Low low, High high) {
    Rcpp::NumericVector lower(n), upper(n);
    double* lo = lower.begin();
    double* hi = upper.begin();
    Shortfalls missed(n);
    if (threads > 1) {
        run(
            2 * static_cast<std::size_t>(n), threads, 2,
            [&](std::size_t task) {
                const std::size_t i = task / 2;
                if (task % 2 == 0) {
                    lo[i] = low(i);
                } else {
                    hi[i] = high(i);
                }
            },
            &missed);
    } else {
        run(
            n, threads, 1,
            [&](std::size_t i) {
                lo[i] = low(i);
                hi[i] = high(i);
            },
            &missed);
    }
    SEXP out = PROTECT(boundsColumns(lower, upper));
    missed.attach(out);
    UNPROTECT(1);
    return out;
}

// The columns of a two-sample batch with one further argument: the shapes
// and that column, read with the common length n.
struct PairColumns {
    PairColumns(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP x)
        : n(commonLength({a1, b1, a2, b2, x})), shapes(a1, b1, a2, b2, n), arg(doubles(x, n)) {}
    R_xlen_t n;
    ShapePairs shapes;
    DoubleColumn arg;
};

// A number per element of such a batch: value(p1, p2, x).
template <class Value>
SEXP pairValueBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP x, SEXP threads, Value value) {
    const PairColumns c(a1, b1, a2, b2, x);
    return valueBatch(c.n, threadCount(threads), [&](std::size_t i) {
        return value(c.shapes.first(i), c.shapes.second(i), c.arg[i]);
    });
}

// An interval per element of such a batch, its ends low(p1, p2, x) and
// high(p1, p2, x) (endsBatch()).
template <class Low, class High>
SEXP pairEndsBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP x, SEXP threads, Low low,
                   High high) {
    const PairColumns c(a1, b1, a2, b2, x);
    return endsBatch(
        c.n, threadCount(threads),
        [&](std::size_t i) { return low(c.shapes.first(i), c.shapes.second(i), c.arg[i]); },
        [&](std::size_t i) { return high(c.shapes.first(i), c.shapes.second(i), c.arg[i]); });
}

// An interval per element of a one-sample batch of shapes (a, b) and one
// further column: interval(p, x).
template <class Interval>
SEXP shapeIntervalBatch(SEXP a, SEXP b, SEXP x, SEXP threads, Interval interval) {
    const R_xlen_t n = commonLength({a, b, x});
    const DoubleColumn sa = doubles(a, n), sb = doubles(b, n), arg = doubles(x, n);
    return intervalBatch(n, threadCount(threads),
                         [&](std::size_t i) { return interval(fast::Beta{sa[i], sb[i]}, arg[i]); });
}

}  // namespace batch
}  // namespace tarvolen

#endif
