#include <cmath>

#include "difference/pdiff.h"
#include "util/search.h"

namespace {

using tarvolen::kSearchBudget;
using tarvolen::kSearchTol;
// Integration tolerance of every evaluation of the tail probability.
const double kTailTol = 1e-10;
// Passes of the whole-range bisection.  Halving [-1, 1] reaches adjacent
// doubles well within this for any end not within 2^-140 of zero; the
// search also stops as soon as the midpoint repeats an end of the bracket.
const int kWholeRangeBudget = 200;

struct Samples {
    int succ1, trials1, succ2, trials2;

    double tail(double d) const {
        return pdiffInCPP(succ1, trials1, succ2, trials2, d, kTailTol);
    }
};

bool reached(double g, double target) {
    // Goes on only while |g - t| > tol; a NaN distance ends the search.
    return !(std::fabs(g - target) > kSearchTol);
}

// Bisection for the d at which the tail probability falls to `target`, over
// all of [-1, 1], where it falls from 1 to 0.
double wholeRangeSearch(const Samples& s, double target) {
    double lo = -1.0;
    double hi = 1.0;
    double d = 0.0;
    for (int pass = 0; pass < kWholeRangeBudget; ++pass) {
        const double mid = (lo + hi) * 0.5;
        if (!(mid > lo && mid < hi)) break;  // the bracket is two adjacent doubles
        d = mid;
        const double g = s.tail(d);
        if (reached(g, target)) break;
        if (g > target) {
            lo = d;
        } else {
            hi = d;
        }
    }
    return d;
}

// The bisection on d within [lo, hi], starting at d.  When its budget runs
// out short of the target, the end lies outside [lo, hi]: with small samples
// the uniform prior pulls each posterior towards 1/2, so an end can lie on
// the far side of the observed difference (always when that difference is
// +1 or -1).  The search then goes on over the whole range.
double searchEnd(const Samples& s, double target, double lo, double hi, double d) {
    // An empty sample has no observed difference (0/0), so there is no
    // bracket to start from: the search is over the whole range at once.
    // (Starting from the NaN would return it whenever the tail probability
    // at NaN shifts, which is about 1, lies within 1e-10 of the target.)
    if (std::isnan(d)) return wholeRangeSearch(s, target);

    double g = s.tail(d);
    if (reached(g, target)) return d;

    for (int count = kSearchBudget; count > 0; --count) {
        if (target - kSearchTol > g) {
            // Tail probability too small: d is too high.
            hi = d;
            d = (lo + d) * 0.5;
        } else if (g > target + kSearchTol) {
            // Too large: d is too low.
            lo = d;
            d = (d + hi) * 0.5;
        }
        g = s.tail(d);
        if (reached(g, target)) return d;
    }
    return wholeRangeSearch(s, target);
}

double observedDifference(int succ1, int trials1, int succ2, int trials2) {
    return static_cast<double>(succ1) / static_cast<double>(trials1) -
           static_cast<double>(succ2) / static_cast<double>(trials2);
}

}  // namespace

double pdiffCI_low(int succ1, int trials1, int succ2, int trials2, double tailProb,
                   int /*reserved*/) {
    const Samples s{succ1, trials1, succ2, trials2};
    const double dhat = observedDifference(succ1, trials1, succ2, trials2);
    return searchEnd(s, 1.0 - tailProb, -1.0, dhat, (dhat - 1.0) * 0.5);
}

double pdiffCI_high(int succ1, int trials1, int succ2, int trials2, double tailProb,
                    int /*reserved*/) {
    const Samples s{succ1, trials1, succ2, trials2};
    const double dhat = observedDifference(succ1, trials1, succ2, trials2);
    return searchEnd(s, tailProb, dhat, 1.0, (dhat + 1.0) * 0.5);
}

Bounds pdiffCIInCPP(int succ1, int trials1, int succ2, int trials2, double tailProb,
                    int reserved) {
    Bounds out;
    out.lower = pdiffCI_low(succ1, trials1, succ2, trials2, tailProb, reserved);
    out.upper = pdiffCI_high(succ1, trials1, succ2, trials2, tailProb, reserved);
    return out;
}
