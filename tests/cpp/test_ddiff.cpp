// The density of the lift (lift/density.h) against closed forms that hold
// for real shapes, spikes included, against the slope of the fast engine's
// tail probability up to 1e9 trials, and its identities, limits and
// refusals.

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fast/beta.h"
#include "fast/engine.h"
#include "lift/density.h"
#include "quad/shortfall.h"

namespace {

using tarvolen::fast::Beta;
namespace fast = tarvolen::fast;
namespace lift = tarvolen::lift;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative agreement to `rel`, with an absolute floor `abs`.
::testing::AssertionResult near(double got, double want, double rel, double abs = 0) {
    if (std::fabs(got - want) <= rel * std::fabs(want) + abs) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (rel "
                                         << (got - want) / want << ")";
}

}  // namespace

// p1 ~ Beta(a, 1) (F1(y) = y^a), p2 uniform: f(x) = 1 - x^a for x >= 0 and
// (1 + x)^a for x < 0.  p1 ~ Beta(a, 1), p2 ~ Beta(c, 1), relative lift
// with r = 1 + x: f(x) = a c / (a + c) r^(a - 1) for r <= 1 and
// a c / (a + c) r^(-c - 1) for r >= 1.  Shapes down to 0.001 (a spike at 0
// holding almost all the mass below 1e-300), within the stated relative
// accuracy, or 1e-28 absolute (the windows leave out 1e-30 of each
// posterior's mass, the densities here peak below 40), and without a
// shortfall noted.
TEST(LiftDensity, ClosedFormsWithSpikes) {
    tarvolen::quad::takeShortfall();
    const double shapes[] = {0.001, 0.05, 0.5, 1, 2.5, 40};
    const double xs[] = {-0.999, -0.5, -1e-6, 0, 1e-9, 1e-3, 0.3, 0.9, 0.999999};
    for (double a : shapes) {
        for (double x : xs) {
            const double want = x >= 0 ? -std::expm1(a * std::log(x)) : std::exp(a * std::log1p(x));
            const double got = lift::diffDensity(Beta{a, 1}, Beta{1, 1}, x);
            EXPECT_TRUE(near(got, want, lift::kPromised, 1e-28)) << "a " << a << " x " << x;
        }
        for (double c : shapes) {
            for (double x : {-0.999, -0.5, -1e-6, 1e-6, 0.2, 3.0, 1e3}) {
                const double r = 1 + x;
                const double want =
                    a * c / (a + c) * (r <= 1 ? std::pow(r, a - 1) : std::pow(r, -c - 1));
                const double got = lift::ratioDensity(Beta{a, 1}, Beta{c, 1}, x);
                EXPECT_TRUE(near(got, want, lift::kPromised, 1e-28))
                    << "a " << a << " c " << c << " x " << x;
            }
        }
    }
    EXPECT_EQ(tarvolen::quad::takeShortfall(), 0.0);
}

// Next to a spike spread over many orders of magnitude (a shape of 0.001
// with 1e9 failures: half its mass lies below 1e-300, the rest up to about
// 1e-8) the density is the other posterior's, shifted: f(x) = E[f1(x +
// p2)] = f1(x) (1 + O(E[p2] = 1e-12)).
TEST(LiftDensity, SpreadSpike) {
    tarvolen::quad::takeShortfall();
    const Beta spread{0.001, 1e9};
    for (const Beta& p : {Beta{2, 0.7}, Beta{0.4, 3}, Beta{30, 70}}) {
        for (double x : {0.05, 0.25, 0.6}) {
            const double want = fast::pdf(p, x);
            EXPECT_TRUE(near(lift::diffDensity(p, spread, x), want, 1e-9))
                << p.a << "," << p.b << " x " << x;
            EXPECT_TRUE(near(lift::diffDensity(spread, p, -x), want, 1e-9))
                << p.a << "," << p.b << " x " << x;
        }
    }
    EXPECT_EQ(tarvolen::quad::takeShortfall(), 0.0);
}

// The density is the slope of the tail: (tail(x - h) - tail(x + h)) / 2h,
// with h a thousandth of the lift's standard deviation.  The central
// difference's truncation error is bounded by |D(h) - D(2h)| (three times
// it), the tails' 1e-12 absolute accuracy adds 1e-12 / h.  Posteriors from
// 10 to 1e9 trials, balanced and lopsided.
TEST(LiftDensity, SlopeOfTheTail) {
    struct Case {
        Beta p1, p2;
    };
    const Case cases[] = {
        {{4, 8}, {3, 9}},
        {{474, 10817}, {413, 10931}},
        {{5e8 + 1, 5e8 + 1}, {499990001, 500010001}},
        {{21, 1e9 - 19}, {26, 1e9 - 24}},
        {{0.5, 51}, {3, 30}},
    };
    for (const Case& c : cases) {
        const double m1 = c.p1.a / (c.p1.a + c.p1.b), m2 = c.p2.a / (c.p2.a + c.p2.b);
        auto var = [](const Beta& p) {
            const double s = p.a + p.b;
            return p.a * p.b / (s * s * (s + 1));
        };
        const double sd = std::sqrt(var(c.p1) + var(c.p2));
        const double h = 1e-3 * sd;
        for (double z : {-2.5, -1.0, 0.0, 0.7, 2.0}) {
            const double x = m1 - m2 + z * sd;
            auto slope = [&](double step) {
                return (fast::tail(c.p1, c.p2, x - step) - fast::tail(c.p1, c.p2, x + step)) /
                       (2 * step);
            };
            const double d1 = slope(h), d2 = slope(2 * h);
            const double got = lift::diffDensity(c.p1, c.p2, x);
            EXPECT_TRUE(near(got, d1, 0, std::fabs(d1 - d2) + 2e-12 / h + 1e-9 * got))
                << c.p1.a << "," << c.p1.b << " vs " << c.p2.a << "," << c.p2.b << " z " << z;
        }
    }
}

// Swapping the arms reflects the difference, mirroring both (p -> 1 - p)
// reflects it too; the density is the same bit for bit or to the stated
// accuracy.  Outside the support it is 0, at the ends the limit, at x = 0
// with spikes meeting +Inf.
TEST(LiftDensity, IdentitiesAndLimits) {
    const Beta shapes[] = {{0.3, 4}, {2, 0.7}, {5, 9}, {1e6, 3e6}, {0.001, 1e9}};
    for (const Beta& p : shapes) {
        for (const Beta& q : shapes) {
            for (double x : {-0.6, -1e-4, 0.05, 0.25}) {
                const double f = lift::diffDensity(p, q, x);
                EXPECT_TRUE(near(lift::diffDensity(q, p, -x), f, 2 * lift::kPromised, 1e-300))
                    << p.a << "," << p.b << " vs " << q.a << "," << q.b << " x " << x;
                EXPECT_TRUE(near(lift::diffDensity(Beta{p.b, p.a}, Beta{q.b, q.a}, -x), f,
                                 2 * lift::kPromised, 1e-300));
            }
            EXPECT_EQ(lift::diffDensity(p, q, 1.5), 0.0);
            EXPECT_EQ(lift::diffDensity(p, q, -kInf), 0.0);
            EXPECT_EQ(lift::ratioDensity(p, q, -1.5), 0.0);
            EXPECT_EQ(lift::ratioDensity(p, q, kInf), 0.0);
        }
    }
    // Two uniforms: the triangle.
    EXPECT_DOUBLE_EQ(lift::diffDensity(Beta{1, 1}, Beta{1, 1}, 0.25), 0.75);
    // Spikes meeting at 0 (a1 + a2 <= 1) or at 1 (b1 + b2 <= 1).
    EXPECT_EQ(lift::diffDensity(Beta{0.4, 3}, Beta{0.6, 2}, 0.0), kInf);
    EXPECT_EQ(lift::diffDensity(Beta{3, 0.2}, Beta{2, 0.3}, 0.0), kInf);
    EXPECT_TRUE(std::isfinite(lift::diffDensity(Beta{0.4, 3}, Beta{0.7, 2}, 0.0)));
    EXPECT_EQ(lift::ratioDensity(Beta{3, 0.2}, Beta{2, 0.3}, 0.0), kInf);
    EXPECT_TRUE(std::isfinite(lift::ratioDensity(Beta{0.4, 3}, Beta{0.6, 2}, 0.0)));
    // The ends of the support: the limit from inside.
    EXPECT_EQ(lift::diffDensity(Beta{2, 0.3}, Beta{0.3, 2}, 1.0), kInf);
    EXPECT_EQ(lift::diffDensity(Beta{2, 3}, Beta{0.3, 2}, 1.0), 0.0);
    EXPECT_EQ(lift::ratioDensity(Beta{0.5, 3}, Beta{2, 2}, -1.0), kInf);
    EXPECT_DOUBLE_EQ(lift::ratioDensity(Beta{1, 3}, Beta{2, 2}, -1.0), 3 * 0.5);
    EXPECT_TRUE(std::isnan(lift::diffDensity(Beta{2, 3}, Beta{2, 2}, std::nan(""))));
    EXPECT_THROW(lift::diffDensity(Beta{0, 3}, Beta{2, 2}, 0.1), std::domain_error);
    EXPECT_THROW(lift::ratioDensity(Beta{2, 3}, Beta{2, kInf}, 0.1), std::domain_error);
}

// A posterior pressed against 1 (Beta(1e9 + 1, 1): sd 1e-9, where doubles
// are 1.1e-16 apart) against p1 ~ Beta(2, 1), f1(y) = 2 y: for x <= 0 the
// densities are moments of p2, f_D(x) = 2 (x + E[p2]) and f_R(x) = 2 (1 +
// x) E[p2^2].  Its density taken at 1 - ybar rounded was off by 1e-7 of
// itself, which the integrator took for noise and noted as a shortfall.
TEST(LiftDensity, PressedAgainstOne) {
    tarvolen::quad::takeShortfall();
    const Beta p1{2, 1}, p2{1e9 + 1, 1};
    const double m = p2.a / (p2.a + p2.b);
    const double m2 = m * (p2.a + 1) / (p2.a + p2.b + 1);
    for (double x : {-0.9, -0.3, -0.002, -1e-6}) {
        EXPECT_TRUE(near(lift::diffDensity(p1, p2, x), 2 * (x + m), lift::kPromised)) << x;
        EXPECT_TRUE(near(lift::ratioDensity(p1, p2, x), 2 * (1 + x) * m2, lift::kPromised)) << x;
    }
    EXPECT_EQ(tarvolen::quad::takeShortfall(), 0.0);
}

// Next to an end of the support where spikes meet (Beta(0.001, 0.001) both:
// a1 + b2 = 0.002), the range of t is a few ulps wide and cannot be split
// at a double between its ends; each end keeps its map all the same.  The
// density there grows like (1 + x)^(a1 + b2 - 1): finite, and larger next
// to the end.  It was +Inf with an unknown error.
TEST(LiftDensity, NarrowRangeAtTheEnd) {
    tarvolen::quad::takeShortfall();
    const Beta u{0.001, 0.001};
    const double e = std::ldexp(1.0, -53);
    const double f1 = lift::diffDensity(u, u, -1 + e), f2 = lift::diffDensity(u, u, -1 + 2 * e);
    EXPECT_TRUE(std::isfinite(f1) && std::isfinite(f2));
    // (1 + x)^(-0.998): halving 1 + x multiplies the density by 2^0.998.
    EXPECT_TRUE(near(f1 / f2, std::pow(2.0, 0.998), 1e-6));
    EXPECT_EQ(tarvolen::quad::takeShortfall(), 0.0);
}
