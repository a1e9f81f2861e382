/*
 * Checks the product that JointProb evaluates at t, the Beta(a1, b1) density at t times the
 * Beta(a2, b2) distribution function at t - delta, against separately computed closed forms. The
 * cases are grouped by the sign and size of delta, since that decides where the second factor is
 * 0, where it varies and where it is 1. Exact comparisons cover the zeros outside the support, and
 * relative ones the computed values. Further cases pin down which inputs raise a domain error, and
 * when.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "closed_forms.h"
#include "difference/joint_prob.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

JointProb make(int a1, int b1, int a2, int b2, double delta) {
    JointProb f;
    f.a1 = a1;
    f.b1 = b1;
    f.a2 = a2;
    f.b2 = b2;
    f.delta = delta;
    return f;
}

// Only std::domain_error is caught, so another exception type escapes and fails the test. The
// fallback text contains none of the searched fragments, so a call that does not throw fails those
// searches too.
std::string domainMessage(const JointProb& f, double t) {
    try {
        f(t);
    } catch (const std::domain_error& e) {
        return e.what();
    }
    return "no exception";
}

// Relative tolerance against the closed forms: Boost and the lgamma sums
// agree to a few ulps for these small shapes.
const double kRel = 1e-13;

// The tiny absolute term keeps the tolerance above zero when want is 0, where the relative part
// vanishes.
void expectClose(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, kRel * std::fabs(want) + 1e-300) << what;
}

}  // namespace

TEST(JointProb, PositiveShift) {
    const JointProb f = make(3, 4, 2, 5, 0.3);
    EXPECT_EQ(f(0.29), 0.0);
    EXPECT_EQ(f(0.3), 0.0);  // G2(0) = 0
    expectClose(f(0.55), ref::betaPdf(3, 4, 0.55) * ref::betaCdf(2, 5, 0.55 - 0.3), "0.55");
    expectClose(f(1.0), 0.0, "1 with b1 > 1");
    EXPECT_EQ(f(std::nextafter(1.0, 2.0)), 0.0);
    // b1 = 1: the density at 1 is a1.
    const JointProb g = make(3, 1, 2, 5, 0.3);
    expectClose(g(1.0), 3.0 * ref::betaCdf(2, 5, 0.7), "1 with b1 = 1");
}

TEST(JointProb, ShiftAboveOneIsZeroEverywhere) {
    const JointProb f = make(3, 4, 2, 5, 1.5);
    for (double t : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0}) EXPECT_EQ(f(t), 0.0) << t;
}

TEST(JointProb, NegativeZeroTakesNonNegativeRules) {
    // -0.0 < 0 is false, so a sign test by comparison puts this shift with the non-negative ones.
    const JointProb f = make(3, 4, 2, 5, -0.0);
    EXPECT_EQ(f(-0.0), 0.0);
    expectClose(f(0.4), ref::betaPdf(3, 4, 0.4) * ref::betaCdf(2, 5, 0.4), "0.4");
    EXPECT_EQ(f(-0.01), 0.0);
}

TEST(JointProb, NegativeShift) {
    const JointProb f = make(3, 4, 2, 5, -0.25);
    EXPECT_EQ(f(-0.01), 0.0);
    // Subtracting a negative shift moves the second argument up: 0.5 + 0.25 = 0.75.
    expectClose(f(0.5), ref::betaPdf(3, 4, 0.5) * ref::betaCdf(2, 5, 0.75), "0.5");
    // At delta + 1 the product meets the density, G2(1) = 1.
    EXPECT_EQ(f(0.75), make(3, 4, 2, 5, -0.25)(0.75));
    expectClose(f(0.75), ref::betaPdf(3, 4, 0.75), "0.75");
    expectClose(f(0.9), ref::betaPdf(3, 4, 0.9), "0.9");
    expectClose(f(1.0), 0.0, "1");
    EXPECT_EQ(f(1.01), 0.0);
}

TEST(JointProb, ShiftAtOrBelowMinusOneAndNaNGiveTheDensity) {
    // With delta at most -1, t - delta is at least 1 for every t in [0, 1], so the second factor
    // is 1. NaN is expected to give the same values.
    for (double delta : {-1.0, -3.0, -kInf, kNaN}) {
        const JointProb f = make(2, 3, 4, 1, delta);
        for (double t : {0.0, 0.2, 0.7, 1.0}) {
            expectClose(f(t), ref::betaPdf(2, 3, t), "density");
        }
        EXPECT_EQ(f(-0.1), 0.0);
        EXPECT_EQ(f(1.1), 0.0);
    }
    // a1 = 1: the density at 0 is b1.
    const JointProb g = make(1, 7, 3, 2, -0.2);
    expectClose(g(0.0), 7.0 * ref::betaCdf(3, 2, 0.2), "a1 = 1 at 0");
}

TEST(JointProb, InvalidShapesRaiseOnEveryEvaluation) {
    const std::string ctor = "boost::math::beta_distribution<double>::beta_distribution";
    const struct {
        int a1, b1, a2, b2;
        const char* what;
    } cases[] = {
        {0, 3, 2, 2, "Alpha argument is 0"},
        {2, 0, 2, 2, "Beta argument is 0"},
        {2, 3, 0, 2, "Alpha argument is 0"},
        {2, 3, 2, -4, "Beta argument is -4"},
        {0, 3, 2, 0, "Alpha argument is 0"},  // a1 is checked first
        {2, -1, -1, 2, "Beta argument is -1"},
    };
    for (const auto& c : cases) {
        const JointProb f = make(c.a1, c.b1, c.a2, c.b2, 0.1);
        // The points 5.0 and -1.0 lie outside [0, 1], so the shapes must be checked before any
        // early return of zero.
        for (double t : {0.5, 5.0, -1.0}) {
            const std::string msg = domainMessage(f, t);
            EXPECT_NE(msg.find(ctor), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.what), std::string::npos) << msg;
        }
    }
}

TEST(JointProb, NaNPoint) {
    EXPECT_NE(domainMessage(make(2, 2, 2, 2, 0.1), kNaN)
                  .find("x argument is nan, but must be >= 0 and <= 1 !"),
              std::string::npos);
    // With a negative shift a NaN point gives 0 instead of raising.
    EXPECT_EQ(make(2, 2, 2, 2, -0.1)(kNaN), 0.0);
}
