// probBest() and the decision quantities over the supported range: spikes
// of small prior shapes, arms pinned next to 0 or 1 by a billion trials,
// thousands of arms, interrupts.  References are exact (test_decision_
// best_reference.h, test_decision_reference.h), closed forms, or the
// symmetry P(X > Y) = 1/2 for laws symmetric about 1/2.

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decision/decision.h"
#include "decision/eval.h"
#include "decision_test_util.h"
#include "fast/engine.h"
#include "quad/shortfall.h"
#include "test_decision_best_reference.h"
#include "test_decision_reference.h"
#include "util/interrupt.h"

namespace {

using namespace dectest;
using bestref::Big;
namespace quad = tarvolen::quad;

// The promised accuracy of every decision quantity, in absolute terms.
constexpr double kAccuracy = 1e-12;

long double sumOf(const std::vector<double>& v) {
    long double s = 0;
    for (double x : v) s += x;
    return s;
}

double meanOf(const Beta& p) { return p.a / (p.a + p.b); }

// The gap between x and the next double above it.
double ulpAbove(double x) { return std::nextafter(x, 2.0) - x; }

// What moving x by one double step moves: the mass, and the log density.
double massPerStep(const Beta& p, double x) { return dec::betaPdf(p, x) * ulpAbove(x); }
double logDensityPerStep(const Beta& p, double x) {
    return std::fabs((p.a - 1) / x - (p.b - 1) / (1 - x)) * ulpAbove(x);
}

// What every probBest() result must satisfy: probabilities in [0, 1]
// summing to 1 within 1e-12 (in long double, so that the test's own sum
// does not round), losses >= 0, each E[max] less the arm's mean (to the
// rounding of the sum).
void expectSound(const std::vector<Beta>& arms, const dec::ProbBest& r, const char* what) {
    ASSERT_EQ(r.probBest.size(), arms.size()) << what;
    for (std::size_t k = 0; k < arms.size(); ++k) {
        EXPECT_GE(r.probBest[k], 0.0) << what << " arm " << k;
        EXPECT_LE(r.probBest[k], 1.0) << what << " arm " << k;
        EXPECT_GE(r.expectedLoss[k], 0.0) << what << " arm " << k;
    }
    EXPECT_NEAR(static_cast<double>(sumOf(r.probBest) - 1), 0.0, kAccuracy) << what;
    // Loss_k + mean_k = E[max] for every arm whose loss is not clamped at 0.
    std::size_t top = 0;
    for (std::size_t k = 1; k < arms.size(); ++k) {
        if (meanOf(arms[k]) > meanOf(arms[top])) top = k;
    }
    const double eMax = r.expectedLoss[top] + meanOf(arms[top]);
    for (std::size_t k = 0; k < arms.size(); ++k) {
        EXPECT_NEAR(r.expectedLoss[k] + meanOf(arms[k]), eMax, 4e-16) << what << " arm " << k;
    }
}

}  // namespace

// The references themselves on cases with a known value.
TEST(DecisionBestReference, KnownValues) {
    // X ~ Beta(a, 1) against a uniform: P(X > U) = a / (a + 1).
    EXPECT_NEAR(static_cast<double>(bestref::probGreaterInteger(3, 1, 1, 1)), 0.75, 1e-30);
    // Two uniforms: E[(X - Y)^+] = 1/6.
    EXPECT_NEAR(static_cast<double>(bestref::lossInteger(1, 1, 1, 1)), 1.0 / 6, 1e-30);
    // The moment route against the integer sums of test_decision_reference.h.
    for (auto c : {std::vector<long>{6, 16, 40, 2}, {3, 8, 7, 5}, {1, 1, 400, 11000}}) {
        const Big byMoments = bestref::probGreaterInteger(c[0], c[1], Big(c[2]), Big(c[3]));
        const Big bySums = decref::probGreater({c[0], c[1]}, {c[2], c[3]});
        EXPECT_NEAR(static_cast<double>(byMoments - bySums), 0.0, 1e-30);
        const Big loss = bestref::lossInteger(c[0], c[1], Big(c[2]), Big(c[3]));
        EXPECT_NEAR(static_cast<double>(loss - decref::expectedLoss({c[2], c[3]}, {c[0], c[1]})),
                    0.0, 1e-30);
    }
    // The pinned series: Y ~ Beta(1, B) against a uniform, P(U < Y) = E[Y].
    EXPECT_NEAR(static_cast<double>(bestref::probBelowPinned(1, 1, 1, Big(1e9))), 1 / (1 + 1e9),
                1e-25);
}

// An arm of few trials next to one of 10^8 or 10^9 (the cases that lost
// the narrow arm between the initial nodes): exact references.
TEST(DecisionProbBest, SmallArmNextToHugeArm) {
    struct Case {
        long a, b;      // the small arm, integer shapes
        double A, B;    // the huge arm
    };
    const Case cases[] = {{1, 1, 1e8 + 1, 1e8 + 1},   {6, 16, 5e8 + 1, 5e8 + 1},
                          {1, 1, 2, 1e9 + 1},         {1, 1, 1e9 + 1, 1},
                          {3, 40, 0.5, 2e9},          {40, 3, 2e9, 0.001},
                          {2, 2, 1e9 + 0.5, 1e9 + 38}, {1, 21, 20, 1e9 + 180}};
    for (const Case& c : cases) {
        const std::vector<Beta> arms{Beta{double(c.a), double(c.b)}, Beta{c.A, c.B}};
        quad::takeShortfall();
        const dec::ProbBest r = dec::probBest(arms);
        EXPECT_EQ(quad::takeShortfall(), 0.0) << c.a << "," << c.b << " vs " << c.A << "," << c.B;
        expectSound(arms, r, "small vs huge");
        const double p = static_cast<double>(bestref::probGreaterInteger(c.a, c.b, Big(c.A), Big(c.B)));
        const double loss2 = static_cast<double>(bestref::lossInteger(c.a, c.b, Big(c.A), Big(c.B)));
        EXPECT_NEAR(r.probBest[0], p, kAccuracy) << c.a << "," << c.b << " vs " << c.A << "," << c.B;
        EXPECT_NEAR(r.probBest[1], 1 - p, kAccuracy) << c.a << "," << c.b << " vs " << c.A;
        // E[max] - m2 = E[(X - Y)^+].
        EXPECT_NEAR(r.expectedLoss[1], loss2, kAccuracy) << c.a << "," << c.b << " vs " << c.A;
    }
    // The case of the report: a uniform next to Beta(1e8 + 1, 1e8 + 1),
    // P = 1/2 each and E[max] = 5/8 + 1 / (8 (2a + 1)).
    const dec::ProbBest r = dec::probBest({Beta{1, 1}, Beta{1e8 + 1, 1e8 + 1}});
    EXPECT_NEAR(r.probBest[0], 0.5, kAccuracy);
    EXPECT_NEAR(r.expectedLoss[0], 0.125 + 1 / (8 * (2 * (1e8 + 1) + 1)), kAccuracy);
    EXPECT_NEAR(r.expectedLoss[1], 0.125 + 1 / (8 * (2 * (1e8 + 1) + 1)), kAccuracy);
}

// Spikes of shapes below 1 (mass at t = 1e-1000 under 0.001) next to arms
// pinned near 0 or 1, against the series of bestref::probBelowPinned.
TEST(DecisionProbBest, SpikesNextToPinnedArms) {
    struct Case {
        double a, b;  // X, any shapes
        double A, B;  // Y pinned next to 0 (B >= 1e8)
        bool mirror;  // the arms as given are the mirrors 1 - X, 1 - Y
    };
    const Case cases[] = {{0.5, 0.5, 0.5, 1e9 + 0.5, false},   {0.5, 0.5, 0.5, 1e9 + 0.5, true},
                          {0.1, 1.1, 0.1, 1e9 + 0.1, true},    {0.001, 0.001, 0.001, 1e9 + 0.001, false},
                          {0.01, 0.01, 0.01, 1e8 + 0.01, true}, {0.5, 1.5, 1.5, 1e9, false},
                          {0.001, 1.001, 1.001, 2e9, false},    {1e6, 1e6, 1e6, 2e9, false},
                          {0.5, 0.5, 0.5, 2147483647.5, true}};
    for (const Case& c : cases) {
        const double below = static_cast<double>(bestref::probBelowPinned(c.a, c.b, c.A, c.B));
        std::vector<Beta> arms{Beta{c.a, c.b}, Beta{c.A, c.B}};
        if (c.mirror) arms = {Beta{c.b, c.a}, Beta{c.B, c.A}};
        quad::takeShortfall();
        const dec::ProbBest r = dec::probBest(arms);
        EXPECT_EQ(quad::takeShortfall(), 0.0) << c.a << "," << c.b << " vs " << c.A << "," << c.B;
        expectSound(arms, r, "spike vs pinned");
        // P(X < Y) is arm Y best; mirrored, arm X best.
        EXPECT_NEAR(r.probBest[c.mirror ? 0 : 1], below, kAccuracy)
            << c.a << "," << c.b << " vs " << c.A << "," << c.B << (c.mirror ? " mirrored" : "");
    }
}

// Laws symmetric about 1/2 (U-shaped, spiky, or 10^8 trials balanced):
// P(X > Y) = 1/2 exactly, whatever the spikes; K identical arms 1/K each.
TEST(DecisionProbBest, SymmetricArms) {
    const Beta sym[] = {{0.001, 0.001}, {0.01, 0.01}, {0.1, 0.1}, {0.5, 0.5},
                        {1, 1},         {5e7 + 0.01, 5e7 + 0.01}, {1e9 + 0.5, 1e9 + 0.5}};
    for (const Beta& x : sym) {
        for (const Beta& y : sym) {
            quad::takeShortfall();
            const dec::ProbBest r = dec::probBest({x, y});
            EXPECT_EQ(quad::takeShortfall(), 0.0) << x.a << " vs " << y.a;
            expectSound({x, y}, r, "symmetric");
            EXPECT_NEAR(r.probBest[0], 0.5, kAccuracy) << x.a << " vs " << y.a;
        }
    }
    for (const Beta& x : sym) {
        const dec::ProbBest r = dec::probBest({x, x, x});
        for (double p : r.probBest) EXPECT_NEAR(p, 1.0 / 3, kAccuracy) << x.a;
    }
}

// Thousands of identical arms: the product of 2000 distribution functions
// near 1/2 underflows where it matters unless taken in logs.  For Beta(a,
// 1) the maximum of K is Beta(K a, 1): E[max] = K a / (K a + 1).
TEST(DecisionProbBest, ThousandsOfArms) {
    for (double n : {1e8, 1e9}) {
        for (std::size_t k : {2u, 1865u, 2000u, 10000u}) {
            const double a = n + 1;
            const std::vector<Beta> arms(k, Beta{a, 1});
            quad::takeShortfall();
            const dec::ProbBest r = dec::probBest(arms);
            EXPECT_EQ(quad::takeShortfall(), 0.0) << n << " x " << k;
            expectSound(arms, r, "identical");
            const double kd = static_cast<double>(k);
            EXPECT_NEAR(r.probBest[0], 1 / kd, kAccuracy) << n << " x " << k;
            EXPECT_NEAR(r.probBest[k - 1], 1 / kd, kAccuracy) << n << " x " << k;
            // E[max] - a / (a + 1) = 1 / (a + 1) - 1 / (K a + 1).
            EXPECT_NEAR(r.expectedLoss[0], 1 / (a + 1) - 1 / (kd * a + 1), kAccuracy) << n << " x " << k;
            const std::vector<Beta> balanced(k, Beta{n / 2 + 1, n / 2 + 1});
            const dec::ProbBest rb = dec::probBest(balanced);
            expectSound(balanced, rb, "balanced");
            EXPECT_NEAR(rb.probBest[k / 2], 1 / kd, kAccuracy) << n << " x " << k;
        }
    }
    // Distinct arms next to one another: a sound result (the exact value is
    // out of reach), each arm's probability between 0 and 1.
    std::mt19937 gen(11);
    std::binomial_distribution<long> draw(1000000, 0.1);
    std::vector<Beta> arms;
    for (int i = 0; i < 300; ++i) {
        const double s = static_cast<double>(draw(gen));
        arms.push_back(Beta{s + 1, 1e6 - s + 1});
    }
    quad::takeShortfall();
    expectSound(arms, dec::probBest(arms), "300 distinct");
    EXPECT_EQ(quad::takeShortfall(), 0.0);
}

// Three integer arms against the exact sums of test_decision_reference.h
// (all shapes of a case together below 800).  The second row: arms too wide
// for breakpoints of their own (a deviation above 1/32 of the side: only the
// adaptive splits resolve them), next to narrower and wider ones and to
// each other.
TEST(DecisionProbBest, ThreeArmsExact) {
    const std::vector<Big> lf = decref::logFactorials(800);
    const std::vector<std::vector<decref::Shape>> cases = {
        {{1, 1}, {1, 1}, {1, 1}},     {{3, 8}, {40, 2}, {7, 5}},    {{1, 200}, {1, 1}, {200, 1}},
        {{1, 1}, {2, 199}, {100, 100}}, {{12, 90}, {9, 95}, {10, 93}},
        {{30, 300}, {3, 30}, {5, 8}},       {{60, 140}, {50, 150}, {2, 3}},
        {{100, 300}, {20, 60}, {1, 1}},     {{150, 150}, {110, 190}, {4, 4}},
        {{20, 180}, {15, 185}, {18, 182}},  {{12, 300}, {2, 40}, {300, 12}},
        {{60, 240}, {55, 245}, {1, 20}}};
    for (const auto& c : cases) {
        std::vector<Beta> arms;
        for (const auto& s : c) arms.push_back(beta(s));
        const dec::ProbBest r = dec::probBest(arms);
        expectSound(arms, r, "three");
        const std::vector<Big> loss = decref::losses3(c, lf);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(r.probBest[k], num(decref::probBest3(c, k, lf)), kAccuracy)
                << c[0].a << "/" << c[0].b << " arm " << k;
            EXPECT_NEAR(r.expectedLoss[k], num(loss[k]), kAccuracy)
                << c[0].a << "/" << c[0].b << " arm " << k;
        }
    }
}

// Over priors, count patterns and sizes: every pair and some triples are
// sound, and for two arms the loss from the shared pass (E[max] less a
// mean) equals expectedLoss(), a different integral (over one density with
// the inner expectation in closed form), within 2e-12 (the two errors
// add).  For shapes of at least 1, probBest[0] equals the fast engine's
// P(p1 - p2 >= 0) within 1e-12.
TEST(DecisionProbBest, GridOfPriorsAndCounts) {
    const std::pair<double, double> priors[] = {{0.001, 0.001}, {0.01, 0.01}, {0.1, 0.1},
                                                {0.5, 0.5},     {1, 1},       {20, 180},
                                                {1e6, 1e6}};
    for (const auto& pr : priors) {
        std::vector<Beta> arms{Beta{pr.first, pr.second}};  // 0/0
        for (double n : {1.0, 1000.0, 1e9, 2147483647.0}) {
            for (double s : {0.0, n, 1.0, std::floor(n / 2), std::floor(n / 100)}) {
                arms.push_back(Beta{pr.first + s, pr.second + (n - s)});
            }
        }
        for (const Beta& x : arms) {
            for (const Beta& y : arms) {
                quad::takeShortfall();
                const dec::ProbBest r = dec::probBest({x, y});
                EXPECT_EQ(quad::takeShortfall(), 0.0)
                    << "(" << x.a << "," << x.b << ") (" << y.a << "," << y.b << ")";
                expectSound({x, y}, r, "grid pair");
                EXPECT_NEAR(r.expectedLoss[0], dec::expectedLoss(x, y), 2 * kAccuracy)
                    << "(" << x.a << "," << x.b << ") (" << y.a << "," << y.b << ")";
                if (std::fmin(std::fmin(x.a, x.b), std::fmin(y.a, y.b)) >= 1) {
                    EXPECT_NEAR(r.probBest[0], tarvolen::fast::tail(x, y, 0), kAccuracy)
                        << "(" << x.a << "," << x.b << ") (" << y.a << "," << y.b << ")";
                }
            }
        }
        for (std::size_t i = 0; i + 2 < arms.size(); i += 3) {
            const std::vector<Beta> three{arms[i], arms[i + 1], arms[arms.size() - 1 - i]};
            expectSound(three, dec::probBest(three), "grid triple");
        }
    }
}

// A stop asked for while 10^5 arms are integrated arrives within a node's
// work (measured: 0.02-0.03 s); the bound here is generous.
TEST(DecisionProbBest, InterruptStopsManyArms) {
    std::mt19937 gen(7);
    std::binomial_distribution<long> draw(1000000, 0.1);
    std::vector<Beta> arms;
    for (int i = 0; i < 100000; ++i) {
        const double s = static_cast<double>(draw(gen));
        arms.push_back(Beta{s + 1 + i * 1e-9, 1e6 - s + 1});  // all distinct
    }
    std::atomic<bool> asked(false);
    std::chrono::steady_clock::time_point askedAt;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        askedAt = std::chrono::steady_clock::now();
        asked.store(true);
        tarvolen::requestInterrupt();
    });
    EXPECT_THROW(dec::probBest(arms), tarvolen::Interrupted);
    const auto thrownAt = std::chrono::steady_clock::now();
    stopper.join();
    ASSERT_TRUE(asked.load());
    EXPECT_LT(std::chrono::duration<double>(thrownAt - askedAt).count(), 2.0);
    tarvolen::clearInterrupt();
}

// expectedLoss() where its windows came from quantiles that Boost's
// inverse could not give (a shape of 0.001): the loss equals the shared
// pass's, and with the mirror it differs by the means.
TEST(DecisionExpectedLoss, TinyShapes) {
    const Beta cases[][2] = {{{9.001, 1.001}, {0.001, 1.001}},
                             {{0.001, 0.001}, {0.001, 5.001}},
                             {{1.001, 999.001}, {1e9, 0.001}},
                             {{0.001, 1e9}, {0.001, 0.001}}};
    for (const auto& c : cases) {
        quad::takeShortfall();
        const double loss = dec::expectedLoss(c[0], c[1]);
        const double mirror = dec::expectedLoss(c[1], c[0]);
        EXPECT_EQ(quad::takeShortfall(), 0.0) << c[0].a << "," << c[0].b;
        EXPECT_NEAR(loss - mirror, meanOf(c[1]) - meanOf(c[0]), 2 * kAccuracy) << c[0].a;
        EXPECT_NEAR(loss, dec::probBest({c[0], c[1]}).expectedLoss[0], 2 * kAccuracy) << c[0].a;
    }
}

// Quantiles where Boost's inverse gives up or stops at the smallest normal
// double: the distribution function at the result is the level (relative,
// where it is representable), or the result is 0 below DBL_MIN.
TEST(DecisionQuantile, TinyShapesAndLevels) {
    const Beta laws[] = {{0.001, 1.001}, {0.001, 0.001}, {0.001, 1e9}, {6, 16}, {1e9, 0.001}};
    for (const Beta& p : laws) {
        for (double q : {1e-300, 1e-18, 1e-3, 0.5}) {
            const double x = dec::quantile(p, q);
            ASSERT_TRUE(x >= 0 && x <= 1) << p.a << "," << p.b << " q " << q;
            if (x > 1e-300 && x < 0.5) {
                EXPECT_NEAR(dec::betaCdf(p, x) / q, 1.0, 1e-9) << p.a << "," << p.b << " q " << q;
            }
            const double u = dec::upperQuantile(p, q);
            ASSERT_TRUE(u >= 0 && u <= 1) << p.a << "," << p.b << " q " << q;
        }
    }
    // Half of Beta(0.001, 1e9) lies below 1e-300: its 1e-18 quantile is 0.
    EXPECT_EQ(dec::quantile(Beta{0.001, 1e9}, 1e-18), 0.0);
    // Tails near 1 to the rounding of 1 (Boost's upper tail of the arcsine
    // law gave exactly 1 at 1e-21): P(X > x) = 1 - (2 / pi) asin(sqrt(x)).
    const double pi = std::acos(-1.0);
    for (double x : {1e-21, 1e-16, 1e-10}) {
        EXPECT_NEAR(dec::betaSf(Beta{0.5, 0.5}, x), 1 - 2 / pi * std::asin(std::sqrt(x)), 2e-16) << x;
        // At 1 - x as a double (1 - it is exact), the mirror.
        const double t = 1 - x, s = 1 - t;
        EXPECT_NEAR(dec::betaCdf(Beta{0.5, 0.5}, t), 1 - 2 / pi * std::asin(std::sqrt(s)), 2e-16) << x;
    }
}

// Intervals at the ends of the range: a posterior of width 1e-9 next to 1
// (the hpd search had no bracket), levels next to 0 and 1, and a clear
// domain_error outside (0, 1).  The mass outside an interval is held to
// 1e-12 plus what one double step of an end moves (density times ulp).
TEST(DecisionIntervals, EndsOfTheRange) {
    const Beta laws[] = {{2137962091, 39}, {39, 2137962091}, {6, 16}, {1e9 + 1, 1e9 + 1},
                         {1.5, 2e9},       {2e9, 1.5}};
    for (const Beta& p : laws) {
        for (double alpha : {0.05, 1e-6, 0.5}) {
            for (bool hpd : {false, true}) {
                const Bounds b = hpd ? dec::hpdCI(p, alpha) : dec::centralCI(p, alpha);
                ASSERT_LE(b.lower, b.upper) << p.a << "," << p.b;
                const double outside = dec::betaCdf(p, b.lower) + dec::betaSf(p, b.upper);
                const double slack = massPerStep(p, b.lower) + massPerStep(p, b.upper);
                EXPECT_NEAR(outside, alpha, kAccuracy + slack)
                    << p.a << "," << p.b << " alpha " << alpha << (hpd ? " hpd" : " central");
                if (hpd) {
                    // Equal log densities at the ends, to what a step moves.
                    const double la = std::log(dec::betaPdf(p, b.lower));
                    const double lb = std::log(dec::betaPdf(p, b.upper));
                    const double step = logDensityPerStep(p, b.lower) + logDensityPerStep(p, b.upper);
                    EXPECT_NEAR(la, lb, 1e-9 + 4 * step) << p.a << "," << p.b << " alpha " << alpha;
                }
            }
        }
    }
    const Beta p{6, 16};
    for (double alpha : {1e-300, std::nextafter(1.0, 0.0)}) {
        const Bounds c = dec::centralCI(p, alpha);
        EXPECT_LE(c.lower, c.upper);
        const Bounds h = dec::hpdCI(p, alpha);
        EXPECT_LE(h.lower, h.upper);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double alpha : {0.0, 1.0, -1e-300, 1 + 1e-15, nan}) {
        EXPECT_THROW(dec::centralCI(p, alpha), std::domain_error) << alpha;
        EXPECT_THROW(dec::hpdCI(p, alpha), std::domain_error) << alpha;
    }
}

// Central and highest-density intervals over priors, count patterns and
// levels next to 0 and 1: ordered, the mass outside alphaLevel to 1e-12
// plus four double steps of the ends (the search cannot place an end
// closer), and nothing noted.  Where the exact end is not a double (a
// spike's quantile below 1e-300, or 1 - 1e-20 next to 1), the end is 0 or
// 1 and the mass is not checked.
TEST(DecisionIntervals, GridOfPriorsCountsAndLevels) {
    const std::pair<double, double> priors[] = {{0.001, 0.001}, {0.01, 0.01}, {0.1, 0.1},
                                                {0.5, 0.5},     {1, 1},       {20, 180},
                                                {1e6, 1e6}};
    for (const auto& pr : priors) {
        for (double n : {0.0, 1.0, 1000.0, 1e6, 1e9, 2147483647.0}) {
            for (double s : {0.0, n, 1.0, std::floor(n / 2), std::floor(n / 100)}) {
                if (s > n) continue;
                const Beta p{pr.first + s, pr.second + (n - s)};
                for (double alpha : {1e-300, 1e-10, 0.05, 0.5, 1 - 1e-12}) {
                    for (bool hpd : {false, true}) {
                        if (hpd && p.a < 1 && p.b < 1) continue;  // U-shaped: no interval
                        quad::takeShortfall();
                        const Bounds b = hpd ? dec::hpdCI(p, alpha) : dec::centralCI(p, alpha);
                        EXPECT_EQ(quad::takeShortfall(), 0.0) << p.a << "," << p.b << " " << alpha;
                        ASSERT_LE(b.lower, b.upper) << p.a << "," << p.b << " " << alpha;
                        const double tail = hpd ? alpha : alpha / 2;
                        const bool lowerRounds = b.lower == 0 && dec::quantile(p, tail) < 1e-300;
                        const bool upperRounds =
                            b.upper == 1 && dec::quantile(Beta{p.b, p.a}, tail) < 1.1e-16;
                        if (lowerRounds || upperRounds) continue;
                        const double outside = dec::betaCdf(p, b.lower) + dec::betaSf(p, b.upper);
                        double slack = 0;
                        for (double x : {b.lower, b.upper}) {
                            if (x > 0 && x < 1) {
                                slack += std::exp((p.a - 1) * std::log(x) + (p.b - 1) * std::log1p(-x) -
                                                  dec::logBeta(p)) *
                                         ulpAbove(x);
                            }
                        }
                        EXPECT_NEAR(outside, alpha, kAccuracy + 4 * slack)
                            << p.a << "," << p.b << " alpha " << alpha << (hpd ? " hpd" : " central");
                    }
                }
            }
        }
    }
}
