// Expected loss, probability of being best and the relative lift, against
// the exact 50-digit references of test_decision_reference.h.

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decision/decision.h"
#include "decision/sums.h"
#include "decision_test_util.h"
#include "test_decision_reference.h"

namespace {

using namespace dectest;

// Posterior shapes from counts under the uniform prior.
Shape counts(long succ, long trials) { return Shape{succ + 1, trials - succ + 1}; }

// The promised accuracy of every decision quantity, in absolute terms.
constexpr double kAccuracy = 1e-12;

}  // namespace

// The references on cases with a known value.
TEST(DecisionReference, KnownValues) {
    EXPECT_NEAR(num(decref::probGreater({1, 1}, {1, 1})), 0.5, 1e-40);
    // X ~ Beta(a, 1) is the maximum of a uniforms: P(X > U) = a / (a + 1).
    for (long a : {2, 5, 17}) {
        EXPECT_NEAR(num(decref::probGreater({a, 1}, {1, 1})), a / (a + 1.0), 1e-30);
    }
    for (Shape x : {Shape{3, 8}, Shape{40, 2}, Shape{400, 11000}}) {
        const Shape y{7, 5};
        EXPECT_NEAR(num(decref::probGreater(x, y) + decref::probGreater(y, x)), 1.0, 1e-30);
    }
    // E[max(U2 - U1, 0)] = 1/6 for two uniforms.
    EXPECT_NEAR(num(decref::expectedLoss({1, 1}, {1, 1})), 1.0 / 6, 1e-30);
    const std::vector<Big> lf = decref::logFactorials(400);
    EXPECT_NEAR(num(decref::probBest3({{1, 1}, {1, 1}, {1, 1}}, 0, lf)), 1.0 / 3, 1e-30);
    // E[max of three uniforms] = 3/4.
    EXPECT_NEAR(num(decref::losses3({{1, 1}, {1, 1}, {1, 1}}, lf)[0]), 0.25, 1e-30);
    EXPECT_NEAR(num(decref::ratioTail({3, 8}, {5, 2}, 1, lf)),
                num(decref::probGreater({3, 8}, {5, 2})), 1e-30);
    EXPECT_NEAR(num(decref::sf({4, 9}, Big(0.3), lf) + decref::cdf({4, 9}, Big(0.3), lf)), 1.0,
                1e-30);
}

// Small, pinned, lopsided and large samples; prior-free posteriors.
const long kLossCases[][4] = {
    {0, 0, 0, 0},         {0, 1, 1, 1},          {3, 10, 6, 20},      {0, 1000, 1000, 1000},
    {1000, 1000, 0, 1000}, {5, 500, 4, 500},      {60, 500, 45, 500},  {412, 11342, 473, 11289},
    {473, 11289, 412, 11342}, {2, 100000, 5, 100000}, {50000, 1000000, 50400, 1000000},
    {1, 3, 2000, 2500}};

TEST(DecisionExpectedLoss, MatchesExactSums) {
    for (const auto& c : kLossCases) {
        const Shape s1 = counts(c[0], c[1]), s2 = counts(c[2], c[3]);
        const double got = dec::expectedLoss(beta(s1), beta(s2));
        const double want = num(decref::expectedLoss(s1, s2));
        EXPECT_NEAR(got, want, kAccuracy) << c[0] << "/" << c[1] << " vs " << c[2] << "/" << c[3];
    }
}

// E[(p2 - p1)^+] - E[(p1 - p2)^+] = m2 - m1: the loss and its mirror.
TEST(DecisionExpectedLoss, MirrorDiffersByTheMeans) {
    for (const auto& c : kLossCases) {
        const Beta b1 = beta(counts(c[0], c[1])), b2 = beta(counts(c[2], c[3]));
        const double diff = dec::expectedLoss(b1, b2) - dec::expectedLoss(b2, b1);
        EXPECT_NEAR(diff, b2.a / (b2.a + b2.b) - b1.a / (b1.a + b1.b), 2 * kAccuracy);
    }
}

// The integral's inner expectation takes the tails of Beta(a + 1, b) from
// those of Beta(a, b) and one density (decision/loss.cpp, Other::step()),
// the lower tail directly where the step exceeds half of it.  Shapes a1,
// b1, a2, b2 (whole, for the exact 50-digit sums), moved by one double step
// so that the integral runs rather than the finite sums (the loss moves by
// about 1e-13 relative to the step, see FiniteSumsMatchExactAndIntegral):
// the 1200/1e4 against 1000/1e4 of bench/experts.R and its mirror (the
// integral over either arm, both tails' recurrences), both arms above 1/2
// (the reflected integral), an arm between 100 and 1000 (the expansion of
// the prepared posterior), and a wide arm with small shapes against a
// narrow one far below its mean (the step beyond half the lower tail, where
// the tail of Beta(a + 1, b) is direct).  Tolerance 2e-12: the promise
// plus the nudge, as there.
TEST(DecisionExpectedLoss, TailsFromTheRecurrenceMatchExactSums) {
    const long cases[][4] = {{1201, 8801, 1001, 9001}, {1001, 9001, 1201, 8801},
                             {8801, 1201, 9001, 1001}, {201, 801, 1901, 8101},
                             {41, 161, 801, 9201},     {801, 9201, 41, 161},
                             {112, 11001, 2001, 98001}};
    for (const auto& c : cases) {
        const Shape s1{c[0], c[1]}, s2{c[2], c[3]};
        const Beta b1 = beta(s1), b2 = beta(s2);
        const Beta n1{std::nextafter(b1.a, 1e300), b1.b};
        const Beta n2{b2.a, std::nextafter(b2.b, 1e300)};
        for (bool flip : {false, true}) {
            const double got = flip ? dec::expectedLoss(n2, n1) : dec::expectedLoss(n1, n2);
            const double want = num(flip ? decref::expectedLoss(s2, s1) : decref::expectedLoss(s1, s2));
            EXPECT_NEAR(got, want, 2 * kAccuracy) << c[0] << "," << c[1] << " vs " << c[2] << ","
                                                  << c[3] << (flip ? " flipped" : "");
        }
    }
}

TEST(DecisionExpectedLoss, RejectsInvalidShapes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Beta bad : {Beta{0, 1}, Beta{1, -1}, Beta{nan, 1}, Beta{1, INFINITY}}) {
        EXPECT_THROW(dec::expectedLoss(bad, Beta{2, 2}), std::domain_error);
        EXPECT_THROW(dec::expectedLoss(Beta{2, 2}, bad), std::domain_error);
    }
}

// Two arms: P(arm 1 best) = P(p1 > p2), and the losses are the two expected
// losses.
TEST(DecisionProbBest, TwoArmsArePairwise) {
    for (const auto& c : kLossCases) {
        const Shape s1 = counts(c[0], c[1]), s2 = counts(c[2], c[3]);
        const dec::ProbBest r = dec::probBest({beta(s1), beta(s2)});
        EXPECT_NEAR(r.probBest[0], num(decref::probGreater(s1, s2)), kAccuracy);
        EXPECT_NEAR(r.probBest[1], num(decref::probGreater(s2, s1)), kAccuracy);
        EXPECT_NEAR(r.expectedLoss[0], num(decref::expectedLoss(s1, s2)), kAccuracy);
        EXPECT_NEAR(r.expectedLoss[1], num(decref::expectedLoss(s2, s1)), kAccuracy);
    }
}

// Equal arms are equally likely to be best, with equal losses; this holds
// for shapes below 1 too (both singular ends).
TEST(DecisionProbBest, EqualArmsShareEvenly) {
    const Beta shapes[] = {{1, 1}, {6, 5}, {413, 10931}, {0.5, 10.5}, {0.5, 0.5}, {30.5, 0.5},
                           {3, 999998}};
    for (const Beta& p : shapes) {
        for (int k = 2; k <= 5; ++k) {
            const dec::ProbBest r = dec::probBest(std::vector<Beta>(k, p));
            for (int i = 0; i < k; ++i) {
                EXPECT_NEAR(r.probBest[i], 1.0 / k, kAccuracy) << p.a << "," << p.b << " K=" << k;
                EXPECT_NEAR(r.expectedLoss[i], r.expectedLoss[0], kAccuracy);
            }
        }
    }
}

// Three arms against the exact double sum, and the column summing to 1.
TEST(DecisionProbBest, ThreeArmsMatchExactSums) {
    const std::vector<Big> lf = decref::logFactorials(2000);
    const long cases[][6] = {{0, 0, 0, 0, 0, 0},    {3, 10, 6, 20, 4, 12},  {0, 5, 5, 5, 2, 5},
                             {20, 100, 30, 100, 25, 100}, {60, 500, 45, 500, 2, 30},
                             {10, 150, 14, 160, 11, 140}, {0, 100, 1, 100, 100, 100}};
    for (const auto& c : cases) {
        const std::vector<Shape> arms = {counts(c[0], c[1]), counts(c[2], c[3]), counts(c[4], c[5])};
        const dec::ProbBest r = dec::probBest({beta(arms[0]), beta(arms[1]), beta(arms[2])});
        const std::vector<Big> loss = decref::losses3(arms, lf);
        double sum = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(r.probBest[k], num(decref::probBest3(arms, k, lf)), kAccuracy)
                << "case " << c[0] << "/" << c[1] << " arm " << k;
            EXPECT_NEAR(r.expectedLoss[k], num(loss[k]), kAccuracy);
            sum += r.probBest[k];
        }
        EXPECT_NEAR(sum, 1.0, 3 * kAccuracy);
    }
}

// Equal arms with a billion trials next to 1/2, where doubles are 1.1e-16
// apart against a width of 1.1e-5: by symmetry each arm is best with
// probability 1/K.  Uncorrected, the rounding of the nodes moved the
// results by up to 5e-13 (measured); corrected, what remains is the Beta
// functions' own error, 3e-14 relative in long double, hence 1e-13.
TEST(DecisionProbBest, EqualHugeArmsNearOneHalf) {
    const Beta shapes[] = {{5e8, 5e8}, {1e9, 1e9}, {7e8, 3e8}, {1e9, 2e9}, {5e7, 5e7}};
    for (const Beta& p : shapes) {
        for (int k : {2, 3, 5}) {
            const dec::ProbBest r = dec::probBest(std::vector<Beta>(k, p));
            for (int i = 0; i < k; ++i) {
                EXPECT_NEAR(r.probBest[i], 1.0 / k, 1e-13) << p.a << "," << p.b << " K=" << k;
                EXPECT_EQ(r.expectedLoss[i], r.expectedLoss[0]);
            }
        }
    }
}

// Narrow arms on both sides of 1/2 (the range is split there, each side in
// its own coordinate), against the exact sum; a third arm far below changes
// nothing, and the column sums to 1.
TEST(DecisionProbBest, NarrowArmsAcrossOneHalf) {
    const Shape s1 = counts(199500, 400000), s2 = counts(200500, 400000);
    const double want = num(decref::probGreater(s1, s2));
    const dec::ProbBest two = dec::probBest({beta(s1), beta(s2)});
    EXPECT_NEAR(two.probBest[0], want, kAccuracy);
    EXPECT_NEAR(two.probBest[1], 1 - want, kAccuracy);
    EXPECT_NEAR(two.expectedLoss[0], num(decref::expectedLoss(s1, s2)), kAccuracy);
    EXPECT_NEAR(two.expectedLoss[1], num(decref::expectedLoss(s2, s1)), kAccuracy);
    const dec::ProbBest three = dec::probBest({beta(s1), beta(s2), Beta{1001, 9001}});
    EXPECT_NEAR(three.probBest[0], want, kAccuracy);
    EXPECT_NEAR(three.probBest[1], 1 - want, kAccuracy);
    EXPECT_NEAR(three.probBest[2], 0.0, kAccuracy);
    EXPECT_NEAR(three.expectedLoss[0], two.expectedLoss[0], kAccuracy);
    EXPECT_NEAR(three.expectedLoss[1], two.expectedLoss[1], kAccuracy);
}

TEST(DecisionProbBest, NeedsTwoArms) {
    EXPECT_THROW(dec::probBest({Beta{2, 3}}), std::invalid_argument);
}

// The relative lift's tail: exact at delta = 0 for any counts, against the
// alternating sum for small counts, and its fixed values.
TEST(DecisionRelative, TailMatchesExactValues) {
    for (const auto& c : kLossCases) {
        const Shape s1 = counts(c[0], c[1]), s2 = counts(c[2], c[3]);
        EXPECT_NEAR(dec::relativeTail(beta(s1), beta(s2), 0), num(decref::probGreater(s1, s2)),
                    kAccuracy);
    }
    const std::vector<Big> lf = decref::logFactorials(200);
    const long small[][4] = {{3, 10, 6, 20}, {0, 5, 5, 5}, {20, 60, 12, 70}, {1, 1, 0, 1},
                             {40, 40, 2, 50}};
    for (const auto& c : small) {
        const Shape s1 = counts(c[0], c[1]), s2 = counts(c[2], c[3]);
        for (double delta : {-0.9, -0.5, -0.1, 0.2, 1.0, 3.0, 40.0}) {
            EXPECT_NEAR(dec::relativeTail(beta(s1), beta(s2), delta),
                        num(decref::ratioTail(s1, s2, Big(1) + Big(delta), lf)), kAccuracy)
                << c[0] << "/" << c[1] << " vs " << c[2] << "/" << c[3] << " delta " << delta;
        }
    }
    EXPECT_EQ(dec::relativeTail(Beta{3, 4}, Beta{5, 6}, -1), 1.0);
    EXPECT_EQ(dec::relativeTail(Beta{3, 4}, Beta{5, 6}, -7), 1.0);
    EXPECT_EQ(dec::relativeTail(Beta{3, 4}, Beta{5, 6}, INFINITY), 0.0);
}

// Each end of the interval has its target tail, by the exact sum.
TEST(DecisionRelative, IntervalEndsHitTheirTargets) {
    const std::vector<Big> lf = decref::logFactorials(200);
    const long small[][4] = {{3, 10, 6, 20}, {0, 5, 5, 5}, {20, 60, 12, 70}, {40, 40, 2, 50}};
    for (const auto& c : small) {
        const Shape s1 = counts(c[0], c[1]), s2 = counts(c[2], c[3]);
        for (double q : {0.5, 0.025, 1e-4}) {
            const double lo = dec::relativeCILow(beta(s1), beta(s2), q);
            const double hi = dec::relativeCIHigh(beta(s1), beta(s2), q);
            EXPECT_LE(lo, hi);
            EXPECT_NEAR(num(decref::ratioTail(s1, s2, Big(1) + Big(lo), lf)), 1 - q, kAccuracy);
            EXPECT_NEAR(num(decref::ratioTail(s1, s2, Big(1) + Big(hi), lf)), q, kAccuracy);
        }
    }
    EXPECT_THROW(dec::relativeCILow(Beta{2, 3}, Beta{3, 4}, 0.6), std::domain_error);
    EXPECT_THROW(dec::relativeCIHigh(Beta{2, 3}, Beta{3, 4}, 0), std::domain_error);
}

// The end is within 1e-12 of its target in tail probability, or as close as
// a double can place it: next to -1 a lift's ulp (1.1e-16) is a large step
// in the ratio 1 + lift, and the target then lies between the tails at the
// end's two neighbours.
void expectEndNear(const Beta& p1, const Beta& p2, double end, double target) {
    const double tail = dec::relativeTail(p1, p2, end);
    if (std::fabs(tail - target) <= kAccuracy) return;
    const double below = dec::relativeTail(p1, p2, std::nextafter(end, -INFINITY));
    const double above = dec::relativeTail(p1, p2, std::nextafter(end, INFINITY));
    EXPECT_TRUE(below >= target - kAccuracy && above <= target + kAccuracy)
        << "end " << end << " tail " << tail << " target " << target << " neighbours " << below
        << ", " << above;
}

// Large counts and shapes below 1: the tail at the ends, by the package's
// own tail (whose accuracy the exact cases above and the R tests establish).
TEST(DecisionRelative, IntervalEndsForLargeCounts) {
    const Beta cases[][2] = {{{474, 10817}, {413, 10931}}, {{3, 1e9}, {5, 1e9}},
                             {{1, 1001}, {1001, 1}}, {{0.5, 20.5}, {0.5, 0.5}}};
    for (const auto& c : cases) {
        for (double q : {0.025, 1e-6}) {
            expectEndNear(c[0], c[1], dec::relativeCILow(c[0], c[1], q), 1 - q);
            expectEndNear(c[0], c[1], dec::relativeCIHigh(c[0], c[1], q), q);
        }
    }
}

// Arms pinned at 0 or 1 with a billion trials, where a double resolves p near
// 1 only to 1.1e-16 against a posterior width of 1e-9.  For arm 1 ~ Beta(n, 1)
// (all successes) and arm 2 ~ Beta(a2, b2), integer b2:
//   P(arm 2 best) = P(p2 > p1) = E[p2^n] = prod over i < b2 of ... in 1 - p
// terms, P(1 - p2 < 1 - p1) = E[(1 - q)^n] for q ~ Beta(b2, a2)
//   = prod over i < b2 of (a2 + i) / (a2 + n + i),
// and the mirror image for arms pinned at 0.  The product is taken in long
// double (four factors, each rounded once).
TEST(DecisionProbBest, PinnedArmsWithHugeCounts) {
    const double n = 1e9;
    for (double b2 : {1.0, 4.0, 30.0}) {
        const double a2 = n - b2 + 1;
        long double want = 1;
        for (int i = 0; i < b2; ++i) want *= (a2 + i) / (a2 + n + static_cast<long double>(i));
        const dec::ProbBest high = dec::probBest({Beta{n, 1}, Beta{a2, b2}});
        EXPECT_NEAR(high.probBest[1], static_cast<double>(want), kAccuracy) << b2;
        EXPECT_NEAR(high.probBest[0], static_cast<double>(1 - want), kAccuracy) << b2;
        const dec::ProbBest low = dec::probBest({Beta{1, n}, Beta{b2, a2}});
        EXPECT_NEAR(low.probBest[0], static_cast<double>(want), kAccuracy) << b2;
        EXPECT_NEAR(low.probBest[1], static_cast<double>(1 - want), kAccuracy) << b2;
        // The loss of choosing either arm is the same in both mirror images.
        EXPECT_NEAR(high.expectedLoss[0], low.expectedLoss[1], kAccuracy);
        EXPECT_NEAR(high.expectedLoss[1], low.expectedLoss[0], kAccuracy);
        EXPECT_NEAR(dec::expectedLoss(Beta{n, 1}, Beta{a2, b2}),
                    dec::expectedLoss(Beta{b2, a2}, Beta{1, n}), kAccuracy);
        // The relative lift's tail at 0 is P(p1 >= p2), near 1 and near 0.
        EXPECT_NEAR(dec::relativeTail(Beta{n, 1}, Beta{a2, b2}, 0), static_cast<double>(1 - want),
                    kAccuracy) << b2;
        EXPECT_NEAR(dec::relativeTail(Beta{1, n}, Beta{b2, a2}, 0), static_cast<double>(want),
                    kAccuracy) << b2;
        for (double q : {0.025, 0.3}) {
            expectEndNear(Beta{n, 1}, Beta{a2, b2},
                          dec::relativeCILow(Beta{n, 1}, Beta{a2, b2}, q), 1 - q);
            expectEndNear(Beta{n, 1}, Beta{a2, b2},
                          dec::relativeCIHigh(Beta{n, 1}, Beta{a2, b2}, q), q);
        }
    }
}

// Whole shapes with few terms and factors take the finite sums of
// decision/sums.h, for expectedLoss() and for probBest() with two arms.  The
// table (shapes a1, b1, a2, b2) spans both orientations (by the first shapes;
// by the second ones, mirrored, where the first are large), pairs within the
// fast engine's sums (1,000 terms and factors) and beyond them (the arm
// behind's P by the loss's sum, the other's as 1 less it), the bound of
// 3000 eps exactly (a1 + 3 a2 + 3 = 3000, arm 2 behind) and one past it
// (the integral), pinned and lopsided arms, equal arms, and a first term
// that underflows (the integral takes over).
const long kSumCases[][4] = {
    {1, 11, 2, 10},          {1, 100001, 2, 100000}, {3, 8, 5, 2},           {121, 881, 101, 901},
    {21, 981, 2, 111},       {500, 40000, 499, 40100}, {499, 40000, 500, 40100},
    {40000, 300, 40500, 320}, {40500, 320, 40000, 300}, {90, 910, 90, 910},  {100, 1, 3, 100000},
    {3, 100000, 100, 1},     {2001, 98001, 112, 11001}, {2097, 97903, 300, 29700},
    {2098, 97903, 300, 29700}, {99000, 500, 98000, 1200}, {98000, 1200, 99000, 500}};

// Against the exact 50-digit sums (1e-12, the promise; the sums' own bound
// is 6.7e-13, decision/sums.h), and against the integral: the same shapes
// moved by one double step (no longer whole) are integrated, and the loss
// moves by about 1e-13 relative to the shape's step, far below 1e-12.  The
// two paths together must then agree to twice the promise.
TEST(DecisionExpectedLoss, FiniteSumsMatchExactAndIntegral) {
    for (const auto& c : kSumCases) {
        const Shape s1{c[0], c[1]}, s2{c[2], c[3]};
        const Beta b1 = beta(s1), b2 = beta(s2);
        const Beta nudged{std::nextafter(b1.a, 1e300), b1.b};
        for (bool flip : {false, true}) {
            const Beta& x = flip ? b2 : b1;
            const Beta& y = flip ? b1 : b2;
            const double got = dec::expectedLoss(x, y);
            const double want = num(flip ? decref::expectedLoss(s2, s1) : decref::expectedLoss(s1, s2));
            EXPECT_NEAR(got, want, kAccuracy) << c[0] << "," << c[1] << " vs " << c[2] << "," << c[3]
                                              << (flip ? " flipped" : "");
            const double integral = flip ? dec::expectedLoss(b2, nudged) : dec::expectedLoss(nudged, b2);
            EXPECT_NEAR(got, integral, 2 * kAccuracy) << c[0] << "," << c[1] << " vs " << c[2] << ","
                                                      << c[3] << (flip ? " flipped" : "");
        }
    }
}

// The loss's two tails share their first term's product (decision/sums.h):
// they must give the bits of separate greaterSum() calls, as must the
// product and the sum split apart against fast::greaterBySum(), in both
// orientations and for both arms ahead, the table's shapes and the prior
// shapes near them (whole, so that the sums run; the product may
// underflow, and NaN must then come out of both).  The product runs by
// blocks of 16 factors (fast/sums.h) and the shared one is split where the
// block holding factor a1 starts: the shifts put a1 at each kind of place in
// its block (121 + 6 = 127 its last factor, so that q1's a1 + 1 fill the
// block; 121 + 7 = 128 and 40000 a block's start, the split's last block
// then empty for p1).
TEST(DecisionExpectedLoss, SharedFirstTermsGiveTheSeparateSumsBits) {
    auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    };
    int compared = 0;
    for (const auto& c : kSumCases) {
        for (int shift : {0, 1, 6, 7}) {
            const Beta b1{static_cast<double>(c[0] + shift), static_cast<double>(c[1])};
            const Beta b2{static_cast<double>(c[2]), static_cast<double>(c[3] + shift)};
            for (bool flip : {false, true}) {
                const Beta& p1 = flip ? b2 : b1;
                const Beta& p2 = flip ? b1 : b2;
                const Beta q1{p1.a + 1, p1.b}, q2{p2.a + 1, p2.b};
                const double split =
                    dec::sumFromFirst(p2, p1, dec::firstTerm(p2, p1, static_cast<int>(p1.a)));
                EXPECT_TRUE(same(split, tarvolen::fast::greaterBySum(p2, p1)));
                for (int o : {1, 2}) {
                    double up2, up1, shared;
                    dec::lossTails(p1, p2, o, up2, up1, &shared);
                    const std::string what = std::to_string(p1.a) + "," + std::to_string(p1.b) +
                                             " vs " + std::to_string(p2.a) + "," +
                                             std::to_string(p2.b) + " orientation " +
                                             std::to_string(o);
                    EXPECT_TRUE(same(up2, dec::greaterSum(q2, p1, o))) << what;
                    EXPECT_TRUE(same(up1, dec::greaterSum(p2, q1, o))) << what;
                    if (o == 1) {
                        EXPECT_TRUE(same(dec::sumFromFirst(p2, p1, shared),
                                         dec::greaterSum(p2, p1, 1))) << what;
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 17 * 4 * 2 * 2);
    // Across the crossover from the product to the gamma ratio
    // (fast::kFirstByGamma factors): a1 just below it, q1's a1 + 1 at it,
    // and both past it.
    const int from = tarvolen::fast::kFirstByGamma;
    for (int a1 : {from - 2, from - 1, from, from + 1}) {
        for (const Beta p2 : {Beta{30, 2000}, Beta{300, 600}}) {
            const Beta p1{static_cast<double>(a1), 9000};
            const Beta q1{p1.a + 1, p1.b}, q2{p2.a + 1, p2.b};
            double up2, up1, shared;
            dec::lossTails(p1, p2, 1, up2, up1, &shared);
            EXPECT_TRUE(same(up2, dec::greaterSum(q2, p1, 1))) << a1;
            EXPECT_TRUE(same(up1, dec::greaterSum(p2, q1, 1))) << a1;
            EXPECT_TRUE(same(dec::sumFromFirst(p2, p1, shared), dec::greaterSum(p2, p1, 1))) << a1;
        }
    }
}

// probBest() of two such arms: each probability by its own sum (the fast
// engine's at delta = 0), the two summing to 1 within the promise; the
// losses exact to 1e-12 and, where the sums apply, those of expectedLoss()
// bit for bit (the same sums in the same order).
TEST(DecisionProbBest, TwoArmsByFiniteSums) {
    for (const auto& c : kSumCases) {
        const Shape s1{c[0], c[1]}, s2{c[2], c[3]};
        const Beta b1 = beta(s1), b2 = beta(s2);
        const dec::ProbBest r = dec::probBest({b1, b2});
        const std::string what = std::to_string(c[0]) + "," + std::to_string(c[1]) + " vs " +
                                 std::to_string(c[2]) + "," + std::to_string(c[3]);
        EXPECT_NEAR(r.probBest[0], num(decref::probGreater(s1, s2)), kAccuracy) << what;
        EXPECT_NEAR(r.probBest[1], num(decref::probGreater(s2, s1)), kAccuracy) << what;
        EXPECT_NEAR(r.probBest[0] + r.probBest[1], 1.0, kAccuracy) << what;
        EXPECT_NEAR(r.expectedLoss[0], num(decref::expectedLoss(s1, s2)), kAccuracy) << what;
        EXPECT_NEAR(r.expectedLoss[1], num(decref::expectedLoss(s2, s1)), kAccuracy) << what;
        // (Where the sums apply: else the shared pass integrates.)
        const bool firstAhead = b1.a / (b1.a + b1.b) >= b2.a / (b2.a + b2.b);
        if (!std::isnan(firstAhead ? dec::lossBySum(b1, b2) : dec::lossBySum(b2, b1))) {
            EXPECT_EQ(r.expectedLoss[0], dec::expectedLoss(b1, b2)) << what;
            EXPECT_EQ(r.expectedLoss[1], dec::expectedLoss(b2, b1)) << what;
        }
    }
}

// Shapes past the fast engine's range (a prior of 1e12 failures): the sums
// still run, P by the arm behind's sum and 1 less it.  References: the same
// arms with the first shape moved by one double step, which take the shared
// pass (1e-12 each, hence twice that between them).
TEST(DecisionProbBest, TwoArmsBySumsPastTheEnginesShapes) {
    const Beta ahead{3, 1e12}, behind{1, 1e12};
    for (bool flip : {false, true}) {
        const std::vector<Beta> arms = flip ? std::vector<Beta>{behind, ahead}
                                            : std::vector<Beta>{ahead, behind};
        std::vector<Beta> nudged = arms;
        nudged[0].a = std::nextafter(nudged[0].a, 1e300);
        const dec::ProbBest r = dec::probBest(arms), ref = dec::probBest(nudged);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(r.probBest[k], ref.probBest[k], 2 * kAccuracy) << flip << " " << k;
            EXPECT_NEAR(r.expectedLoss[k], ref.expectedLoss[k], 2 * kAccuracy) << flip << " " << k;
        }
        EXPECT_EQ(r.probBest[0] + r.probBest[1], 1.0);
    }
}

// The sums share nothing between calls: the table's losses and two-arm
// results computed on four threads at once, each thread the whole table,
// carry the bits of one serial pass.
TEST(DecisionExpectedLoss, FiniteSumsIndependentOfThreads) {
    auto pass = [] {
        std::vector<double> out;
        for (const auto& c : kSumCases) {
            const Beta b1 = beta(Shape{c[0], c[1]}), b2 = beta(Shape{c[2], c[3]});
            out.push_back(dec::expectedLoss(b1, b2));
            out.push_back(dec::expectedLoss(b2, b1));
            const dec::ProbBest r = dec::probBest({b1, b2});
            out.insert(out.end(), r.probBest.begin(), r.probBest.end());
            out.insert(out.end(), r.expectedLoss.begin(), r.expectedLoss.end());
        }
        return out;
    };
    const std::vector<double> serial = pass();
    std::vector<std::vector<double>> got(4);
    std::vector<std::thread> workers;
    for (auto& g : got) workers.emplace_back([&g, &pass] { g = pass(); });
    for (auto& w : workers) w.join();
    for (const auto& g : got) {
        ASSERT_EQ(g.size(), serial.size());
        for (std::size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(std::memcmp(&g[i], &serial[i], sizeof(double)), 0) << i;
        }
    }
}

// The sums' stated bound.  By the product a factor adding up shapes that
// are not whole is rounded up to 2.5 eps (fast/sums.h), so 341 factors over
// b shapes of 98000.5 and 11000.5 with 801 terms (3,253 eps) are past the
// 3000 eps of a sum, where the same counts over whole shapes (2,743) are
// within it.  By the gamma ratio (from fast::kFirstByGamma factors on) the
// first term's head's bound does not depend on the shapes being whole:
// 2,001 factors with 113 terms take the sum either way (383 eps).  And a loss
// whose bound times m2 P2 + m1 P1 passes 1e-12 (means and tails near 1:
// 2,454 eps by the product) is left to the integral, while the same tails
// past the crossover (184 eps by the gamma ratio) are not.
TEST(DecisionExpectedLoss, SumBoundCountsWhatItRounds) {
    EXPECT_EQ(dec::lossSumOrientation(Beta{340, 98000}, Beta{800, 11000}), 1);
    EXPECT_EQ(dec::lossSumOrientation(Beta{340, 98000.5}, Beta{800, 11000.5}), 0);
    EXPECT_DOUBLE_EQ(dec::lossSumBound(Beta{340, 98000}, Beta{800, 11000}, 1), 340 + 3 * 801);
    EXPECT_EQ(dec::lossSumOrientation(Beta{2001, 98000}, Beta{112, 11000}), 1);
    const Beta ahead{351, 1}, behind{700, 1};  // a bound of 2,454 eps in orientation 1
    EXPECT_TRUE(std::isnan(dec::lossFromTails(ahead, behind, 1.0, 1.0, 1)));
    EXPECT_FALSE(std::isnan(dec::lossFromTails(ahead, behind, 0.3, 0.3, 1)));
    if (!tarvolen::fast::kGammaFirst) return;  // long double is double: the product only
    EXPECT_EQ(dec::lossSumOrientation(Beta{2001, 98000.5}, Beta{112, 11000.5}), 1);
    EXPECT_DOUBLE_EQ(dec::lossSumBound(Beta{2001, 98000.5}, Beta{112, 11000.5}, 1),
                     26 + 2000 / 128.0 + 2.5 + 3 * 113);  // a head of 2,000, one factor more
    const Beta far{2900, 1}, near{30, 1};  // 26 + 2896 / 128 + 19 + 19 + 4 + 93 = 184 eps
    EXPECT_DOUBLE_EQ(dec::lossSumBound(far, near, 1), 26 + 2896 / 128.0 + 38 + 4 + 3 * 31);
    EXPECT_FALSE(std::isnan(dec::lossFromTails(far, near, 1.0, 1.0, 1)));
}

