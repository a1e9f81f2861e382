#ifndef TARVOLEN_PLAN_PLAN_H
#define TARVOLEN_PLAN_PLAN_H

// Planning a test: the probability that a test's final analysis succeeds,
// summed exactly over the outcomes the test may have.
//
// Each arm k has n_k further trials whose successes X_k follow a law: a
// Binomial(n_k, p_k) (assumed true rates: the sum is the test's power) or
// a Beta-binomial(n_k, a_k, b_k) (rates drawn from a Beta design, or from
// the current posterior: assurance, or the predictive probability).  The
// arm may already hold s0_k successes in t0_k trials.  The final analysis
// sees the posterior Beta(prior a + s0 + X, prior b + t0 + n - s0 - X) of
// each arm and applies one rule:
//   - Tail:     P(p1 - p2 >= delta) >= threshold      (fast::tail)
//   - Relative: P(p1 / p2 - 1 >= delta) >= threshold  (decision::relativeTail)
//   - Loss:     E[max(p2 - p1, 0)] <= loss            (decision::expectedLoss)
//   - Band:     P(-h <= p1 - p2 < h) >= threshold     (fast::band)
//
// How it sums.  The outcomes of each arm are cut to a window holding all
// but 1e-15 of its mass (the masses in log space; sums compensated).  The
// first three rules are monotone: rising in X1, falling in X2, so for each
// X1 the successes are X2 <= b(X1) with b non-decreasing, and one walk
// along the boundary finds every b(X1) in O(W1 + W2) rule evaluations.
// The band's accepted set in X2 is an interval about the X2 that matches
// the two posterior means; its two ends are walked the same way (with a
// check on each side, so the sum stays right where an end steps back).
//
// Where the outcomes of a row still undecided hold at most 1e-17 of mass
// in all (the corners of the windows, where both arms' masses are tiny),
// the walk stops evaluating that row and counts them as failures; for the
// band, a row of at most 1e-17 is not evaluated.  That mass goes into the
// error, at most W1 * 1e-17, and spares most rows where the power is near
// 0 or 1.
//
// The error stated is the mass outside the windows, plus the mass of the
// outcomes whose rule value lies within the engine's accuracy (1e-12, or
// the estimate of an evaluation that noted a shortfall) of the threshold,
// plus the mass left undecided above: outside those, every outcome is
// counted on its right side.  The rounding of the sums themselves is
// below 1e-15.
//
// A tail or ratio rule is evaluated in up to three stages, each deciding
// an outcome where its margin m exceeds 10 e + 1e-10, e the error it states
// for its value, and passing the others on:
//   1. the node grid (grid.h): the rule's integral on fixed Gauss-Kronrod
//      panels shared by all outcomes of the windows, each arm's density,
//      distribution function and binomial term at the nodes carried from
//      one outcome to the next by one product (and one sum) per node, so a
//      value costs a few hundred products instead of some 60 Beta
//      functions.  Its error is twice the panels' |K - G| plus bounds on
//      the tails left out and the drift of the recurrences.  It applies
//      where every posterior of the windows has both shapes >= 1 and arm
//      1's bulk spans at most 256 panels; elsewhere (a prior below 1 at no
//      successes, a design far wider than the posteriors) stage 2 comes
//      first (the loss and band rules take the full evaluation alone);
//   2. the engine's coarse evaluation (tailEstimate() / ratioTailEstimate(),
//      to 1e-6, with its stated error e);
//   3. the full evaluation to 1e-12.
// A decision of stage 1 or 2 puts the outcome on the side the full
// evaluation would, since the exact margin has the stage's sign and lies
// more than 9 e + 1e-10 (far more than the full accuracy) from 0; and
// outside the outcomes near the threshold, so the value and the error are
// those of full evaluations throughout (Result::engineEvaluations counts
// the outcomes left to stage 2, Result::fullEvaluations those left to
// stage 3; on the benchmarks' cases both are 0).
//
// Every evaluation polls for interrupts through the engine, and the walk
// polls itself every few hundred evaluations.  Nothing is shared between
// calls: results depend on the arguments only, on any thread.

#include <cstdint>
#include <vector>

#include "fast/beta.h"

namespace tarvolen {
namespace plan {

enum class RuleKind { Tail = 0, Relative = 1, Loss = 2, Band = 3 };

struct Rule {
    RuleKind kind = RuleKind::Tail;
    double delta = 0;       // Tail, Relative
    double threshold = 0.95;  // Tail, Relative, Band
    double loss = 0;        // Loss
    double halfWidth = 0;   // Band
    fast::Beta prior1{1, 1};
    fast::Beta prior2{1, 1};
    // Tail and Relative: decide each outcome by the node grid, then a
    // coarse evaluation, each with its stated error, and evaluate to full
    // accuracy only where neither decides clearly (see above); false: full
    // evaluations throughout (the tests' check of the stages).
    bool twoStage = true;
};

enum class LawKind { Binomial = 0, BetaBinomial = 1 };

// One arm: its further trials, the law of their successes and what it
// holds already.
struct Arm {
    std::int64_t n = 0;
    LawKind law = LawKind::Binomial;
    double p = 0.5;  // Binomial
    double a = 1;    // Beta-binomial
    double b = 1;
    std::int64_t succ0 = 0;
    std::int64_t trials0 = 0;
};

struct Result {
    double value = 0;   // P(the final analysis succeeds)
    double error = 0;   // bound on |value - exact|, see above
    std::int64_t evaluations = 0;  // rule evaluations (outcomes decided)
    std::int64_t fullEvaluations = 0;  // of those, evaluated to full accuracy
    std::int64_t engineEvaluations = 0;  // of those, left by the node grid to the engine
};

// The accuracy of one rule evaluation (absolute), as the engines state it.
constexpr double kRuleAccuracy = 1e-12;

// The mass each window may leave out, in all.
constexpr double kWindowMass = 1e-15;

// The most outcomes a window may hold (std::length_error beyond: a Beta
// design or posterior wide enough to spread over this many outcomes of
// one arm, at some 1.5 rule evaluations per outcome).
constexpr std::int64_t kMaxWindow = 20000000;

// The outcome masses of one arm over its window [lo, lo + mass.size()).
struct Window {
    std::int64_t lo = 0;
    std::vector<double> mass;
    double outside = 0;  // bound on the mass left out
    std::int64_t hi() const { return lo + static_cast<std::int64_t>(mass.size()) - 1; }
};
// Where the search for a Binomial window's ends may start: the ends of the
// window of the same arm at another size, scaled to this one (the size
// search's neighbouring sizes share them nearly).  The window is the same
// with or without it (the searches find the same ends from any start); a
// good start spares most of Boost's distribution function values.  With
// one, window() leaves the ends it found there.
struct WindowHint {
    std::int64_t n = 0;  // 0: none
    std::int64_t lo = 0, hi = 0;
};
Window window(const Arm& arm, WindowHint* hint = nullptr);

// The rule's value and whether it succeeds, at X1 = x1, X2 = x2.
double ruleValue(const Rule& rule, const Arm& arm1, const Arm& arm2, std::int64_t x1,
                 std::int64_t x2);
bool ruleAccepts(const Rule& rule, double value);

// The probability of success, by the boundary walk; the hints (see
// WindowHint) change nothing but the cost of the windows.
Result successProbability(const Arm& arm1, const Arm& arm2, const Rule& rule,
                          WindowHint* hint1 = nullptr, WindowHint* hint2 = nullptr);

// The same over every pair of outcomes in the windows (W1 x W2 evaluations):
// the tests' check of the walk.
Result successProbabilityFull(const Arm& arm1, const Arm& arm2, const Rule& rule);

// The limit of the assurance as both arms' trials grow without bound (the
// design's own probability of the rule's event); the size search refuses a
// target above it.
double limitAssurance(const Arm& design1, const Arm& design2, const Rule& rule);

// The smallest trials1 (trials2 = ceil(ratio * trials1)) whose assurance
// reaches `target`, searched up to maxTrials (for either arm):
// - sizes 1, 2, 4, ... until one reaches the target (a plain error,
//   std::domain_error, when none up to maxTrials does, or when the limit
//   above lies below the target);
// - bisection between the last two to a crossing: a size that reaches the
//   target just above one that does not;
// - power is a saw-tooth in n for fixed rates, so a smaller size may reach
//   the target too: the sizes below the crossing are scanned downwards,
//   `scanWidth(n)` of them past the last size that reached it, and the
//   smallest size seen to reach it is returned.
struct SizeResult {
    std::int64_t trials1 = 0;
    std::int64_t trials2 = 0;
    Result at;     // at trials1
    Result below;  // at trials1 - 1 (falls short)
    std::vector<std::int64_t> visited1;  // every size evaluated, in order
    std::vector<double> visitedValue;
};
std::int64_t scanWidth(std::int64_t n);
std::int64_t trialsFor(std::int64_t trials1, double ratio);
SizeResult sampleSize(const Arm& design1, const Arm& design2, const Rule& rule, double target,
                      double ratio, std::int64_t maxTrials, int threads);

}  // namespace plan
}  // namespace tarvolen

#endif
