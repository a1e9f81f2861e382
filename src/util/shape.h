#ifndef TARVOLEN_UTIL_SHAPE_H
#define TARVOLEN_UTIL_SHAPE_H

#include <cstdint>

// Posterior shape parameters under a uniform prior: succ successes in trials
// trials give Beta(succ + 1, trials - succ + 1).
//
// The counts arrive as 32-bit ints, but the sums are formed in 64 bits: in
// 32 bits succ + 1 overflows for succ = INT_MAX, and trials - succ + 1 for
// counts near either limit (R's NA_integer_ is INT_MIN).  In 64 bits every
// pair of ints gives its true value, so invalid counts reach the Beta
// distribution's own checks and fail with its message.
namespace tarvolen {

inline std::int64_t shapeAlpha(int succ) {
    return static_cast<std::int64_t>(succ) + 1;
}

inline std::int64_t shapeBeta(int succ, int trials) {
    return static_cast<std::int64_t>(trials) - succ + 1;
}

}  // namespace tarvolen

#endif
