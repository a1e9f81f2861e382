// The planning sums (plan/plan.h): the boundary walk against the sum over
// every pair of outcomes, for each rule, both signs of the shift and both
// outcome laws; the windows' masses against Boost's distributions; the size
// search's own promises.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <boost/math/distributions/binomial.hpp>

#include "fast/engine.h"
#include "plan/grid.h"
#include "plan/plan.h"
#include "plan/steps.h"

namespace plan = tarvolen::plan;

namespace {

plan::Arm binomial(std::int64_t n, double p) {
    plan::Arm a;
    a.n = n;
    a.law = plan::LawKind::Binomial;
    a.p = p;
    return a;
}

plan::Arm betaBinomial(std::int64_t n, double a, double b, std::int64_t s0 = 0,
                       std::int64_t t0 = 0) {
    plan::Arm arm;
    arm.n = n;
    arm.law = plan::LawKind::BetaBinomial;
    arm.a = a;
    arm.b = b;
    arm.succ0 = s0;
    arm.trials0 = t0;
    return arm;
}

plan::Rule rule(plan::RuleKind kind, double delta, double threshold, double loss = 0,
                double h = 0) {
    plan::Rule r;
    r.kind = kind;
    r.delta = delta;
    r.threshold = threshold;
    r.loss = loss;
    r.halfWidth = h;
    return r;
}

plan::Rule withPrior(plan::Rule r, double a, double b) {
    r.prior1 = tarvolen::fast::Beta{a, b};
    return r;
}

struct Case {
    std::string name;
    plan::Arm a1, a2;
    plan::Rule r;
};

}  // namespace

// The walk decides every outcome pair as the full sum does, but for pairs
// within the engine's accuracy of the threshold, whose mass both count in
// their error bounds: the two must agree to the larger bound (plus the
// rounding of two different orders of summation, 1e-15).
TEST(Plan, WalkMatchesTheFullSum) {
    using K = plan::RuleKind;
    const std::vector<Case> cases = {
        {"tail, d = 0", binomial(60, 0.5), binomial(50, 0.3), rule(K::Tail, 0, 0.95)},
        {"tail, d > 0", binomial(80, 0.45), binomial(90, 0.3), rule(K::Tail, 0.1, 0.8)},
        {"tail, d < 0", binomial(80, 0.3), binomial(70, 0.32), rule(K::Tail, -0.05, 0.9)},
        {"tail, unequal sizes", binomial(30, 0.2), binomial(200, 0.1), rule(K::Tail, 0, 0.975)},
        {"tail, p = 0 and 1", binomial(20, 0), binomial(15, 1), rule(K::Tail, -0.5, 0.5)},
        {"relative, d > 0", binomial(120, 0.3), binomial(110, 0.2), rule(K::Relative, 0.2, 0.9)},
        {"relative, d < 0", binomial(100, 0.2), binomial(100, 0.25), rule(K::Relative, -0.3, 0.8)},
        {"loss", binomial(150, 0.12), binomial(150, 0.1), rule(K::Loss, 0, 0.95, 0.005)},
        {"band", binomial(200, 0.4), binomial(180, 0.42), rule(K::Band, 0, 0.6, 0, 0.1)},
        {"band, unequal sizes", binomial(60, 0.5), binomial(300, 0.5), rule(K::Band, 0, 0.5, 0, 0.15)},
        {"band, a prior on arm 1", binomial(40, 0.4), binomial(400, 0.42),
         withPrior(rule(K::Band, 0, 0.3, 0, 0.05), 0.5, 3)},
        {"tail, a prior on arm 1", binomial(200, 0.4), binomial(180, 0.42),
         withPrior(rule(K::Tail, -0.02, 0.95), 0.5, 3)},
        {"band, never", binomial(10, 0.5), binomial(10, 0.5), rule(K::Band, 0, 0.99, 0, 0.05)},
        {"Beta design, tail", betaBinomial(100, 5, 15), betaBinomial(90, 4, 16),
         rule(K::Tail, 0, 0.95)},
        {"Beta design, small shapes", betaBinomial(60, 0.5, 0.7), betaBinomial(70, 0.8, 0.5),
         rule(K::Tail, 0.05, 0.9)},
        {"Beta design, band", betaBinomial(120, 20, 30), betaBinomial(100, 30, 45),
         rule(K::Band, 0, 0.7, 0, 0.1)},
        {"predictive, tail", betaBinomial(150, 41, 160, 40, 200), betaBinomial(150, 31, 170, 30, 200),
         rule(K::Tail, 0, 0.95)},
        {"predictive, loss", betaBinomial(100, 21, 81, 20, 100), betaBinomial(80, 26, 76, 25, 100),
         rule(K::Loss, 0, 0.95, 0.01)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plan::Result walk = plan::successProbability(c.a1, c.a2, c.r);
        const plan::Result full = plan::successProbabilityFull(c.a1, c.a2, c.r);
        EXPECT_NEAR(walk.value, full.value, std::max(walk.error, full.error) + 1e-15);
        EXPECT_LT(walk.error, 1e-10);
        // O(W1 + W2): far fewer evaluations than the W1 x W2 of the full sum.
        const plan::Window w1 = plan::window(c.a1), w2 = plan::window(c.a2);
        const double W = static_cast<double>(w1.mass.size() + w2.mass.size());
        EXPECT_LE(static_cast<double>(walk.evaluations), 8 * W + 16);
    }
}

// The two stages of a tail or ratio rule (a coarse evaluation where it
// decides clearly, the full one elsewhere) must give the sums of full
// evaluations bit for bit: each coarse decision is the full one's, and none
// falls among the outcomes near the threshold.  Checked on the walk and,
// for small n, on every outcome pair of the full sum (values far from the
// threshold as well as next to it); and the coarse entries' stated errors
// against the full values on the posteriors of those sums.
TEST(Plan, TwoStagesDecideAsFullEvaluations) {
    using K = plan::RuleKind;
    auto single = [](plan::Rule r) {
        r.twoStage = false;
        return r;
    };
    const std::vector<Case> cases = {
        {"tail, d = 0", binomial(60, 0.5), binomial(50, 0.3), rule(K::Tail, 0, 0.95)},
        {"tail, d > 0", binomial(80, 0.45), binomial(90, 0.3), rule(K::Tail, 0.1, 0.8)},
        {"tail, d < 0", binomial(80, 0.3), binomial(70, 0.32), rule(K::Tail, -0.05, 0.9)},
        {"tail, unequal sizes", binomial(30, 0.2), binomial(200, 0.1), rule(K::Tail, 0, 0.975)},
        {"relative, d > 0", binomial(120, 0.3), binomial(110, 0.2), rule(K::Relative, 0.2, 0.9)},
        {"relative, d < 0", binomial(100, 0.2), binomial(100, 0.25), rule(K::Relative, -0.3, 0.8)},
        {"tail, a prior on arm 1", binomial(200, 0.4), binomial(180, 0.42),
         withPrior(rule(K::Tail, -0.02, 0.95), 0.5, 3)},
        {"Beta design, small shapes", betaBinomial(60, 0.5, 0.7), betaBinomial(70, 0.8, 0.5),
         rule(K::Tail, 0.05, 0.9)},
        {"predictive, tail", betaBinomial(150, 41, 160, 40, 200), betaBinomial(150, 31, 170, 30, 200),
         rule(K::Tail, 0, 0.95)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plan::Result two = plan::successProbabilityFull(c.a1, c.a2, c.r);
        const plan::Result one = plan::successProbabilityFull(c.a1, c.a2, single(c.r));
        EXPECT_EQ(two.value, one.value);
        EXPECT_EQ(two.error, one.error);
        EXPECT_EQ(one.fullEvaluations, one.evaluations);
    }
    const std::vector<Case> walks = {
        {"power at 1e3", binomial(1000, 0.05), binomial(1000, 0.04), rule(K::Tail, 0, 0.95)},
        {"power at 5300", binomial(5300, 0.05), binomial(5300, 0.04), rule(K::Tail, 0, 0.95)},
        {"power at 1e5", binomial(100000, 0.05), binomial(100000, 0.04), rule(K::Tail, 0, 0.95)},
        {"power near 1/2, d > 0", binomial(20000, 0.5), binomial(20000, 0.49),
         rule(K::Tail, 0.005, 0.9)},
        {"relative at 1e4", binomial(10000, 0.11), binomial(12000, 0.1),
         rule(K::Relative, 0.02, 0.8)},
        {"assurance at 2e4", betaBinomial(20000, 50, 950), betaBinomial(20000, 40, 960),
         rule(K::Tail, 0, 0.95)},
        {"predictive at 5e3", betaBinomial(5000, 101, 1901, 100, 2000),
         betaBinomial(5000, 81, 1921, 80, 2000), rule(K::Tail, -0.002, 0.9)},
    };
    for (const Case& c : walks) {
        SCOPED_TRACE(c.name);
        const plan::Result two = plan::successProbability(c.a1, c.a2, c.r);
        const plan::Result one = plan::successProbability(c.a1, c.a2, single(c.r));
        EXPECT_EQ(two.value, one.value);
        EXPECT_EQ(two.error, one.error);
        EXPECT_LE(two.fullEvaluations, two.evaluations);
    }
    // Ties of equal arms sit on a threshold of 1/2 (P(p1 >= p2) = 1/2 at
    // x1 = x2): there the coarse stage cannot decide, and the full one does.
    {
        const plan::Arm a = binomial(400, 0.3);
        const plan::Rule r = rule(K::Tail, 0, 0.5);
        const plan::Result two = plan::successProbabilityFull(a, a, r);
        const plan::Result one = plan::successProbabilityFull(a, a, single(r));
        EXPECT_GT(two.fullEvaluations, 0);
        EXPECT_LT(two.fullEvaluations, two.evaluations / 10);
        EXPECT_EQ(two.value, one.value);
        EXPECT_EQ(two.error, one.error);
        const plan::Result walk = plan::successProbability(a, a, r);
        const plan::Result walk1 = plan::successProbability(a, a, single(r));
        EXPECT_EQ(walk.value, walk1.value);
        EXPECT_EQ(walk.error, walk1.error);
    }
    // The stated error holds: on the boundary of the power at 1e3 and 1e5
    // and off it, each coarse value is within its error of the full one.
    for (double n : {1000.0, 100000.0}) {
        for (int j = -200; j <= 200; j += 5) {
            const double x1 = 0.05 * n, x2 = 0.04 * n + j * n / 1e4;
            const tarvolen::fast::Beta q1{1 + x1, 1 + n - x1}, q2{1 + x2, 1 + n - x2};
            for (double d : {0.0, 0.003}) {
                const auto e = tarvolen::fast::tailEstimate(q1, q2, d, 1e-6);
                EXPECT_LE(std::fabs(e.value - tarvolen::fast::tail(q1, q2, d)), e.error)
                    << n << " " << j << " " << d;
                const auto r = tarvolen::fast::ratioTailEstimate(q1, q2, d, 1e-6);
                EXPECT_LE(std::fabs(r.value - tarvolen::fast::ratioTail(q1, q2, d)), r.error)
                    << n << " " << j << " " << d;
            }
        }
    }
}

// A window leaves out at most 1e-15 of the mass, and its Binomial masses
// are Boost's.
TEST(Plan, WindowsHoldTheMass) {
    for (const plan::Arm& a : {binomial(1000, 0.05), binomial(100000, 0.3), binomial(7, 0.5),
                               betaBinomial(5000, 50, 950), betaBinomial(300, 0.5, 0.5)}) {
        const plan::Window w = plan::window(a);
        double s = 0;
        for (double m : w.mass) s += m;
        EXPECT_NEAR(s + w.outside, 1.0, 1e-13);
        EXPECT_LE(w.outside, 1.001e-15);
        EXPECT_LT(w.mass.size(), static_cast<std::size_t>(a.n + 1) + 1);
    }
    const plan::Window w = plan::window(binomial(1000, 0.05));
    const boost::math::binomial_distribution<double> d(1000, 0.05);
    for (std::size_t i = 0; i < w.mass.size(); i += 7) {
        const double k = static_cast<double>(w.lo + static_cast<std::int64_t>(i));
        EXPECT_NEAR(w.mass[i], boost::math::pdf(d, k), 1e-15 + 1e-13 * w.mass[i]);
    }
}

// A Binomial window found from a hint (the ends of the window at another
// size) is the window found without one, bit for bit, whatever the hint:
// the size search's sequences (doubling, bisection, the downward scan), a
// jump back up, hints far off either way, rates at the edges.
TEST(Plan, WindowHintsChangeNothing) {
    const std::vector<std::int64_t> sizes = {1,    2,    4,    8,    16,   4096, 8192, 6144,
                                             5120, 5632, 5376, 5248, 5312, 5280, 5296, 5300,
                                             5299, 5298, 5297, 5250, 5249, 3,    100000, 7,
                                             2000000, 1999999, 0, 12};
    for (double p : {0.05, 0.04, 0.5, 1e-6, 0.999999, 0.0, 1.0}) {
        plan::WindowHint hint;
        for (std::int64_t n : sizes) {
            const plan::Window plain = plan::window(binomial(n, p));
            const plan::Window hinted = plan::window(binomial(n, p), &hint);
            const std::string what = "p " + std::to_string(p) + " n " + std::to_string(n);
            EXPECT_EQ(hinted.lo, plain.lo) << what;
            EXPECT_EQ(hinted.mass, plain.mass) << what;
            EXPECT_EQ(hinted.outside, plain.outside) << what;
        }
    }
    // Hints far from the answer: the start is clamped and the steps double.
    for (std::int64_t lo : {-5, 0, 1, 400, 999, 5000}) {
        for (std::int64_t hi : {-5, 0, 3, 600, 1000, 100000}) {
            plan::WindowHint hint{1000, lo, hi};
            const plan::Window hinted = plan::window(binomial(1000, 0.05), &hint);
            const plan::Window plain = plan::window(binomial(1000, 0.05));
            EXPECT_EQ(hinted.lo, plain.lo) << lo << " " << hi;
            EXPECT_EQ(hinted.mass, plain.mass) << lo << " " << hi;
        }
    }
}

// With no further trials the result is whether the data meet the rule now.
TEST(Plan, NoFurtherTrialsGivesZeroOrOne) {
    const plan::Rule r = rule(plan::RuleKind::Tail, 0, 0.95);
    EXPECT_EQ(plan::successProbability(betaBinomial(0, 474, 10817, 473, 11289),
                                       betaBinomial(0, 413, 10931, 412, 11342), r)
                  .value,
              1.0);
    EXPECT_EQ(plan::successProbability(betaBinomial(0, 413, 10931, 412, 11342),
                                       betaBinomial(0, 474, 10817, 473, 11289), r)
                  .value,
              0.0);
}

// The size returned reaches the target, the one below does not, and the
// sizes scanned below it all fall short; an unreachable target is an error.
TEST(Plan, SampleSizeKeepsItsPromises) {
    const plan::Rule r = rule(plan::RuleKind::Tail, 0, 0.95);
    const plan::SizeResult s =
        plan::sampleSize(binomial(0, 0.3), binomial(0, 0.15), r, 0.8, 1.5, 1000000, 2);
    EXPECT_GE(s.at.value, 0.8);
    EXPECT_LT(s.below.value, 0.8);
    EXPECT_EQ(s.trials2, static_cast<std::int64_t>(std::ceil(1.5 * s.trials1)));
    for (std::size_t i = 0; i < s.visited1.size(); ++i) {
        if (s.visited1[i] < s.trials1 && s.visited1[i] >= s.trials1 - plan::scanWidth(s.trials1)) {
            EXPECT_LT(s.visitedValue[i], 0.8) << "size " << s.visited1[i];
        }
    }
    // The same answer on one thread.
    const plan::SizeResult one =
        plan::sampleSize(binomial(0, 0.3), binomial(0, 0.15), r, 0.8, 1.5, 1000000, 1);
    EXPECT_EQ(one.trials1, s.trials1);
    EXPECT_EQ(one.at.value, s.at.value);
    // Every size the search visited has the value (and at the answer the
    // error) of a sum at that size on its own, bit for bit: the windows'
    // hints carried from size to size change nothing.
    ASSERT_EQ(one.visited1.size(), one.visitedValue.size());
    for (std::size_t i = 0; i < one.visited1.size(); ++i) {
        const std::int64_t n1 = one.visited1[i];
        const plan::Result alone = plan::successProbability(
            binomial(n1, 0.3), binomial(plan::trialsFor(n1, 1.5), 0.15), r);
        EXPECT_EQ(one.visitedValue[i], alone.value) << "size " << n1;
    }
    const plan::Result alone = plan::successProbability(
        binomial(one.trials1, 0.3), binomial(one.trials2, 0.15), r);
    EXPECT_EQ(one.at.value, alone.value);
    EXPECT_EQ(one.at.error, alone.error);
    EXPECT_THROW(plan::sampleSize(binomial(0, 0.1), binomial(0, 0.1), r, 0.8, 1, 1000000, 1),
                 std::domain_error);
    EXPECT_THROW(plan::sampleSize(binomial(0, 0.1001), binomial(0, 0.1), r, 0.8, 1, 1000, 1),
                 std::domain_error);
}

// The node grid (plan/grid.h), the first stage of a tail or ratio rule: at
// outcome pairs over both windows, visited in the walk's order (rows up,
// columns back and forth, so the recurrences run both ways), each value
// lies within its stated error of the full evaluation, and the error is
// small enough to decide all but the outcomes next to the threshold.
TEST(Plan, GridValuesLieWithinTheirErrors) {
    using K = plan::RuleKind;
    const std::vector<Case> cases = {
        {"tail at 1e5", binomial(100000, 0.05), binomial(100000, 0.04), rule(K::Tail, 0, 0.95)},
        {"tail at 1e3, d > 0", binomial(1000, 0.3), binomial(1000, 0.25), rule(K::Tail, 0.02, 0.9)},
        {"tail, lopsided", binomial(300, 0.2), binomial(3000, 0.18), rule(K::Tail, -0.01, 0.8)},
        {"relative at 1e4", binomial(10000, 0.11), binomial(12000, 0.1), rule(K::Relative, 0.02, 0.8)},
        {"relative, d < 0", binomial(500, 0.2), binomial(400, 0.25), rule(K::Relative, -0.3, 0.8)},
        {"rates near 0", binomial(2000, 0.002), binomial(2000, 0.001), rule(K::Tail, 0, 0.9)},
        {"rates near 1", binomial(2000, 0.999), binomial(1500, 0.998), rule(K::Tail, 0, 0.9)},
        // x - d and x / r cross 0 and 1 inside arm 1's bulk: F2 is 0 or 1
        // beyond, with a kink where the arm's shape is 1.
        {"near 0, d > 0", binomial(3000, 0.004), binomial(3000, 0.001), rule(K::Tail, 0.002, 0.8)},
        {"near 1, ratio < 1", binomial(3000, 0.985), binomial(3000, 0.999),
         rule(K::Relative, -0.015, 0.5)},
        {"Beta design", betaBinomial(20000, 50, 950), betaBinomial(20000, 40, 960),
         rule(K::Tail, 0, 0.95)},
        {"predictive", betaBinomial(5000, 101, 1901, 100, 2000),
         betaBinomial(5000, 81, 1921, 80, 2000), rule(K::Tail, -0.002, 0.9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plan::Window w1 = plan::window(c.a1), w2 = plan::window(c.a2);
        auto g = plan::Grid::make(c.r, c.a1, c.a2, w1.lo, w1.hi(), w2.lo, w2.hi());
        ASSERT_TRUE(g != nullptr);
        double worst = 0, largest = 0;
        const std::int64_t s1 = std::max<std::int64_t>(1, (w1.hi() - w1.lo) / 40);
        const std::int64_t s2 = std::max<std::int64_t>(1, (w2.hi() - w2.lo) / 30);
        for (std::int64_t x1 = w1.lo; x1 <= w1.hi(); x1 += s1) {
            const bool down = ((x1 - w1.lo) / s1) % 2 == 1;
            for (std::int64_t k = 0; k <= (w2.hi() - w2.lo) / s2; ++k) {
                const std::int64_t x2 = down ? w2.hi() - k * s2 : w2.lo + k * s2;
                const auto e = g->value(x1, x2);
                const double full = plan::ruleValue(c.r, c.a1, c.a2, x1, x2);
                EXPECT_LE(std::fabs(e.value - full), e.error) << x1 << " " << x2;
                worst = std::max(worst, std::fabs(e.value - full) / e.error);
                largest = std::max(largest, e.error);
            }
        }
        // Small enough to decide every outcome whose margin exceeds some
        // 1e-5 (10 e + 1e-10): the drift bound (at most 1e-7, doubled) is
        // the largest part.
        EXPECT_LT(largest, 1e-6);
        EXPECT_LT(worst, 1.0);
    }
}

// The recurrences' growth bound (a product of the steps' largest factors,
// re-anchoring before it passes e^400): on a Beta design whose rows and
// columns rise one outcome at a time over the whole windows (no jump beyond
// the re-anchoring distance, far fewer steps than the relative error's
// limit), the values keep within their stated errors of the full
// evaluation, where the densities and terms flushed to 0 at an anchor (below
// e^-650) would otherwise have grown into the sums; and the row is anchored
// again several times on the way, which only the growth bound does here.
TEST(Plan, GridGrowthBoundReanchorsLongWalks) {
    const plan::Arm a1 = betaBinomial(20000, 50, 950), a2 = betaBinomial(20000, 40, 960);
    const plan::Rule r = rule(plan::RuleKind::Tail, 0, 0.95);
    const plan::Window w1 = plan::window(a1), w2 = plan::window(a2);
    auto g = plan::Grid::make(r, a1, a2, w1.lo, w1.hi(), w2.lo, w2.hi());
    ASSERT_TRUE(g != nullptr);
    const double slope = static_cast<double>(w2.hi() - w2.lo) / static_cast<double>(w1.hi() - w1.lo);
    int checked = 0;
    for (std::int64_t x1 = w1.lo; x1 <= w1.hi(); ++x1) {
        // Along the diagonal of the windows, where the values lie inside (0, 1).
        const std::int64_t x2 =
            w2.lo + std::llround(slope * static_cast<double>(x1 - w1.lo));
        const auto e = g->value(x1, x2);
        if ((x1 - w1.lo) % 50 != 0) continue;
        const double full = plan::ruleValue(r, a1, a2, x1, x2);
        EXPECT_LE(std::fabs(e.value - full), e.error) << x1 << " " << x2;
        EXPECT_LT(e.error, 1e-6);
        ++checked;
    }
    EXPECT_GT(checked, 40);
    EXPECT_GE(g->rowAnchors(), 3);
}

// The three stages (node grid, coarse entry, full evaluation) give the sums
// of full evaluations bit for bit, on both laws, shifts of both signs, the
// relative scale, lopsided sizes, rates next to 0 and 1 and small sizes:
// on every outcome pair (the full sum) where n is small, on the walk
// elsewhere.  The grid decides all but a few outcomes where it applies, and
// none where it does not (a shape below 1, the band and loss rules).
TEST(Plan, GridStageDecidesAsFullEvaluations) {
    using K = plan::RuleKind;
    auto single = [](plan::Rule r) {
        r.twoStage = false;
        return r;
    };
    struct GridCase {
        Case c;
        bool full;   // also on every outcome pair
        bool grid;   // the grid applies
    };
    const std::vector<GridCase> cases = {
        {{"small n", binomial(5, 0.5), binomial(7, 0.3), rule(K::Tail, 0, 0.8)}, true, true},
        {{"d = 0", binomial(60, 0.5), binomial(50, 0.3), rule(K::Tail, 0, 0.95)}, true, true},
        {{"d < 0, lopsided", binomial(40, 0.3), binomial(400, 0.32), rule(K::Tail, -0.05, 0.9)},
         true, true},
        {{"relative, d < 0", binomial(100, 0.2), binomial(100, 0.25),
          rule(K::Relative, -0.3, 0.8)}, true, true},
        {{"near 0", binomial(300, 0.01), binomial(250, 0.004), rule(K::Tail, 0, 0.9)}, true, true},
        {{"near 1", binomial(300, 0.995), binomial(200, 0.98), rule(K::Tail, 0.005, 0.7)}, true,
         true},
        {{"Beta design", betaBinomial(100, 5, 15), betaBinomial(90, 4, 16), rule(K::Tail, 0, 0.95)},
         true, true},
        {{"d > 0 at 2e4", binomial(20000, 0.5), binomial(20000, 0.49), rule(K::Tail, 0.005, 0.9)},
         false, true},
        {{"lopsided at 1e4", binomial(2000, 0.06), binomial(20000, 0.05), rule(K::Tail, 0, 0.95)},
         false, true},
        {{"relative at 1e4", binomial(10000, 0.11), binomial(12000, 0.1),
          rule(K::Relative, 0.02, 0.8)}, false, true},
        {{"relative, near 0", binomial(50000, 0.002), binomial(40000, 0.0012),
          rule(K::Relative, 0.1, 0.9)}, false, true},
        {{"near 1 at 1e5", binomial(100000, 0.9995), binomial(100000, 0.9992),
          rule(K::Tail, 0, 0.95)}, false, true},
        {{"near 0, d > 0", binomial(3000, 0.004), binomial(3000, 0.001),
          rule(K::Tail, 0.002, 0.8)}, false, true},
        {{"near 1, ratio < 1", binomial(3000, 0.985), binomial(3000, 0.999),
          rule(K::Relative, -0.015, 0.5)}, false, true},
        {{"Beta design at 2e4", betaBinomial(20000, 50, 950), betaBinomial(20000, 40, 960),
          rule(K::Tail, 0, 0.95)}, false, true},
        {{"predictive at 5e3", betaBinomial(5000, 101, 1901, 100, 2000),
          betaBinomial(5000, 81, 1921, 80, 2000), rule(K::Tail, -0.002, 0.9)}, false, true},
        // A shape below 1 (a prior of 0.5 at no successes): the engine alone.
        {{"prior 0.5", binomial(200, 0.02), binomial(200, 0.01),
          withPrior(rule(K::Tail, 0, 0.9), 0.5, 0.5)}, true, false},
        {{"Beta design, small shapes", betaBinomial(60, 0.5, 0.7), betaBinomial(70, 0.8, 0.5),
          rule(K::Tail, 0.05, 0.9)}, true, true},
    };
    for (const GridCase& g : cases) {
        const Case& c = g.c;
        SCOPED_TRACE(c.name);
        const plan::Result walk = plan::successProbability(c.a1, c.a2, c.r);
        const plan::Result one = plan::successProbability(c.a1, c.a2, single(c.r));
        EXPECT_EQ(walk.value, one.value);
        EXPECT_EQ(walk.error, one.error);
        if (g.grid) {
            // The grid's error is at most some 1e-6: the engine takes only
            // outcomes within some 1e-5 of the threshold, a few per sum.
            EXPECT_LE(walk.engineEvaluations, 4 + walk.evaluations / 20);
        } else {
            EXPECT_EQ(walk.engineEvaluations, walk.evaluations);
        }
        if (g.full) {
            const plan::Result two = plan::successProbabilityFull(c.a1, c.a2, c.r);
            const plan::Result ref = plan::successProbabilityFull(c.a1, c.a2, single(c.r));
            EXPECT_EQ(two.value, ref.value);
            EXPECT_EQ(two.error, ref.error);
        }
    }
    // The rules the grid does not take.
    const plan::Arm a = binomial(100, 0.3);
    for (const plan::Rule& r : {rule(K::Loss, 0, 0.95, 0.01), rule(K::Band, 0, 0.6, 0, 0.1)}) {
        EXPECT_TRUE(plan::Grid::make(r, a, a, 10, 50, 10, 50) == nullptr);
    }
}

// The grid's vectorised inner loops (plan/steps.h) against the plain loops,
// one node at a time, bit for bit: every start and end parity (the pairs and
// the last node alone), empty and one-node ranges, nodes outside the range
// left alone; the panel sums on weights of both signs (the Gauss difference)
// and values spread over many binades, so that any change of the order of
// the additions shows in the bits.
TEST(Plan, GridLoopsKeepThePlainLoopsBits) {
    std::mt19937_64 gen(20270103);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto spread = [&] { return std::ldexp(u(gen) + 0.5, -static_cast<int>(gen() % 40)); };
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    const std::size_t n = 47;
    for (std::size_t from = 0; from <= 6; ++from) {
        for (std::size_t to = from; to <= n; to += (to < from + 4 ? 1 : 7)) {
            SCOPED_TRACE(std::to_string(from) + " " + std::to_string(to));
            std::vector<double> g(n), F(n), t(n), q(n);
            for (std::size_t i = 0; i < n; ++i) {
                g[i] = spread();
                F[i] = u(gen);
                t[i] = spread();
                q[i] = 0.2 + 3 * u(gen);
            }
            const double c = 0.3 + u(gen);
            std::vector<double> g1 = g, F1 = F, t1 = t, g2 = g, F2 = F, t2 = t;
            plan::steps::scaleNodes(g1.data(), q.data(), c, from, to);
            for (std::size_t i = from; i < to; ++i) g2[i] *= q[i] * c;
            EXPECT_TRUE(same(g1, g2));
            plan::steps::stepUp(F1.data(), t1.data(), q.data(), c, from, to);
            for (std::size_t i = from; i < to; ++i) {
                F2[i] -= t2[i];
                t2[i] *= q[i] * c;
            }
            EXPECT_TRUE(same(F1, F2));
            EXPECT_TRUE(same(t1, t2));
            plan::steps::stepDown(F1.data(), t1.data(), q.data(), c, from, to);
            for (std::size_t i = from; i < to; ++i) {
                t2[i] *= q[i] * c;
                F2[i] += t2[i];
            }
            EXPECT_TRUE(same(F1, F2));
            EXPECT_TRUE(same(t1, t2));
        }
    }
    const std::size_t P = plan::steps::kPanelPoints;
    ASSERT_EQ(static_cast<int>(P), plan::Grid::kPanelPoints);
    for (int rep = 0; rep < 200; ++rep) {
        double g[P], F[P], wk[P], wd[P];
        for (std::size_t i = 0; i < P; ++i) {
            g[i] = spread();
            F[i] = u(gen);
            wk[i] = spread();
            wd[i] = (gen() % 2 ? 1 : -1) * spread();
        }
        double k0 = 0, k1 = 0, d0 = 0, d1 = 0;
        for (std::size_t i = 0; i + 1 < P; i += 2) {
            const double v0 = g[i] * F[i], v1 = g[i + 1] * F[i + 1];
            k0 += wk[i] * v0;
            d0 += wd[i] * v0;
            k1 += wk[i + 1] * v1;
            d1 += wd[i + 1] * v1;
        }
        const double v = g[P - 1] * F[P - 1];
        k0 += wk[P - 1] * v;
        d0 += wd[P - 1] * v;
        double m0 = 0, m1 = 0;
        for (std::size_t i = 0; i < P; ++i) (i % 2 == 0 ? m0 : m1) += wk[i] * g[i];
        // The sums alone, and with the mass (the row's first value).
        double k, d, kk, dd, m;
        plan::steps::panelSums(g, F, wk, wd, k, d);
        plan::steps::panelSums(g, F, wk, wd, kk, dd, m);
        const double want[5] = {k0 + k1, d0 + d1, k0 + k1, d0 + d1, m0 + m1},
                     got[5] = {k, d, kk, dd, m};
        EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << rep;
    }
}
