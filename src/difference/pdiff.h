#ifndef TARVOLEN_DIFFERENCE_PDIFF_H
#define TARVOLEN_DIFFERENCE_PDIFF_H

#include <cstdint>

#include "util/bounds.h"

// Two independent binomial samples under uniform priors: p1 ~ Beta(succ1 + 1,
// trials1 - succ1 + 1), p2 ~ Beta(succ2 + 1, trials2 - succ2 + 1).
//
// None of these functions validates its arguments: invalid counts raise
// std::domain_error from the Beta distribution.

// P(p1 - p2 >= delta), by adaptive integration of the density of p1 times
// the distribution function of p2, over a range confined to 25 posterior
// standard deviations.  tol is the integrator's relative tolerance (values
// below 5 * 2^-62, and NaN, act as that floor).  The result is not clamped:
// integration error may place it slightly outside [0, 1].  The work is
// bounded by the default limits of TailWork below.
double pdiffInCPP(int succ1, int trials1, int succ2, int trials2, double delta,
                  double tol);

// The work limit of a tail probability (in) and what it spent (out), in the
// manner of the budgets of Boost's quadrature and root finders.
struct TailWork {
    // In: the most integrand evaluations that the call may spend, and the
    // seconds after which it stops refining.  The clock is read only once
    // 2^14 evaluations are spent, so a call below that is the same on any
    // machine; after the limit, the sub-ranges still pending keep their
    // 7-point value and the call's remaining ranges take one step each.
    std::uintmax_t maxEvaluations = std::uintmax_t{1} << 23;
    double seconds = 20;

    // Out: integrand evaluations made.
    std::uintmax_t evaluations = 0;
    // Out: the limit was reached, and the result may miss the tolerance.
    // Only a tolerance below the rounding noise of the integrand's values
    // comes near the limit: for a posterior pinned at 1 by 10^9 trials no
    // sub-range meets 1e-16, and the recursion would otherwise split the
    // range down to adjacent doubles.
    bool cut = false;
    // Out: the integrator's own flag, set by a sub-range that could not be
    // split further; an empty range sets it too, and every call whose range
    // ends at 0 or 1 has one.
    bool precisionLimited = false;
};

// The same, under the limits of `work`, which receives what was spent.  The
// plain call runs under the default limits.
double pdiffInCPP(int succ1, int trials1, int succ2, int trials2, double delta,
                  double tol, TailWork& work);

// Ends of the interval for p1 - p2: the lower end d has P(p1 - p2 >= d) =
// 1 - tailProb, the upper end P(p1 - p2 >= d) = tailProb, each within 1e-10,
// found by bisection on d.  `reserved` is accepted and never read.
double pdiffCI_low(int succ1, int trials1, int succ2, int trials2, double tailProb,
                   int reserved);
double pdiffCI_high(int succ1, int trials1, int succ2, int trials2, double tailProb,
                    int reserved);
Bounds pdiffCIInCPP(int succ1, int trials1, int succ2, int trials2, double tailProb,
                    int reserved);

// P(-halfWidth <= p1 - p2 < halfWidth), as the difference of two tail
// probabilities at tolerance 1e-16.  A value within 1e-10 outside [0, 1] is
// moved onto the nearer end.
double pdiffInRegion(int succ1, int trials1, int succ2, int trials2, double halfWidth);
// The same, each tail probability under the limits of `work`, which
// receives the evaluations of both and each flag that either call set.
double pdiffInRegion(int succ1, int trials1, int succ2, int trials2, double halfWidth,
                     TailWork& work);

#endif
