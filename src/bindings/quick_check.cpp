// The quick check of the R functions' preparation step: a yes or no on
// whether a call's arguments can go to the batch entry points as they are,
// without R's full checks.  Most calls are valid and complete, and for a
// single case R's own checks cost more than the computation.
//
// It raises nothing and coerces nothing: anything it does not accept
// (another type, a class, a missing value, a value out of range, lengths
// that do not recycle) gets 0, and R's full checks then give the error or
// leave out the cases with missing values.  It accepts only what those
// checks accept, so a call it accepts gives the same result either way.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <R.h>
#include <Rinternals.h>

#include "bindings/quick_check.h"

namespace {

// A plain numeric vector: double or integer, without a class (other
// attributes, such as names or dimensions, are fine).
bool plainNumeric(SEXP x) {
    return (TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) && !OBJECT(x);
}

// Element i of a plain numeric vector as a double; NaN for NA.
double at(SEXP x, R_xlen_t i) {
    if (TYPEOF(x) == REALSXP) return REAL_RO(x)[i];
    const int v = INTEGER_RO(x)[i];
    return v == NA_INTEGER ? NAN : static_cast<double>(v);
}

bool whole(double x) { return std::isfinite(x) && x == std::floor(x); }

constexpr double kMaxCount = 2147483647.0;  // .Machine$integer.max

// The element `name` of the list `x`, or R_NilValue.
SEXP element(SEXP x, const char* name) {
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (TYPEOF(names) != STRSXP) return R_NilValue;
    for (R_xlen_t i = 0; i < Rf_xlength(x); ++i) {
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(x, i);
    }
    return R_NilValue;
}

// Every element of a column inside the range c(lo, hi, lo closed, hi
// closed) of its check.
bool inRange(SEXP x, SEXP range) {
    if (TYPEOF(range) != REALSXP || Rf_xlength(range) != 4) return false;
    const double* r = REAL_RO(range);
    const double lo = r[0], hi = r[1];
    const bool loClosed = r[2] != 0, hiClosed = r[3] != 0;
    for (R_xlen_t i = 0; i < Rf_xlength(x); ++i) {
        const double v = at(x, i);
        if (!(loClosed ? v >= lo : v > lo)) return false;  // NaN fails here
        if (!(hiClosed ? v <= hi : v < hi)) return false;
    }
    return true;
}

// The common length of the columns when each has length 1 or that length
// (of at least 1), else 0.
R_xlen_t commonLength(const SEXP* counts, R_xlen_t nCounts, const SEXP* reals, R_xlen_t nReals) {
    R_xlen_t n = 0;
    for (R_xlen_t j = 0; j < nCounts; ++j) n = std::max(n, Rf_xlength(counts[j]));
    for (R_xlen_t j = 0; j < nReals; ++j) n = std::max(n, Rf_xlength(reals[j]));
    if (n < 1) return 0;
    auto fits = [n](SEXP x) {
        const R_xlen_t len = Rf_xlength(x);
        return plainNumeric(x) && (len == 1 || len == n);
    };
    for (R_xlen_t j = 0; j < nCounts; ++j) {
        if (!fits(counts[j])) return 0;
    }
    for (R_xlen_t j = 0; j < nReals; ++j) {
        if (!fits(reals[j])) return 0;
    }
    return n;
}

// The counts in (successes, trials) pairs: whole, successes from 0 to the
// trials, trials from `low` to the int range, elementwise with recycling.
bool countsValid(const SEXP* counts, R_xlen_t nCounts, R_xlen_t n, double low) {
    const R_xlen_t pairs = nCounts / 2;
    if (pairs < 1 || nCounts != 2 * pairs) return false;
    for (R_xlen_t k = 0; k < pairs; ++k) {
        SEXP s = counts[2 * k], t = counts[2 * k + 1];
        const bool sOne = Rf_xlength(s) == 1, tOne = Rf_xlength(t) == 1;
        for (R_xlen_t i = 0; i < n; ++i) {
            const double si = at(s, sOne ? 0 : i), ti = at(t, tOne ? 0 : i);
            if (!(whole(ti) && ti >= low && ti <= kMaxCount)) return false;
            if (!(whole(si) && si >= 0 && si <= ti)) return false;
        }
    }
    return true;
}

// The elements of a list, for the column-wise check; at most `size`
// (longer lists are not the quick check's to take).
class Elements {
public:
    static constexpr R_xlen_t size = 8;
    explicit Elements(SEXP list) : n_(Rf_xlength(list)) {
        if (n_ > size) return;
        for (R_xlen_t j = 0; j < n_; ++j) x_[j] = VECTOR_ELT(list, j);
    }
    bool fits() const { return n_ <= size; }
    const SEXP* data() const { return x_; }
    R_xlen_t length() const { return n_; }

private:
    R_xlen_t n_;
    SEXP x_[size] = {};
};

bool threadsValid(SEXP threads) {
    if (!plainNumeric(threads) || Rf_xlength(threads) != 1) return false;
    const double t = at(threads, 0);
    return whole(t) && t >= 1 && t <= kMaxCount;
}

}  // namespace

namespace tarvolen {
namespace batch {

SEXP checkRange(SEXP checks, const char* name) {
    SEXP check = element(checks, name);
    return TYPEOF(check) == VECSXP ? element(check, "range") : R_NilValue;
}

R_xlen_t quickColumns(const SEXP* counts, R_xlen_t nCounts, const SEXP* reals,
                      const SEXP* ranges, R_xlen_t nReals, double low, SEXP threads) {
    if (!threadsValid(threads)) return 0;
    const R_xlen_t n = commonLength(counts, nCounts, reals, nReals);
    if (n < 1 || n > R_LEN_T_MAX || !countsValid(counts, nCounts, n, low)) return 0;
    for (R_xlen_t j = 0; j < nReals; ++j) {
        if (!inRange(reals[j], ranges[j])) return 0;
    }
    return n;
}

R_xlen_t quickCases(SEXP counts, SEXP reals, SEXP checks, double low, SEXP threads) {
    if (TYPEOF(counts) != VECSXP || TYPEOF(reals) != VECSXP || TYPEOF(checks) != VECSXP) {
        return 0;
    }
    const Elements c(counts), r(reals);
    if (!c.fits() || !r.fits()) return 0;
    SEXP ranges[Elements::size] = {};
    if (r.length() > 0) {
        SEXP names = Rf_getAttrib(reals, R_NamesSymbol);
        if (TYPEOF(names) != STRSXP) return 0;
        for (R_xlen_t j = 0; j < r.length(); ++j) {
            ranges[j] = checkRange(checks, CHAR(STRING_ELT(names, j)));
        }
    }
    return quickColumns(c.data(), c.length(), r.data(), ranges, r.length(), low, threads);
}

SEXP threadsOption() {
    static SEXP name = Rf_install("Tarvolen.threads");
    static SEXP one = [] {
        SEXP x = Rf_ScalarInteger(1);
        R_PreserveObject(x);
        MARK_NOT_MUTABLE(x);
        return x;
    }();
    SEXP t = Rf_GetOption1(name);
    return Rf_isNull(t) ? one : t;
}

}  // namespace batch
}  // namespace tarvolen

extern "C" {

// quick_check(counts, reals, checks, low, threads): quickCases() as an R
// integer.
SEXP quickCheck(SEXP counts, SEXP reals, SEXP checks, SEXP low, SEXP threads) {
    if (!plainNumeric(low) || Rf_xlength(low) != 1) return Rf_ScalarInteger(0);
    return Rf_ScalarInteger(static_cast<int>(
        tarvolen::batch::quickCases(counts, reals, checks, at(low, 0), threads)));
}

}  // extern "C"
