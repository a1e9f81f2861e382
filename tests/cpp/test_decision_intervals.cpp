// Equal-tailed and highest-density intervals: their defining equations,
// checked in 50 digits with the binomial sums of test_decision_reference.h.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decision/decision.h"
#include "decision_test_util.h"
#include "test_decision_reference.h"

namespace {

using namespace dectest;

constexpr double kAccuracy = 1e-12;

// Posterior shapes: small, pinned, skewed, large; a = 1 and b = 1 included.
const Shape kShapes[] = {{1, 1},   {2, 1},    {1, 11},   {5, 497},    {2, 2},  {7, 4},
                         {41, 61}, {1, 1001}, {1001, 1}, {413, 10931}, {3, 99998}};

const double kAlphas[] = {0.05, 0.5, 1e-6};

}  // namespace

TEST(DecisionCentral, TailsAreEqual) {
    const std::vector<Big> lf = decref::logFactorials(100001);
    for (const Shape& s : kShapes) {
        for (double alpha : kAlphas) {
            const Bounds b = dec::centralCI(beta(s), alpha);
            EXPECT_NEAR(num(decref::cdf(s, Big(b.lower), lf)), alpha / 2, kAccuracy)
                << s.a << "," << s.b << " alpha " << alpha;
            EXPECT_NEAR(num(decref::sf(s, Big(b.upper), lf)), alpha / 2, kAccuracy)
                << s.a << "," << s.b << " alpha " << alpha;
        }
    }
}

// The mass inside is 1 - alpha, and where both ends are interior the
// density is the same at both: in logs, (a - 1) log(u / l) + (b - 1)
// log((1 - u) / (1 - l)) = 0.  An end is a double, so the log density there
// is only defined to within |d log f / dt| times the end's rounding; the
// tolerance adds that.
TEST(DecisionHpd, MassAndEqualDensity) {
    const std::vector<Big> lf = decref::logFactorials(100001);
    const double eps = std::numeric_limits<double>::epsilon();
    for (const Shape& s : kShapes) {
        for (double alpha : kAlphas) {
            const Bounds b = dec::hpdCI(beta(s), alpha);
            const Big outside = decref::cdf(s, Big(b.lower), lf) + decref::sf(s, Big(b.upper), lf);
            EXPECT_NEAR(num(outside), alpha, kAccuracy) << s.a << "," << s.b << " alpha " << alpha;
            const Big l(b.lower), u(b.upper);
            if (s.a == 1 && s.b == 1) continue;  // flat: any interval of the mass
            if (s.a == 1) {
                EXPECT_EQ(b.lower, 0.0);
            } else if (s.b == 1) {
                EXPECT_EQ(b.upper, 1.0);
            } else {
                const Big gap = (s.a - 1) * log(u / l) + (s.b - 1) * log((1 - u) / (1 - l));
                auto slope = [&](const Big& t) {
                    return abs((s.a - 1) / t - (s.b - 1) / (1 - t)) * t;
                };
                const double tol = kAccuracy + 4 * eps * num(slope(l) + slope(u));
                EXPECT_NEAR(num(gap), 0.0, tol) << s.a << "," << s.b << " alpha " << alpha;
            }
            // Never wider than the equal-tailed interval of the same mass.
            const Bounds c = dec::centralCI(beta(s), alpha);
            EXPECT_LE(b.upper - b.lower, c.upper - c.lower + 1e-15)
                << s.a << "," << s.b << " alpha " << alpha << " hpd " << b.lower << " " << b.upper << " central " << c.lower << " " << c.upper;
        }
    }
}

// 4 successes in 500 (uniform prior): the interval leaves out p = 0.
TEST(DecisionHpd, ExcludesZeroAfterSuccesses) {
    const Bounds b = dec::hpdCI(Beta{5, 497}, 0.05);
    EXPECT_GT(b.lower, 0.001);
}

TEST(DecisionHpd, SingularEnds) {
    // Density largest at 0 (a < 1) or at 1 (b < 1): the interval reaches it.
    const Bounds lo = dec::hpdCI(Beta{0.5, 10.5}, 0.05);
    EXPECT_EQ(lo.lower, 0.0);
    EXPECT_NEAR(tarvolen::fast::sf(Beta{0.5, 10.5}, lo.upper), 0.05, kAccuracy);
    const Bounds hi = dec::hpdCI(Beta{20.5, 0.5}, 0.05);
    EXPECT_EQ(hi.upper, 1.0);
    EXPECT_NEAR(tarvolen::fast::cdf(Beta{20.5, 0.5}, hi.lower), 0.05, kAccuracy);
    try {
        dec::hpdCI(Beta{0.5, 0.5}, 0.05);
        FAIL() << "no exception";
    } catch (const std::domain_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "hpdCI: the posterior is U-shaped (both shapes below 1); its highest-density "
                  "region is two pieces, not an interval");
    }
}

TEST(DecisionIntervals, RejectInvalidArguments) {
    for (double alpha : {0.0, 1.0, -0.1, std::nan("")}) {
        EXPECT_THROW(dec::centralCI(Beta{2, 3}, alpha), std::domain_error);
        EXPECT_THROW(dec::hpdCI(Beta{2, 3}, alpha), std::domain_error);
    }
    EXPECT_THROW(dec::centralCI(Beta{0, 3}, 0.05), std::domain_error);
    EXPECT_THROW(dec::hpdCI(Beta{2, -1}, 0.05), std::domain_error);
}
