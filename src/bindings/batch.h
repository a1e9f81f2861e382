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
#include <stdexcept>
#include <string>

#include <Rcpp.h>

#include "bindings/convert.h"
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

inline void raiseFailure(const BatchFailure& failure, std::size_t perElement) {
    if (!failure.failed) return;
    throw std::runtime_error("element " + std::to_string(failure.index / perElement + 1) +
                             ": " + failure.message);
}

// Runs task(i) for i in [0, tasks); `perElement` tasks make one element of
// the batch (for the element number of a failure).
template <class Task>
void run(std::size_t tasks, int threads, std::size_t perElement, Task task) {
    raiseFailure(parallelFor(tasks, threads, 1, task, checkInterrupt), perElement);
}

// The result of an interval batch: list(lower = ..., upper = ...).
inline SEXP boundsColumns(const Rcpp::NumericVector& lower, const Rcpp::NumericVector& upper) {
    return Rcpp::List::create(Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper);
}

}  // namespace batch
}  // namespace tarvolen

#endif
