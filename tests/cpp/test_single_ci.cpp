#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "single/single_ci.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string domainMessage(int succ, int trials, double alphaLevel) {
    try {
        singleCIInCPP(succ, trials, alphaLevel, 0);
    } catch (const std::domain_error& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace

TEST(SingleCI, ReservedHasNoEffect) {
    const Bounds ref = singleCIInCPP(7, 20, 0.05, 0);
    for (int reserved : {1, -1, INT_MAX, INT_MIN}) {
        const Bounds b = singleCIInCPP(7, 20, 0.05, reserved);
        EXPECT_EQ(b.lower, ref.lower);
        EXPECT_EQ(b.upper, ref.upper);
    }
}

// Interior intervals are centred on the sample proportion: both ends are
// p -/+ the same half-width, computed in double.
TEST(SingleCI, UnclippedIntervalIsCentredOnSampleProportion) {
    const int cases[][2] = {{120, 1000}, {100, 1000}, {50, 100}, {3, 10}, {400000, 1000000}};
    for (const auto& c : cases) {
        const double p = static_cast<double>(c[0]) / c[1];
        const Bounds b = singleCIInCPP(c[0], c[1], 0.05, 0);
        ASSERT_GT(b.lower, 0.0);
        ASSERT_LT(b.upper, 1.0);
        // u = p - o and v = p + o each carry one rounding of at most half an
        // ulp of values below 1.
        EXPECT_NEAR(p - b.lower, b.upper - p, 2 * std::numeric_limits<double>::epsilon())
            << c[0] << "/" << c[1];
    }
}

TEST(SingleCI, ClippedEnds) {
    // No successes: the interval starts at 0; all successes: it ends at 1.
    for (int n : {1, 2, 10, 1000}) {
        const Bounds zero = singleCIInCPP(0, n, 0.05, 0);
        EXPECT_EQ(zero.lower, 0.0);
        EXPECT_GT(zero.upper, 0.0);
        const Bounds all = singleCIInCPP(n, n, 0.05, 0);
        EXPECT_EQ(all.upper, 1.0);
        EXPECT_LT(all.lower, 1.0);
        // The two are mirror images: Beta(1, n + 1) and Beta(n + 1, 1).
        EXPECT_NEAR(zero.upper, 1.0 - all.lower, 1e-12) << n;
    }
}

// A target that is not a number ends the search after the first evaluation,
// which always has u = 0 and v = min(p + (p + 1) / 2, 1).
TEST(SingleCI, NaNAlphaStopsAtFirstEvaluation) {
    const struct { int succ, trials; double lower, upper; } cases[] = {
        {0, 10, 0.0, 0.5},
        {10, 10, 0.0, 1.0},
        {1, 10, 0.0, 0.1 + (0.1 + 1.0) * 0.5},
        {2, 10, 0.0, 0.2 + (0.2 + 1.0) * 0.5},
        {5, 10, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        const Bounds b = singleCIInCPP(c.succ, c.trials, kNaN, 0);
        EXPECT_EQ(b.lower, c.lower) << c.succ;
        EXPECT_EQ(b.upper, c.upper) << c.succ;
    }
}

// A target below 0 (alphaLevel > 1) halves the half-width 99 times; one
// above 1 (alphaLevel < 0) opens the interval to [0, 1].
TEST(SingleCI, UnreachableTargets) {
    const Bounds below = singleCIInCPP(3, 10, 1.5, 0);
    EXPECT_EQ(below.lower, 0.3);
    EXPECT_EQ(below.upper, 0.3);
    const Bounds belowZero = singleCIInCPP(0, 10, 2.0, 0);
    EXPECT_EQ(belowZero.lower, 0.0);
    EXPECT_EQ(belowZero.upper, std::ldexp(1.0, -100));
    for (int succ : {0, 3, 10}) {
        const Bounds above = singleCIInCPP(succ, 10, -0.5, 0);
        EXPECT_EQ(above.lower, 0.0);
        EXPECT_EQ(above.upper, 1.0);
    }
}

TEST(SingleCI, InvalidCountsRaiseBetaDistributionErrors) {
    const std::string ctor = "boost::math::beta_distribution<double>::beta_distribution";
    const struct { int succ, trials; std::string where, what; } cases[] = {
        {-1, 10, ctor, "Alpha argument is 0, but must be > 0 !"},
        {11, 10, ctor, "Beta argument is 0, but must be > 0 !"},
        {0, -1, ctor, "Beta argument is 0, but must be > 0 !"},
        {-3, -1, ctor, "Alpha argument is -2, but must be > 0 !"},
        {0, 0, "boost::math::cdf(beta_distribution<double> const&, double)",
         "x argument is -nan, but must be >= 0 and <= 1 !"},
        // Counts whose shape parameters overflow 32 bits arrive with their
        // true values: R's NA_integer_ is INT_MIN.
        {INT_MIN, 10, ctor, "Alpha argument is -2147483647, but must be > 0 !"},
        {0, INT_MIN, ctor, "Beta argument is -2147483647, but must be > 0 !"},
        {INT_MAX, INT_MIN, ctor, "Beta argument is -4294967294, but must be > 0 !"},
    };
    for (const auto& c : cases) {
        const std::string msg = domainMessage(c.succ, c.trials, 0.05);
        EXPECT_NE(msg.find(c.where), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.what), std::string::npos) << msg;
    }
}

// At the int limits the shape parameters are formed without overflow:
// INT_MAX successes in INT_MAX trials is Beta(2^31, 1), whose interval ends
// at 1 and reaches down by about -log(alpha) / 2^31.
TEST(SingleCI, CountsAtIntLimitsAreComputed) {
    const Bounds all = singleCIInCPP(INT_MAX, INT_MAX, 0.05, 0);
    EXPECT_EQ(all.upper, 1.0);
    // P(X >= 1 - h) = 1 - (1 - h)^(2^31) = 0.95 gives h = -expm1(log(0.05) / 2^31).
    const double expected = -std::expm1(std::log(0.05) / 2147483648.0);
    // lower = 1 - h is resolved to an ulp of 1 (1.1e-16); the search's 1e-10
    // on the mass moves h by about 1e-10 / (2^31 * 0.05) = 1e-18.
    EXPECT_NEAR(1.0 - all.lower, expected, 4e-16);
    const Bounds none = singleCIInCPP(0, INT_MAX, 0.05, 0);
    EXPECT_EQ(none.lower, 0.0);
    EXPECT_NEAR(none.upper, expected, 1e-17);
}
