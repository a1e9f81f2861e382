#ifndef TARVOLEN_BINDINGS_QUICK_CHECK_H
#define TARVOLEN_BINDINGS_QUICK_CHECK_H

#include <R.h>
#include <Rinternals.h>

namespace tarvolen {
namespace batch {

// The quick check of the R functions' preparation step (quick_check.cpp):
// the number of cases when the arguments can go to the computation as they
// are, else 0 (R's full checks must look).  `counts` is the list of count
// columns in (successes, trials) pairs, `reals` the named list of further
// columns, `checks` the named list of their checks (each with its `range`,
// c(lo, hi, lo closed, hi closed)), `low` the fewest trials accepted and
// `threads` R's thread count.  Raises nothing.
R_xlen_t quickCases(SEXP counts, SEXP reals, SEXP checks, double low, SEXP threads);

// The same check on columns given one by one, for callers that have them
// as separate arguments: `counts` the nCounts count columns in (successes,
// trials) pairs, `reals` the nReals further columns and `ranges` their
// checks' ranges, in the same order.  quickCases() is this on its lists.
R_xlen_t quickColumns(const SEXP* counts, R_xlen_t nCounts, const SEXP* reals,
                      const SEXP* ranges, R_xlen_t nReals, double low, SEXP threads);

// The range of the check `name` in the named list `checks` (as quickCases()
// looks it up), or R_NilValue.
SEXP checkRange(SEXP checks, const char* name);

// The ranges of an entry point's further columns in R's `checks` list (a
// namespace constant), looked up by name once and kept with the list; a
// different list is looked up afresh.
template <R_xlen_t N>
class KeptRanges {
public:
    explicit KeptRanges(const char* const (&names)[N]) {
        for (R_xlen_t j = 0; j < N; ++j) names_[j] = names[j];
    }
    const SEXP* of(SEXP checks) {
        if (checks != checks_) {
            if (checks_ != nullptr) R_ReleaseObject(checks_);
            R_PreserveObject(checks);
            checks_ = checks;
            for (R_xlen_t j = 0; j < N; ++j) {
                ranges_[j] = TYPEOF(checks) == VECSXP ? checkRange(checks, names_[j])
                                                      : R_NilValue;
            }
        }
        return ranges_;
    }

private:
    const char* names_[N];
    SEXP checks_ = nullptr;
    SEXP ranges_[N] = {};
};

// The thread count of a default path's call that gives none: the option
// Tarvolen.threads, or 1 where it is not set.
SEXP threadsOption();

}  // namespace batch
}  // namespace tarvolen

#endif
