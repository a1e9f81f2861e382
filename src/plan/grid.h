#ifndef TARVOLEN_PLAN_GRID_H
#define TARVOLEN_PLAN_GRID_H

// The first stage of a tail or ratio rule's evaluation in the outcome sums
// (plan.h): the rule's value on one fixed set of quadrature nodes shared by
// every outcome pair of the windows, with an error stated for it.
//
// The value is P(p1 - p2 >= d) = int f1(x) F2(x - d) dx, or P(p1 >= r p2) =
// int f1(x) F2(x / r) dx (r = 1 + delta), with f1 the density of arm 1's
// posterior at X1 = x1 and F2 the distribution function of arm 2's at X2 =
// x2.  The nodes are Gauss-Kronrod panels (21 points, the 10-point Gauss
// rule embedded) over arm 1's posteriors' bulk in its whole window (the
// extreme means -+ 10 standard deviations).  A panel starting at x is 4
// of the smaller standard deviation there: arm 1's posterior whose mean is
// x, and arm 2's whose mean is x - d (r times the one at x / r), each held
// within the means of its window, so no posterior is narrower than the
// panels resolve; a panel ends where arm 2's argument crosses 0 or 1 (x =
// d, 1 + d, or r), where its distribution function turns flat with a kink.  Between neighbouring outcomes of an arm the shapes move
// by one success (a + 1, b - 1) and the values at the nodes follow by
// recurrence:
//   f_{a+1,b-1}(x) = f_{a,b}(x) * x / (1 - x) * (b - 1) / a,
//   I_x(a+1, b-1)  = I_x(a, b) - t_{a,b}(x),
//   t_{a,b}(x)     = Gamma(a + b) / (Gamma(a + 1) Gamma(b)) x^a (1 - x)^(b - 1),
//   t_{a+1,b-1}(x) = t_{a,b}(x) * x / (1 - x) * (b - 1) / (a + 1),
// (and back), so a row (arm 1) costs one product per node per step and a
// column (arm 2) one product and one sum; a value is then one pass over the
// panels of the row's bulk (its mean +- 8 standard deviations, widened
// while the tail left out may exceed 1e-13), a few hundred products (the
// loops of steps.h, vectorised, with the plain loops' bits).
//
// The error stated is twice the sum of:
// - over the row's panels, |K - G| (the embedded Gauss rule's error
//   estimate, far above the Kronrod value's own error on these smooth,
//   resolved integrands);
// - the mass of arm 1's posterior outside the row's panels, bounded by
//   f(c) / |(log f)'(c)| at the outermost node c (the density is log-concave
//   for shapes >= 1, which the stage requires; F2 lies in [0, 1]);
// - the drift of the recurrences, bounded step by step: a density or term
//   starts with the relative error of its exp-of-logs anchor (8 ulp of the
//   size of the log terms, plus 5e-13 for the density at the mean) and
//   gains 4 ulp per step; a distribution function starts with the error of
//   its anchor (below) and gains 2 ulp plus the term's relative error per
//   step (a term is at most 1, a difference of two distribution
//   functions), times arm 1's mass on the panels;
// - the rounding of the sums, 4 ulp per node.
// Densities and terms are anchored again (exp of logs) before the
// recurrence has added 1e-11 of relative error or their values could have
// grown by e^400 (values below e^-650 are stored as 0 at an anchor, so those
// stay below e^-250); a row that moves by more than 16 outcomes is anchored
// afresh.  A column's distribution function is anchored again before its
// drift passes 1e-7 or where it jumps by more than 24 outcomes, unless one
// of the last four columns left by such a jump lies within reach.  An
// anchor takes, panel by panel in y: 0 or 1 where a log-concave tail bound
// puts the whole panel within 1e-13 of it; on a panel inside (0, 1), the
// value at its start (a Beta cdf of fast/beta.h, 2e-12, where the panel
// before did not carry it) plus the cumulative rule of the density's
// 21-point interpolant at each node, its error the difference from a
// 17-point interpolant's rule, and at its end the Kronrod sum with its
// |K - G|, carried on; a panel across y = 0 or 1, a Beta cdf per node.  So
// an anchor costs a few Beta cdf values and some 900 products a panel.  With the walk's safety of 10 times the
// error this decides an outcome only where its margin is far outside all of
// these; on the tests' cases the stated error is at most 2.1e-7 and the
// true one below 1% of it.
//
// Where it does not apply (make() returns null, and the engine's stages
// decide every outcome as before): other rules; a shape below 1 at some
// outcome of the windows (a spike at 0 or 1: no longer log-concave, nor
// resolved by the panels); a shift d outside (-1, 1) or a ratio r not
// positive and finite; more than kMaxPanels panels (a design or lopsided
// sizes spreading arm 1's bulk over more than some 1000 of the local
// standard deviations); nodes that round onto 0 or 1.
//
// Anchors poll for interrupts every 16 panels; a move takes at most 24
// steps.  A grid is one sum's own state: not shared.

#include <cstdint>
#include <memory>
#include <vector>

#include "fast/engine.h"
#include "plan/plan.h"

// The grid is internal to the library that holds it: hidden from a shared
// library's dynamic symbols, its members call each other directly (and
// inline) under -fpic, not through the procedure linkage table, which cost
// 7% of the size search's time (a few calls per value).
#if (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define TARVOLEN_PLAN_INTERNAL __attribute__((visibility("hidden")))
#else
#define TARVOLEN_PLAN_INTERNAL
#endif

namespace tarvolen {
namespace plan {

class TARVOLEN_PLAN_INTERNAL Grid {
public:
    // The grid for the rule on the windows [lo1, hi1] and [lo2, hi2] of
    // X1 and X2; null where it does not apply (see above).
    static std::unique_ptr<Grid> make(const Rule& rule, const Arm& arm1, const Arm& arm2,
                                      std::int64_t lo1, std::int64_t hi1, std::int64_t lo2,
                                      std::int64_t hi2);

    // The rule's value at (x1, x2) in the windows, with its stated error
    // (+Inf where a bound fails: the caller then evaluates otherwise).
    fast::Estimate value(std::int64_t x1, std::int64_t x2);

    std::size_t nodes() const { return x_.size(); }
    // Anchors so far: rows (exp of logs), columns' terms (exp of logs) and
    // columns' distribution functions (a Beta cdf per node).
    std::int64_t rowAnchors() const { return rowAnchors_; }
    std::int64_t termAnchors() const { return termAnchors_; }
    std::int64_t cdfAnchors() const { return cdfAnchors_; }

    static constexpr int kPanelPoints = 21;
    static constexpr std::size_t kMaxPanels = 256;

private:
    Grid() = default;
    void anchorRow(std::int64_t x1);
    void moveRow(std::int64_t x1);
    void prepareRow();
    void anchorTerms();
    void anchorColumn(std::int64_t x2);
    void moveColumn(std::int64_t x2);
    // A column's state kept for a return: its terms, distribution function
    // and their errors.
    struct SavedColumn {
        std::int64_t col = 0;
        std::vector<double> t, F;
        double termRel = 0, termRel0 = 0, termGrowth = 1, cdfDrift = 0;
    };
    void swapColumn(SavedColumn& s);
    static constexpr std::size_t kSavedColumns = 4;

    // Shapes at X = x: (a0 + x, b0 - x).
    double a1_ = 0, b1_ = 0, a2_ = 0, b2_ = 0;
    double lo_ = 0;              // the first panel's start
    std::vector<double> edges_;  // the panels' ends
    bool toOne_ = false;         // the last panel ends at 1
    bool tail_ = true;           // y = x - shift_, else y = x / ratio_
    double shift_ = 0, ratio_ = 1;
    std::size_t panels_ = 0;
    // The nodes x, the Kronrod and Gauss weights (0 at Kronrod-only nodes),
    // log x, log(1 - x), x / (1 - x).
    std::vector<double> x_, wK_, wG_, lx_, l1x_, q1_;
    double q1Max_ = 0;  // the largest x / (1 - x)
    // Arm 2 at the nodes' arguments y (x - d or x / r): active where 0 < y < 1.
    std::vector<double> y_, ly_, l1y_, q2_, q2inv_;
    std::vector<unsigned char> active_;
    double q2Max_ = 0, q2invMax_ = 0;  // the largest y / (1 - y) and (1 - y) / y
    // Row state: densities, their relative error and growth bound (a factor).
    bool rowValid_ = false;
    std::int64_t row_ = 0;
    std::vector<double> g_;
    // The row's panels' nodes [rowFrom_, rowTo_), the mass on them (once
    // the row's first value has summed it) and the bound on the mass
    // outside.
    bool rowPrepared_ = false, rowMassKnown_ = false;
    std::size_t rowFrom_ = 0, rowTo_ = 0;
    std::size_t edgeLo_ = 0, edgeHi_ = 0;  // the last row's panelOf() results
    std::vector<double> wD_;  // K - G weights
    double rowMass_ = 0, rowTails_ = 0;
    double rowRel_ = 0, rowRel0_ = 0, rowGrowth_ = 1;
    // Column state: terms, distribution function, their errors.
    bool colValid_ = false;
    std::int64_t col_ = 0;
    std::vector<double> t_, F_;
    double termRel_ = 0, termRel0_ = 0, termGrowth_ = 1, cdfDrift_ = 0;
    // The moves keep the nodes from live_ on current: the rows only rise in
    // a sum, and so does the first node of their panels, but for a row whose
    // tail reaches further (then everything is anchored afresh).
    std::size_t live_ = 0;
    std::vector<SavedColumn> saved_;
    std::size_t nextSaved_ = 0;
    std::int64_t rowAnchors_ = 0, termAnchors_ = 0, cdfAnchors_ = 0;
};

}  // namespace plan
}  // namespace tarvolen

#endif
