#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "difference/adapt.h"

namespace {

// Records every point at which it is evaluated.
template <class G>
struct Recording {
    G g;
    mutable std::vector<double> points;
    double operator()(double t) const {
        points.push_back(t);
        return g(t);
    }
};

struct One {
    double operator()(double) const { return 1.0; }
};
struct Zero {
    double operator()(double) const { return 0.0; }
};
struct Exp {
    double operator()(double t) const { return std::exp(t); }
};
struct NegExp {
    double operator()(double t) const { return -std::exp(t); }
};
struct Sqrt {
    double operator()(double t) const { return std::sqrt(t); }
};
struct Wave {
    double operator()(double t) const { return std::cos(30.0 * t); }
};

template <class G>
Recording<G> recording() {
    return Recording<G>{G{}, {}};
}

const long double kFloor = 0x5p-62L;

}  // namespace

TEST(Adapt, Constants) {
    EXPECT_EQ(Adapt::tolFloor, kFloor);
    EXPECT_EQ(static_cast<double>(kFloor), 1.0842021724855044e-18);
    // The nodes are the doubles nearest to their closed forms.
    EXPECT_EQ(Adapt::alpha, 0.816496580927726);
    EXPECT_NEAR(Adapt::alpha, std::sqrt(2.0 / 3.0), 1e-15);
    EXPECT_EQ(Adapt::beta, 0.4472135954999579);
    EXPECT_EQ(Adapt::beta, 1.0 / std::sqrt(5.0));
    const double expected[12] = {0, -0.94288241569548, -0.816496580927726,
                                 -0.641853342345781, -0.4472135954999579,
                                 -0.23638319966215, 0, 0.23638319966215,
                                 0.4472135954999579, 0.641853342345781,
                                 0.816496580927726, 0.94288241569548};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Adapt::x[i], expected[i]) << i;
    // The 13-point weights integrate constants: 2 * (w0 + ... + w5) + w6 = 2.
    double total = Adapt::w13[6];
    for (int i = 0; i < 6; ++i) total += 2 * Adapt::w13[i];
    EXPECT_NEAR(total, 2.0, 1e-14);
}

TEST(Adapt, ToleranceFloor) {
    struct Case {
        long double tol, base;
    } cases[] = {
        {0.0L, kFloor},
        {-1.0L, kFloor},
        {1e-20L, kFloor},
        {kFloor, kFloor},
        {static_cast<long double>(1e-10), static_cast<long double>(1e-10)},
        {0.5L, 0.5L},
        // A tolerance that is not a number acts as the floor, rather than
        // rejecting every step.
        {std::numeric_limits<long double>::quiet_NaN(), kFloor},
    };
    for (const Case& c : cases) {
        const Adapt a(c.tol);
        EXPECT_EQ(a.baseTol, c.base) << static_cast<double>(c.tol);
        EXPECT_TRUE(a.warnArmed);
        EXPECT_FALSE(a.precisionLimited);
    }
}

TEST(Adapt, FirstThirteenPointsAreEndsThenNodes) {
    auto f = recording<One>();
    Adapt a(1e-10L);
    a.integrate(f, 2.0, 6.0);
    ASSERT_GE(f.points.size(), 13u);
    EXPECT_EQ(f.points[0], 2.0);
    EXPECT_EQ(f.points[1], 6.0);
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(f.points[i + 1], 4.0 + Adapt::x[i] * 2.0) << i;
}

TEST(Adapt, ConstantOverUnitRange) {
    auto f = recording<One>();
    Adapt a(1e-10L);
    EXPECT_EQ(a.integrate(f, 0.0, 1.0), 1.0 - std::ldexp(1.0, -53));
    EXPECT_EQ(f.points.size(), 18u);  // accepted at the first step
    EXPECT_TRUE(a.warnArmed);
    EXPECT_FALSE(a.precisionLimited);

    Adapt reversed(1e-10L);
    EXPECT_EQ(reversed.integrate(f, 1.0, 0.0), -(1.0 - std::ldexp(1.0, -53)));
    EXPECT_TRUE(reversed.precisionLimited);
    EXPECT_FALSE(reversed.warnArmed);
}

TEST(Adapt, ZeroIntegrand) {
    auto f = recording<Zero>();
    Adapt a(1e-10L);
    EXPECT_EQ(a.integrate(f, 0.0, 1.0), 0.0);
    EXPECT_EQ(f.points.size(), 18u);
    EXPECT_FALSE(a.precisionLimited);
}

TEST(Adapt, EmptyRange) {
    auto f = recording<Exp>();
    Adapt a(1e-10L);
    EXPECT_EQ(a.integrate(f, 0.25, 0.25), 0.0);
    ASSERT_EQ(f.points.size(), 18u);
    for (double t : f.points) EXPECT_EQ(t, 0.25);
    EXPECT_TRUE(a.precisionLimited);
    EXPECT_FALSE(a.warnArmed);
}

// A reversed range is not refined: the result is the exact negative of the
// first step's 7-point value over the forward range, which is what a very
// loose tolerance accepts at once.
TEST(Adapt, ReversedRangeIsFirstStepNegated) {
    auto f = recording<Exp>();
    Adapt loose(1.0L);
    const double forward = loose.integrate(f, 0.0, 3.0);
    ASSERT_EQ(f.points.size(), 18u);

    f.points.clear();
    Adapt a(1e-10L);
    EXPECT_EQ(a.integrate(f, 3.0, 0.0), -forward);
    EXPECT_EQ(f.points.size(), 18u);
    EXPECT_TRUE(a.precisionLimited);
}

TEST(Adapt, AdjacentDoublesCannotSplit) {
    auto f = recording<Exp>();
    Adapt a(1e-10L);
    const double lo = 0.5;
    const double hi = std::nextafter(lo, 1.0);
    const double v = a.integrate(f, lo, hi);
    EXPECT_EQ(f.points.size(), 18u);
    EXPECT_TRUE(a.precisionLimited);
    EXPECT_NEAR(v, std::exp(0.5) * (hi - lo), 1e-12 * std::exp(0.5) * (hi - lo));
}

// Known integrals; the requested tolerance is relative to the integral, and
// each step's error estimate is pessimistic for smooth integrands, so the
// results land well inside tol * |I|.
TEST(Adapt, KnownIntegrals) {
    {
        auto f = recording<Exp>();
        Adapt a(1e-10L);
        EXPECT_NEAR(a.integrate(f, 0.0, 1.0), std::exp(1.0) - 1.0, 1e-12);
        EXPECT_EQ((f.points.size() - 13) % 5, 0u);
        EXPECT_FALSE(a.precisionLimited);
    }
    {
        auto f = recording<NegExp>();
        Adapt a(1e-10L);
        EXPECT_NEAR(a.integrate(f, 0.0, 1.0), -(std::exp(1.0) - 1.0), 1e-12);
    }
    {
        // Unbounded derivative at 0: refinement concentrates there.
        auto f = recording<Sqrt>();
        Adapt a(1e-10L);
        EXPECT_NEAR(a.integrate(f, 0.0, 1.0), 2.0 / 3.0, 1e-9);
        EXPECT_GT(f.points.size(), 18u);
        EXPECT_EQ((f.points.size() - 13) % 5, 0u);
    }
    {
        auto f = recording<Wave>();
        Adapt a(1e-12L);
        EXPECT_NEAR(a.integrate(f, 0.0, 1.0), std::sin(30.0) / 30.0, 1e-12);
        EXPECT_EQ((f.points.size() - 13) % 5, 0u);
    }
}

// The flags record the first collapse for the life of the object.
TEST(Adapt, FlagsCarryOverBetweenIntegrations) {
    auto f = recording<Exp>();
    Adapt a(1e-10L);
    a.integrate(f, 0.5, 0.5);
    ASSERT_TRUE(a.precisionLimited);
    EXPECT_NEAR(a.integrate(f, 0.0, 1.0), std::exp(1.0) - 1.0, 1e-12);
    EXPECT_TRUE(a.precisionLimited);
    EXPECT_FALSE(a.warnArmed);
    EXPECT_GE(a.workTol, a.baseTol);
}
