#ifndef TARVOLEN_DECISION_DECISION_H
#define TARVOLEN_DECISION_DECISION_H

// Decision quantities for A/B and A/B/n tests, on posteriors given by their
// real shapes (a, b > 0, finite): Beta(prior a + successes, prior b +
// failures).
//
// Each result is accurate to about 1e-12 in absolute terms (the tests hold
// it to that against references computed without this code).  Invalid
// shapes raise std::domain_error; Boost's errors pass through.

#include <complex>
#include <cstddef>
#include <vector>

#include "decision/posterior.h"
#include "fast/beta.h"
#include "util/bounds.h"

namespace tarvolen {
namespace decision {

// E[max(p2 - p1, 0)] for independent p1 ~ arm1, p2 ~ arm2: the expected loss,
// in proportion units, of choosing arm 1 when arm 2 may be better.  Whole
// shapes with few terms take a finite sum (decision/sums.h), others one
// integral (decision/loss.cpp).
double expectedLoss(const fast::Beta& arm1, const fast::Beta& arm2);

// For K >= 2 independent arms: probBest[k] = P(p_k is the largest), the
// integral of f_k times the other arms' distribution functions, and
// expectedLoss[k] = E[max_j p_j - p_k].
struct ProbBest {
    std::vector<double> probBest;
    std::vector<double> expectedLoss;
};
ProbBest probBest(const std::vector<fast::Beta>& arms);

// probBest() by one pass over nodes shared by all arms (decision/best.cpp),
// for any shapes (spikes at 0 or 1 included) and any K; two arms with whole
// shapes and few terms by finite sums instead, and one arm whose window
// lies above every other's with no integral.  It returns true
// (the interface keeps room for a pass that declines); where its panels run
// out before the error target, the result is noted (quad::noteShortfall()).
// The probabilities sum to 1 to rounding.  Shapes must be valid
// (checkShapes()).
bool probBestShared(const std::vector<fast::Beta>& arms, ProbBest& out);

// The pieces of probBest(), for arm k of posteriors(arms), so that a batch
// can run the arms as separate tasks: P(arm k is best) as the real part and
// E[p_k; arm k is best] as the imaginary part, the mean of the maximum being
// the sum of the latter over the arms; then the losses from those means.
// probBest() no longer uses them (the shared pass handles every case, and
// the batch reaches them only if it declines); they take the other arms'
// product in linear space and evaluate it at t rounded to DBL_MIN inside a
// spike, so next to several arms with shapes below 1 they are less exact
// than the shared pass.
std::complex<double> bestPair(const std::vector<Posterior>& arms, std::size_t k);
std::vector<double> lossesFromBestMeans(const std::vector<Posterior>& arms,
                                        const std::vector<double>& bestMeans);

// P(p1 / p2 - 1 >= delta), the tail of the relative lift of arm 1 over arm 2.
// It is 1 for delta <= -1 and 0 for delta = +Inf.
double relativeTail(const fast::Beta& arm1, const fast::Beta& arm2, double delta);

// The interval for p1 / p2 - 1 with probability tailProb in each tail:
// relativeTail(lower) = 1 - tailProb and relativeTail(upper) = tailProb,
// each within 1e-13 where double can place the end that finely.
// tailProb in (0, 0.5].
double relativeCILow(const fast::Beta& arm1, const fast::Beta& arm2, double tailProb);
double relativeCIHigh(const fast::Beta& arm1, const fast::Beta& arm2, double tailProb);

// The equal-tailed interval of one posterior: mass alphaLevel / 2 below and
// above.  alphaLevel in (0, 1).
Bounds centralCI(const fast::Beta& p, double alphaLevel);

// The highest-density interval of one posterior: mass 1 - alphaLevel inside,
// the density equal at both ends, or one end at 0 or 1 where the density is
// largest there.  A U-shaped posterior (both shapes below 1) has no such
// interval (its highest-density region is two pieces): std::domain_error.
// alphaLevel in (0, 1).
Bounds hpdCI(const fast::Beta& p, double alphaLevel);

}  // namespace decision
}  // namespace tarvolen

#endif
