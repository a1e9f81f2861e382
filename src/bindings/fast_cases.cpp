// The fast method's entry points for the R functions whose result is one
// probability per case: pdiff() on the absolute scale and pdiffInRegion().
// They take the R function's own columns (the counts as given, the further
// arguments, the prior shapes) and return the finished result: the
// probabilities, named after the cases as the R function names them, moved
// into [0, 1].
//
// A call of a few microseconds' computation would otherwise spend several
// times that in R forming the shapes, placing, naming and clamping the
// values, so this is done here, for both of the R function's paths:
//
// - quick = TRUE: the columns are the user's.  They are first put to the
//   quick check (bindings/quick_check.h); where it fails, and where the
//   computation fails, the result is NULL and R's full checks take over
//   (they give the error, or compute again and report the failure).
// - quick = FALSE: the columns are R's checked ones, and `rows` (1-based,
//   or NULL for all) the cases to compute; the others are NA.  A failure is
//   raised, naming the element among those computed (R renumbers it).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

#include <Rcpp.h>

#include "bindings/batch.h"
#include "bindings/quick_check.h"
#include "fast/engine.h"

using namespace tarvolen::batch;
using tarvolen::fast::Beta;

namespace {

// A plain numeric column (double or integer) read as doubles, NA as NaN,
// with recycling of length 1.  The data pointer is taken here, on the
// calling thread (an ALTREP vector, such as 1:10, may allocate to give it).
class Numbers {
public:
    Numbers() : real_(nullptr), int_(nullptr), step_(0) {}
    Numbers(SEXP x, R_xlen_t n) : real_(nullptr), int_(nullptr), step_(0) {
        if (TYPEOF(x) == REALSXP) {
            real_ = REAL_RO(x);
        } else if (TYPEOF(x) == INTSXP) {
            int_ = INTEGER_RO(x);
        } else {
            throw Rcpp::not_compatible("expecting a numeric vector");
        }
        const R_xlen_t len = Rf_xlength(x);
        if (len != 1 && len != n) throw Rcpp::not_compatible("argument lengths differ");
        step_ = (len == 1) ? 0 : 1;
    }
    double operator[](std::size_t i) const {
        const std::size_t j = i * step_;
        if (real_) return real_[j];
        return int_[j] == NA_INTEGER ? NAN : static_cast<double>(int_[j]);
    }

private:
    const double* real_;
    const int* int_;
    std::size_t step_;
};

// The most further columns an entry point takes (pdiff()'s delta and tol).
constexpr R_xlen_t kMaxReals = 2;

// The columns of one call as separate vectors: the four count columns and
// the further ones, read from R's lists or taken as the R function's own
// arguments.
struct Columns {
    SEXP counts[4] = {};
    SEXP reals[kMaxReals] = {};
    R_xlen_t nReals = 0;

    Columns() = default;
    Columns(SEXP countList, SEXP realList) {
        if (TYPEOF(countList) != VECSXP || TYPEOF(realList) != VECSXP) {
            throw Rcpp::not_compatible("expecting a list of columns");
        }
        if (Rf_xlength(countList) != 4) throw Rcpp::not_compatible("expecting four count columns");
        if (Rf_xlength(realList) > kMaxReals) {
            throw Rcpp::not_compatible("expecting other columns");
        }
        for (R_xlen_t j = 0; j < 4; ++j) counts[j] = VECTOR_ELT(countList, j);
        nReals = Rf_xlength(realList);
        for (R_xlen_t j = 0; j < nReals; ++j) reals[j] = VECTOR_ELT(realList, j);
    }
};

// The two samples' posteriors at case i, and the further arguments.
class Cases {
public:
    Cases(const Columns& cols, SEXP prior, R_xlen_t n)
        : s1_(cols.counts[0], n), n1_(cols.counts[1], n), s2_(cols.counts[2], n),
          n2_(cols.counts[3], n), nReals_(static_cast<std::size_t>(cols.nReals)) {
        for (std::size_t k = 0; k < nReals_; ++k) reals_[k] = Numbers(cols.reals[k], n);
        if (TYPEOF(prior) != REALSXP || Rf_xlength(prior) != 4) {
            throw Rcpp::not_compatible("expecting the 2 x 2 prior shapes");
        }
        // Column-major: (alpha1, alpha2, beta1, beta2).
        const double* p = REAL_RO(prior);
        for (int k = 0; k < 4; ++k) prior_[k] = p[k];
    }
    Beta first(std::size_t i) const {
        return Beta{prior_[0] + s1_[i], prior_[2] + (n1_[i] - s1_[i])};
    }
    Beta second(std::size_t i) const {
        return Beta{prior_[1] + s2_[i], prior_[3] + (n2_[i] - s2_[i])};
    }
    // Further column k (in the order R gives them).
    const Numbers& real(std::size_t k) const {
        if (k >= nReals_) throw Rcpp::not_compatible("expecting more columns");
        return reals_[k];
    }

private:
    Numbers s1_, n1_, s2_, n2_;
    Numbers reals_[kMaxReals];
    std::size_t nReals_;
    double prior_[4];
};

// The number of cases of checked columns: the longest.
R_xlen_t longest(const Columns& cols) {
    R_xlen_t n = 0;
    for (SEXP x : cols.counts) n = std::max(n, Rf_xlength(x));
    for (R_xlen_t j = 0; j < cols.nReals; ++j) n = std::max(n, Rf_xlength(cols.reals[j]));
    return n;
}

// The names of the cases: those of the first count column that has names
// and one per case.
SEXP caseNames(const Columns& cols, R_xlen_t n) {
    for (SEXP x : cols.counts) {
        SEXP nm = Rf_getAttrib(x, R_NamesSymbol);
        if (!Rf_isNull(nm) && Rf_xlength(nm) == n) return nm;
    }
    return R_NilValue;
}

// Computes prob(cases, i) at the cases asked for (all, or `rows`); `wanted`
// is the number of further columns.
template <class Prob>
SEXP compute(const Columns& cols, SEXP prior, SEXP threads, SEXP rows, R_xlen_t n,
             R_xlen_t wanted, Prob prob) {
    const Cases cases(cols, prior, n);
    if (cols.nReals != wanted) throw Rcpp::not_compatible("expecting other columns");
    const bool all = Rf_isNull(rows);
    if (!all && TYPEOF(rows) != INTSXP) throw Rcpp::not_compatible("expecting integer rows");
    const R_xlen_t tasks = all ? n : Rf_xlength(rows);
    const int* at = all ? nullptr : INTEGER_RO(rows);
    for (R_xlen_t k = 0; k < tasks && !all; ++k) {
        if (at[k] < 1 || at[k] > n) throw Rcpp::not_compatible("rows out of range");
    }
    Rcpp::NumericVector out(n, all ? 0.0 : NA_REAL);
    double* p = out.begin();
    Shortfalls missed(tasks);
    run(
        tasks, threadCount(threads), 1,
        [&](std::size_t k) {
            const std::size_t i = all ? k : static_cast<std::size_t>(at[k] - 1);
            const double v = prob(cases, i);
            // Into [0, 1], where rounding of the computation may have placed
            // it just outside.
            p[i] = v < 0 ? 0.0 : (v > 1 ? 1.0 : v);
        },
        &missed);
    missed.attach(out);
    SEXP nm = caseNames(cols, n);
    if (!Rf_isNull(nm)) out.attr("names") = nm;
    return out;
}

// The entry points' shared body; see the top of the file.
template <class Prob>
SEXP probabilities(SEXP counts, SEXP reals, SEXP checks, SEXP prior, SEXP threads, SEXP rows,
                   SEXP quick, R_xlen_t wanted, Prob prob) {
    if (tarvolen::asInt(quick) != 1) {
        const Columns cols(counts, reals);
        return compute(cols, prior, threads, rows, longest(cols), wanted, prob);
    }
    const R_xlen_t n = quickCases(counts, reals, checks, 0, threads);
    if (n == 0) return R_NilValue;
    // Any failure is the full path's to report (an interrupt is not a
    // failure, and goes on up).
    try {
        return compute(Columns(counts, reals), prior, threads, R_NilValue, n, wanted, prob);
    } catch (const std::exception&) {
        return R_NilValue;
    }
}

// The default paths' one call (pdiffDirect, pdiffInRegionDirect): the R
// function's arguments as given, taken as the columns here rather than put
// in lists in R.  NULL wherever R's own path has something to say:
// arguments the quick check does not accept, a failure, an element that
// missed the stated accuracy (R's path computes the call again and warns).
// `threads` NULL is the default, the option Tarvolen.threads or 1.
template <class Prob>
SEXP direct(const Columns& cols, const SEXP* ranges, SEXP prior, SEXP threads, R_xlen_t wanted,
            Prob prob) {
    if (Rf_isNull(threads)) threads = threadsOption();
    const R_xlen_t n = quickColumns(cols.counts, 4, cols.reals, ranges, cols.nReals, 0, threads);
    if (n == 0 || cols.nReals != wanted) return R_NilValue;
    SEXP out = R_NilValue;
    if (threadCount(threads) == 1) {
        // On R's thread: the values of compute(), clamped alike.
        try {
            const Cases cases(cols, prior, n);
            out = valuesOnRThread(n, [&](std::size_t i) {
                const double v = prob(cases, i);
                return v < 0 ? 0.0 : (v > 1 ? 1.0 : v);
            });
        } catch (const std::exception&) {
            out = R_NilValue;
        }
        if (out == R_NilValue) return out;
        PROTECT(out);
        SEXP nm = caseNames(cols, n);
        if (!Rf_isNull(nm)) Rf_setAttrib(out, R_NamesSymbol, nm);
        UNPROTECT(1);
        return out;
    }
    try {
        out = compute(cols, prior, threads, R_NilValue, n, wanted, prob);
    } catch (const std::exception&) {
        return R_NilValue;
    }
    PROTECT(out);
    if (Rf_getAttrib(out, Rf_install("inexact")) != R_NilValue) out = R_NilValue;
    UNPROTECT(1);
    return out;
}

double pdiffAt(const Cases& c, std::size_t i) {
    return tarvolen::fast::tail(c.first(i), c.second(i), c.real(0)[i], c.real(1)[i]);
}

double bandAt(const Cases& c, std::size_t i) {
    return tarvolen::fast::band(c.first(i), c.second(i), c.real(0)[i]);
}

}  // namespace

extern "C" {

// pdiff(): the further columns are (delta, tol).
SEXP fastPdiffCases(SEXP counts, SEXP reals, SEXP checks, SEXP prior, SEXP threads, SEXP rows,
                    SEXP quick) {
    BEGIN_RCPP
    return probabilities(counts, reals, checks, prior, threads, rows, quick, 2, pdiffAt);
    END_RCPP
}

// pdiffInRegion(): the further column is halfWidth.
SEXP fastPdiffInRegionCases(SEXP counts, SEXP reals, SEXP checks, SEXP prior, SEXP threads,
                            SEXP rows, SEXP quick) {
    BEGIN_RCPP
    return probabilities(counts, reals, checks, prior, threads, rows, quick, 1, bandAt);
    END_RCPP
}

// pdiff()'s default path: see direct().  `tol` NULL is the fast method's
// default, 1e-12.
SEXP pdiffDirect(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP delta, SEXP tol,
                 SEXP threads, SEXP checks, SEXP prior) {
    BEGIN_RCPP
    static KeptRanges<2> ranges({"delta", "tol"});
    static SEXP defaultTol = [] {
        SEXP x = Rf_ScalarReal(1e-12);
        R_PreserveObject(x);
        MARK_NOT_MUTABLE(x);
        return x;
    }();
    Columns cols;
    cols.counts[0] = succ1;
    cols.counts[1] = trials1;
    cols.counts[2] = succ2;
    cols.counts[3] = trials2;
    cols.reals[0] = delta;
    cols.reals[1] = Rf_isNull(tol) ? defaultTol : tol;
    cols.nReals = 2;
    return direct(cols, ranges.of(checks), prior, threads, 2, pdiffAt);
    END_RCPP
}

// pdiffInRegion()'s default path: see direct().
SEXP pdiffInRegionDirect(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP halfWidth,
                         SEXP threads, SEXP checks, SEXP prior) {
    BEGIN_RCPP
    static KeptRanges<1> ranges({"halfWidth"});
    Columns cols;
    cols.counts[0] = succ1;
    cols.counts[1] = trials1;
    cols.counts[2] = succ2;
    cols.counts[3] = trials2;
    cols.reals[0] = halfWidth;
    cols.nReals = 1;
    return direct(cols, ranges.of(checks), prior, threads, 1, bandAt);
    END_RCPP
}

}  // extern "C"
