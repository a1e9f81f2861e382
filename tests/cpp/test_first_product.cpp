// The finite sums' first-term product by blocks (fast/sums.h): the product
// and the whole sum against 50-digit references within their stated
// bounds, and the split at a block start giving the unsplit product's bits.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "decision/sums.h"
#include "fast/sums.h"
#include "fast_reference.h"

namespace {

using tarvolen::fast::Beta;
using tarvolen::fast::firstBlockStart;
using tarvolen::fast::firstFactors;
using tarvolen::fast::greaterBySum;
using R = ref50::R;

constexpr double kEps = std::numeric_limits<double>::epsilon();

bool sameBits(double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
}

std::string shapes(const Beta& x, const Beta& y) {
    return std::to_string(x.a) + "," + std::to_string(x.b) + " vs " + std::to_string(y.a) + "," +
           std::to_string(y.b);
}

// prod_{j < n} (y.b + j) / (x.b + y.b + j) at 50 digits, of the doubles given.
R exactProduct(const Beta& x, const Beta& y, int n) {
    R t = 1;
    for (int j = 0; j < n; ++j) t *= (R(y.b) + j) / (R(x.b) + R(y.b) + j);
    return t;
}

// The product alone: off by at most 1 eps a factor where the second shapes
// are whole (two roundings of eps / 2 a factor, the sums exact) and 2.5 eps
// a factor otherwise (the sums y.b + j and (x.b + y.b) + j rounded too):
// the bounds fast/sums.h states, taken as the tolerance, from 1 to 3,000
// factors (block edges at 15, 16, 17, 31, 33), by blocks and (x.b + y.b
// past 2^40) factor by factor.
TEST(FirstProduct, WithinItsBoundOfThe50DigitProduct) {
    const struct {
        double xb, yb;
        bool whole;
    } shapesTable[] = {
        {1, 1, true},       {11001, 98001, true}, {1101, 9801, true}, {0.5, 20.5, true},
        {1e9, 1.5e12, true}, {0.37, 1.9, false},  {12.3456, 0.01, false},
    };
    for (const auto& s : shapesTable) {
        for (int n : {1, 2, 3, 4, 5, 15, 16, 17, 31, 33, 100, 999, 2001, 3000}) {
            const Beta x{1, s.xb}, y{static_cast<double>(n), s.yb};
            const double got = firstFactors(x, y, 0, n, 1);
            const R exact = exactProduct(x, y, n);
            const double rel = static_cast<double>(abs(R(got) - exact) / exact);
            EXPECT_LE(rel, (s.whole ? 1.0 : 2.5) * n * kEps) << shapes(x, y) << " n " << n;
        }
    }
}

// The first term by the gamma ratio (fast/sums.h, firstGammaRatio(), from
// kFirstByGamma factors on) against the 50-digit product within
// firstBound(), the bound it states from each rounding, log1p's and expl's
// ulps, the Lanczos approximation's own error and the exponent's size: whole
// and fractional shapes, b2 at the approximation's lower limit 1/2, b2 and
// b1 + b2 on both sides of 256 (where the bound drops 19 eps each), from the
// crossover to 3,000 factors (the sums' most) and past, while the term is
// above the sums' 1e-280 guard (the bound counts on it).  Where firstByGamma()
// fails (b2 below 1/2, b1 + b2 past 2^40, fewer factors) firstTerm() is the
// product, bit for bit.
TEST(FirstProduct, GammaRatioWithinItsBoundOfThe50DigitProduct) {
    using tarvolen::fast::firstBound;
    using tarvolen::fast::firstByGamma;
    using tarvolen::fast::firstTerm;
    using tarvolen::fast::kFirstByGamma;
    if (!tarvolen::fast::kGammaFirst) GTEST_SKIP() << "long double is double here: the product";
    const struct {
        double xb, yb;
    } table[] = {
        {11001, 98001}, {1101, 9801},   {1, 1},         {0.37, 1.9},     {12.3456, 0.5},
        {200.5, 255.5}, {0.25, 256},    {3e5, 7.25e5},  {5e8, 2.5e11},   {2.5, 40000.75},
        {1e9, 1.5e12},  {7, 0.3},
    };
    int checked = 0;
    for (const auto& t : table) {
        for (int n : {kFirstByGamma - 1, kFirstByGamma, kFirstByGamma + 1, 500, 1000, 2001, 3000,
                      20000}) {
            const Beta x{1, t.xb}, y{static_cast<double>(n), t.yb};
            const double got = firstTerm(x, y, n);
            if (!firstByGamma(x, y, n)) {
                EXPECT_TRUE(sameBits(got, firstFactors(x, y, 0, n, 1))) << shapes(x, y);
                continue;
            }
            const R exact = exactProduct(x, y, n);
            if (!(exact > R(1e-280))) continue;
            const double rel = static_cast<double>(abs(R(got) - exact) / exact);
            EXPECT_LE(rel, firstBound(x, y, n, 2.5) * kEps) << shapes(x, y) << " n " << n;
            ++checked;
        }
    }
    EXPECT_GE(checked, 60);
}

// Split where the block holding factor n starts, the product over n and over
// n + 1 factors from the shared head give the unsplit products' bits (the
// loss's two tails share a head this way, decision/sums.h), for every n up
// to four blocks and past, by blocks and factor by factor.
TEST(FirstProduct, SplitAtABlockStartGivesTheSameBits) {
    for (const Beta x : {Beta{1, 11001}, Beta{1, 0.37}, Beta{1, 3e12}}) {
        for (int n = 0; n <= 70; ++n) {
            const Beta y{static_cast<double>(n), 1.9};
            const int k = firstBlockStart(n);
            ASSERT_LE(k, n);
            ASSERT_LE(n + 1 - k, tarvolen::fast::kFirstBlock);
            const double head = firstFactors(x, y, 0, k, 1);
            EXPECT_TRUE(sameBits(firstFactors(x, y, k, n, head), firstFactors(x, y, 0, n, 1)))
                << shapes(x, y);
            EXPECT_TRUE(sameBits(firstFactors(x, y, k, n + 1, head), firstFactors(x, y, 0, n + 1, 1)))
                << shapes(x, y);
        }
    }
}

// The whole sum against the 50-digit exact sum of the same terms (ref50::
// exactGreaterSum), relative to itself within the stated bound (the first
// term's, firstBound(), + 3 terms) eps, for whole shapes in both orientations (the mirrored pair,
// P(X > Y) = P(1 - Y > 1 - X), where its sum is short enough to check).  The
// table: products of 1 to 3,000 factors, the lopsided cells (2,000 of 10^5
// against 111 of 11,111; 200 of 10^4 against 11 of 1,111), first terms just
// above the 1e-280 guard (10^-279.5, by 100, 2,000 and 2,999 factors) and
// just below it (10^-280.5: NaN, left to the integral), and a product taken
// factor by factor (x.b + y.b past 2^40).
TEST(FirstProduct, SumsWithinTheirBoundOfThe50DigitSums) {
    const struct {
        std::int64_t a1, b1, a2, b2;  // X ~ Beta(a1, b1): terms; Y ~ Beta(a2, b2): factors
        bool underflows;
    } cases[] = {
        {3, 10, 1, 5, false},           {5, 7, 2, 3, false},
        {20, 30, 15, 40, false},        {20, 30, 16, 40, false},
        {20, 30, 17, 40, false},        {50, 60, 33, 70, false},
        {10, 200, 100, 150, false},     {200, 100, 999, 5000, false},
        {5, 10, 1000, 2, false},        {1, 1, 2999, 3, false},
        {112, 11001, 2001, 98001, false}, {12, 1101, 201, 9801, false},
        {2001, 98001, 112, 11001, false}, {30, 23647, 100, 1, false},
        {30, 24199, 100, 1, true},      {50, 19357, 2000, 50000, false},
        {50, 19438, 2000, 50000, true}, {4, 168, 2999, 3, false},
        {4, 169, 2999, 3, true},        {5, 2000000000000, 20, 3, false},
    };
    int checked = 0;
    for (const auto& c : cases) {
        const Beta x{static_cast<double>(c.a1), static_cast<double>(c.b1)};
        const Beta y{static_cast<double>(c.a2), static_cast<double>(c.b2)};
        const double got = greaterBySum(x, y);
        if (c.underflows) {
            EXPECT_TRUE(std::isnan(got)) << shapes(x, y);
            continue;
        }
        const R exact = ref50::exactGreaterSum(c.a1, c.b1, c.a2, c.b2);
        // (factors + 3 terms) eps by the product; the gamma ratio's head
        // past kFirstByGamma factors states less (firstBound()).
        const double bound =
            (tarvolen::fast::firstBound(x, y, static_cast<int>(c.a2), 1.0) + 3 * c.a1) * kEps;
        EXPECT_LE(static_cast<double>(abs(R(got) - exact) / exact), bound) << shapes(x, y);
        ++checked;
        // Mirrored: b2 terms, b1 factors.
        if (c.b1 <= 3000 && c.b2 <= 3000) {
            const double mirrored = greaterBySum(Beta{y.b, y.a}, Beta{x.b, x.a});
            const double mbound = (tarvolen::fast::firstBound(Beta{y.b, y.a}, Beta{x.b, x.a},
                                                               static_cast<int>(c.b1), 1.0) +
                                   3 * c.b2) * kEps;
            EXPECT_LE(static_cast<double>(abs(R(mirrored) - exact) / exact), mbound)
                << shapes(x, y) << " mirrored";
            ++checked;
        }
    }
    EXPECT_EQ(checked, 27);
}

// The expected loss's two tails by their shared head (decision/sums.h,
// orientation 1: P(q2 > p1) over a1 factors and P(p2 > q1) over a1 + 1,
// q_k with one success more), each against its 50-digit sum within its
// bound (the first term's, firstBound(), + 3 terms) eps relative: the
// lopsided cells (2,000 of 10^5 against 111 of 11,111; 200 of 10^4 against
// 11 of 1,111), balanced 1,000 (120 against 100 successes), arms ahead whose
// a1 sits at each kind of place in its block of 16 (a1 = 127, 128, 2,015,
// 2,016, 2,017), and at the crossover to the gamma ratio's head (a1 = 351:
// the product for q2's tail, the gamma ratio for q1's; 367: q1's a1 + 1
// starting a block, with a head of its own; 368).
TEST(FirstProduct, SharedLossTailsWithinTheirBoundOfThe50DigitSums) {
    const std::int64_t cases[][4] = {
        {2001, 98001, 112, 11001}, {201, 9801, 12, 1101}, {121, 881, 101, 901},
        {127, 900, 20, 1000},      {128, 900, 20, 1000},  {2015, 97000, 150, 10000},
        {2016, 97000, 150, 10000}, {2017, 97000, 150, 10000}, {351, 9000, 30, 2000},
        {367, 9000, 30, 2000},     {368, 9000, 30, 2000},
    };
    for (const auto& c : cases) {
        const Beta p1{static_cast<double>(c[0]), static_cast<double>(c[1])};
        const Beta p2{static_cast<double>(c[2]), static_cast<double>(c[3])};
        double up2, up1;
        tarvolen::decision::lossTails(p1, p2, 1, up2, up1);
        const R want2 = ref50::exactGreaterSum(c[2] + 1, c[3], c[0], c[1]);
        const R want1 = ref50::exactGreaterSum(c[2], c[3], c[0] + 1, c[1]);
        const Beta q1{p1.a + 1, p1.b}, q2{p2.a + 1, p2.b};
        const int a1 = static_cast<int>(c[0]);
        const double bound2 = tarvolen::fast::firstBound(q2, p1, a1, 1.0) + 3 * (c[2] + 1);
        const double bound1 = tarvolen::fast::firstBound(p2, q1, a1 + 1, 1.0) + 3 * c[2];
        EXPECT_LE(bound2, c[0] + 3 * (c[2] + 1));  // no more than by the product
        EXPECT_LE(bound1, c[0] + 1 + 3 * c[2]);
        EXPECT_LE(static_cast<double>(abs(R(up2) - want2) / want2), bound2 * kEps)
            << shapes(p1, p2);
        EXPECT_LE(static_cast<double>(abs(R(up1) - want1) / want1), bound1 * kEps)
            << shapes(p1, p2);
    }
}

}  // namespace
