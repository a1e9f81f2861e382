#ifndef TARVOLEN_UTIL_SEARCH_H
#define TARVOLEN_UTIL_SEARCH_H

// The bisection searches of the interval computations (the one-proportion
// half-width and the two ends of the difference interval) stop when their
// probability comes within kSearchTol of its target, or when a distance
// that is not a number is met, and spend at most kSearchBudget steps.  The
// one-proportion search counts evaluations against the budget; each search
// on the difference makes one evaluation and then counts its passes.
namespace tarvolen {

constexpr double kSearchTol = 1e-10;
constexpr int kSearchBudget = 100;

}  // namespace tarvolen

#endif
