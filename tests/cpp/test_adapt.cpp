#include <cmath>
#include <cstdint>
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
    // The floor is ten times the epsilon of the extended format, 2^-63.
    EXPECT_EQ(Adapt::tolFloor, std::ldexp(10.0L, -63));
    // The nodes of the 4- and 7-point rules are the doubles nearest to their
    // closed forms (alpha is given to 15 digits, hence the 1e-15).
    EXPECT_NEAR(Adapt::alpha, std::sqrt(2.0 / 3.0), 1e-15);
    EXPECT_EQ(Adapt::beta, 1.0 / std::sqrt(5.0));
    // The table lists the nodes in increasing order, symmetric about the
    // midpoint at entry 6.
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(Adapt::x[6 - k], -Adapt::x[6 + k]) << k;
    for (int i = 7; i < 12; ++i) EXPECT_LT(Adapt::x[i - 1], Adapt::x[i]) << i;
    // The 13-point rule on [-1, 1] integrates t^k exactly for every k up to
    // 19 (odd k by symmetry) and not for k = 20: sum w t^k = 2 / (k + 1).
    // The nodes and weights are given to 13 to 16 digits, so the sums, in
    // long double, agree to 2e-15; a wrong digit among the first 13 of any
    // node or weight moves some moment by more, and degree 20 is off by
    // 8.6e-7.
    auto moment = [](int k) {
        long double sum = 2.0L * Adapt::w13[0] + (k == 0 ? Adapt::w13[6] : 0.0L);
        for (int i = 1; i <= 5; ++i) {
            sum += 2.0L * Adapt::w13[i] * std::pow(static_cast<long double>(Adapt::x[12 - i]), k);
        }
        return sum;
    };
    for (int k = 0; k <= 18; k += 2) {
        EXPECT_NEAR(static_cast<double>(moment(k)), 2.0 / (k + 1), 2e-15) << k;
    }
    EXPECT_GT(std::fabs(static_cast<double>(moment(20)) - 2.0 / 21), 1e-7);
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
        EXPECT_FALSE(a.precisionLimited);
        // The 13-point start finds Q7 far closer to Q13 than Q4 is and
        // loosens the tolerance, so the first step is accepted: 18
        // evaluations.  At the tolerance as requested the first step
        // splits, and one of its six sub-steps splits again: 48.
        EXPECT_EQ(f.points.size(), 18u);
        EXPECT_GT(a.workTol, a.baseTol);
        EXPECT_EQ(a.evals, 18u);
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

// The evaluation budget: below it nothing changes; at it, a step that would
// split returns its 7-point value instead, and the count stays within the
// budget.  sqrt on [0, 1] at 1e-10 refines towards 0 for a few hundred
// evaluations.
TEST(Adapt, EvaluationBudget) {
    auto free = recording<Sqrt>();
    Adapt unbounded(1e-10L);
    const double full = unbounded.integrate(free, 0.0, 1.0);
    const std::uintmax_t need = free.points.size();
    ASSERT_GT(need, 200u);
    EXPECT_EQ(unbounded.evals, need);
    EXPECT_FALSE(unbounded.budgetReached);

    // The first step's 7-point value, which a tolerance of 1 accepts.
    auto loose = recording<Sqrt>();
    const double firstStep = Adapt(1.0L).integrate(loose, 0.0, 1.0);

    // used: the exact count where it is fixed, 0 where it is only bounded.
    const struct {
        std::uintmax_t budget, used;
        bool reached;
    } cases[] = {
        {need, need, false},  // just enough: the same work
        {need + 29, need, false},
        {need - 1, 0, true},
        {need / 2, 0, true},
        {48, 48, true},  // one split, no more
        {47, 18, true},  // the six sub-steps do not fit
        {18, 18, true},
        {0, 18, true},  // the start is always made
    };
    for (const auto& c : cases) {
        auto f = recording<Sqrt>();
        Adapt a(1e-10L);
        a.maxEvals = c.budget;
        const double v = a.integrate(f, 0.0, 1.0);
        EXPECT_EQ(a.budgetReached, c.reached) << c.budget;
        EXPECT_EQ(a.evals, f.points.size()) << c.budget;
        if (c.used != 0) EXPECT_EQ(a.evals, c.used) << c.budget;
        if (c.budget >= 18) {
            EXPECT_LE(a.evals, c.budget);
            // A split is refused only when its 30 evaluations do not fit.
            if (c.reached) EXPECT_GT(a.evals + 30, c.budget);
        }
        if (!c.reached) EXPECT_EQ(v, full);
        if (c.budget < 48) EXPECT_EQ(v, firstStep) << c.budget;
        // Stopping for the budget is not a collapse onto adjacent doubles.
        if (c.budget < 48) EXPECT_FALSE(a.precisionLimited);
        // The unrefined value is still an estimate of the integral.
        EXPECT_NEAR(v, 2.0 / 3.0, 0.01) << c.budget;
    }
}

// The count and the budget run over the object's life, across
// integrations, and a budget lowered during an integration (as a time limit
// does from within the integrand) stops the splitting from the next step on.
TEST(Adapt, BudgetOverTheObjectsLife) {
    auto f = recording<Sqrt>();
    Adapt a(1e-10L);
    a.integrate(f, 0.0, 1.0);
    const std::uintmax_t one = a.evals;
    a.integrate(f, 0.0, 1.0);
    EXPECT_EQ(a.evals, 2 * one);
    EXPECT_EQ(f.points.size(), 2 * one);

    struct Lowering {
        Adapt* owner;
        mutable int calls;
        double operator()(double t) const {
            if (++calls == 100) owner->maxEvals = 0;
            return std::sqrt(t);
        }
    };
    Adapt b(1e-10L);
    Lowering g{&b, 0};
    b.integrate(g, 0.0, 1.0);
    EXPECT_TRUE(b.budgetReached);
    EXPECT_EQ(b.evals, static_cast<std::uintmax_t>(g.calls));
    EXPECT_LT(b.evals, one);
    // Later integrations take their first step only.
    g.calls = 0;
    b.integrate(g, 0.0, 1.0);
    EXPECT_EQ(g.calls, 18);
}
