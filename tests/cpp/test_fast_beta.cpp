// The fast engine's Beta evaluation (fast/beta.h) against 50-digit
// evaluation of the same Boost functions, on the corners where the
// switching rule acts, and the rule itself.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include "fast/beta.h"

namespace {

using boost::multiprecision::cpp_bin_float_50;
using tarvolen::fast::Beta;

struct ShapeCase {
    double a, b;
};

// Small integer shapes against huge ones (the binomial-sum corner), the
// mirror, non-integer shapes, and large balanced shapes on both sides of
// the long-double thresholds.
const ShapeCase kShapes[] = {
    {1, 1},         {2, 10},          {2, 1e9},        {3, 5e8},        {39, 1e9},
    {40, 1e9},      {7, 1e6},         {2, 1001},       {1e9, 2},        {1e6, 30},
    {1.5, 1e9},     {7, 1e9 + 0.5},   {0.5, 1e6},      {1e6, 0.5},      {0.5, 0.5},
    {6001, 44001},  {60001, 440001},  {1e5 + 1, 9e5},  {5e6, 5e6},      {1e7 + 1, 9e7},
    {5e8, 5e8},     {1e8, 9e8},       {1, 1e9},        {1e9 + 1, 1},    {20.5, 3e8},
};

// Points from -8 to +8 standard deviations around the mean, inside (0, 1).
template <class F>
void forPoints(const ShapeCase& s, F f) {
    const double n = s.a + s.b, m = s.a / n, sd = std::sqrt(s.a * s.b / (n * n * (n + 1)));
    for (int k = -32; k <= 32; ++k) {
        const double x = m + 0.25 * k * sd;
        if (x > 0 && x < 1) f(x);
    }
}

}  // namespace

// Absolute errors of cdf and sf, relative error of the density.  Measured
// worst with the rule: 5e-14 for cdf/sf and 8e-13 for the density (double
// density at a smaller shape of 1e5, the threshold); 1e-13 and 1e-12 keep a
// margin below the engine's 1e-12 target for the integrals, whose errors
// are averages of these.
TEST(FastBeta, MatchesFiftyDigitEvaluation) {
    for (const ShapeCase& s : kShapes) {
        const Beta p{s.a, s.b};
        const cpp_bin_float_50 A(s.a), B(s.b);
        forPoints(s, [&](double x) {
            const cpp_bin_float_50 X(x);
            const double c = static_cast<double>(boost::math::ibeta(A, B, X));
            const double u = static_cast<double>(boost::math::ibetac(A, B, X));
            const double d = static_cast<double>(boost::math::ibeta_derivative(A, B, X));
            EXPECT_NEAR(tarvolen::fast::cdf(p, x), c, 1e-13) << s.a << ", " << s.b << " at " << x;
            EXPECT_NEAR(tarvolen::fast::sf(p, x), u, 1e-13) << s.a << ", " << s.b << " at " << x;
            if (d > 1e-290) {
                EXPECT_NEAR(tarvolen::fast::pdf(p, x) / d, 1.0, 1e-12)
                    << s.a << ", " << s.b << " at " << x;
            }
        });
    }
}

// Far tails: the binomial sum gives small upper tails to a small relative
// error (it sums the upper tail itself).  Relative 1e-12: the sum's error
// is about (n x + a) eps, below 1e-13 here.
TEST(FastBeta, BinomialSumSmallTailsAreRelativelyAccurate) {
    const ShapeCase cases[] = {{2, 1e9}, {39, 1e9}, {5, 2e6}};
    for (const ShapeCase& s : cases) {
        const Beta p{s.a, s.b};
        ASSERT_TRUE(tarvolen::fast::usesBinomialSum(p));
        const double n = s.a + s.b;
        for (double k : {1.0, 3.0, 6.0, 10.0}) {
            const double x = (s.a + k * std::sqrt(s.a)) / n * 2;
            const double want = static_cast<double>(
                boost::math::ibetac(cpp_bin_float_50(s.a), cpp_bin_float_50(s.b),
                                    cpp_bin_float_50(x)));
            ASSERT_GT(want, 0);
            EXPECT_NEAR(tarvolen::fast::sf(p, x) / want, 1.0, 1e-12) << s.a << " " << x;
        }
    }
}

// Outside (0, 1) the limits, without calling Boost (which would raise).
TEST(FastBeta, LimitsOutsideTheUnitInterval) {
    const Beta p{3, 5}, q{3, 2e6};
    for (const Beta& r : {p, q}) {
        EXPECT_EQ(tarvolen::fast::cdf(r, -0.5), 0.0);
        EXPECT_EQ(tarvolen::fast::cdf(r, 0.0), 0.0);
        EXPECT_EQ(tarvolen::fast::cdf(r, 1.0), 1.0);
        EXPECT_EQ(tarvolen::fast::sf(r, 0.0), 1.0);
        EXPECT_EQ(tarvolen::fast::sf(r, 2.0), 0.0);
    }
}

// The rule's boundaries, exactly as documented.
TEST(FastBeta, SwitchingRuleBoundaries) {
    using tarvolen::fast::densityNeedsLongDouble;
    using tarvolen::fast::needsLongDouble;
    using tarvolen::fast::usesBinomialSum;
    EXPECT_TRUE(usesBinomialSum({2, 999}));
    EXPECT_FALSE(usesBinomialSum({2, 998}));  // a + b = 1000, not above
    EXPECT_TRUE(usesBinomialSum({39, 1e9}));
    EXPECT_FALSE(usesBinomialSum({40, 1e9}));
    EXPECT_FALSE(usesBinomialSum({1, 1e9}));
    EXPECT_FALSE(usesBinomialSum({2.5, 1e9}));
    EXPECT_FALSE(usesBinomialSum({2, 1e9 + 0.5}));
    EXPECT_FALSE(usesBinomialSum({1e9, 2}));  // the mirror is accurate as it is

    const double c = tarvolen::fast::kLongDoubleShape;
    const double d = tarvolen::fast::kLongDoubleDensityShape;
    EXPECT_FALSE(needsLongDouble({c, 1e9}));
    EXPECT_TRUE(needsLongDouble({std::nextafter(c, 2 * c), 1e9}));
    EXPECT_TRUE(needsLongDouble({1e9, std::nextafter(c, 2 * c)}));
    EXPECT_FALSE(needsLongDouble({2, 1e9}));
    const double e = tarvolen::fast::kExpansionShape;
    EXPECT_TRUE(tarvolen::fast::usesExpansion({e, 1e9}));
    EXPECT_TRUE(tarvolen::fast::usesExpansion({1e9, e}));
    EXPECT_FALSE(tarvolen::fast::usesExpansion({std::nextafter(e, 0.0), 1e9}));
    EXPECT_FALSE(densityNeedsLongDouble({d, 1e9}));
    EXPECT_TRUE(densityNeedsLongDouble({std::nextafter(d, 2 * d), 1e9}));
}

// Why the binomial sum exists: Boost's own incomplete beta in double is off
// by far more than 1e-12 in that corner.  (If a later Boost fixes this, the
// rule can be dropped; this test says so by failing.)
TEST(FastBeta, TheCornerIsARealLossInPlainDouble) {
    const double a = 2, b = 1e9, x = 2e-9;
    const double plain = boost::math::ibeta(a, b, x, tarvolen::fast::Policy());
    const double want = static_cast<double>(
        boost::math::ibeta(cpp_bin_float_50(a), cpp_bin_float_50(b), cpp_bin_float_50(x)));
    EXPECT_GT(std::fabs(plain - want), 1e-11);
    EXPECT_NEAR(tarvolen::fast::cdf({a, b}, x), want, 1e-14);
}

// The arcsine law Beta(1/2, 1/2) (no data under the Jeffreys prior) next to
// both ends, against 50-digit evaluation: the small side to a relative
// 1e-14 (a few ulps of asin and sqrt), the side near 1 to 4e-16 absolute.
// Boost's double complement next to 0 was off by up to 3.5e-9.
TEST(FastBeta, ArcsineLawNextToTheEnds) {
    const Beta p{0.5, 0.5};
    const cpp_bin_float_50 half(0.5);
    for (int k = 1; k <= 300; k += 7) {
        for (bool nearOne : {false, true}) {
            if (nearOne && k > 16) continue;
            const double x = nearOne ? 1 - std::pow(10.0, -k) : std::pow(10.0, -k);
            const cpp_bin_float_50 X(x);
            const double c = static_cast<double>(boost::math::ibeta(half, half, X));
            const double u = static_cast<double>(boost::math::ibetac(half, half, X));
            const double small = nearOne ? u : c, big = nearOne ? c : u;
            const double gotSmall = nearOne ? tarvolen::fast::sf(p, x) : tarvolen::fast::cdf(p, x);
            const double gotBig = nearOne ? tarvolen::fast::cdf(p, x) : tarvolen::fast::sf(p, x);
            EXPECT_NEAR(gotSmall / small, 1.0, 1e-14) << x;
            EXPECT_NEAR(gotBig, big, 4e-16) << x;
        }
    }
}

// Both shapes large: the centred evaluation (the density from logs about the
// mode, the distribution function by the continued fraction with a y - b x
// exact) on a grid of smaller shapes 1e4..1e9, balanced, lopsided against
// 1e9 and mirrored, with integer and non-integer shapes (a + b inexact in
// double), at -8..+8 sd.  Measured worst (bench/fast/large.cpp): 6e-15 for
// cdf/sf, 1.6e-14 relative for the density; 5e-14 and 1e-13 leave a margin
// and sit 20x below the 1e-12 target.  Boost's own double reaches 1.2e-12
// and 4e-11 here.  Below the thresholds Boost's double is kept (2.6e-13
// relative for the density at 1e4); the first test covers that.
TEST(FastBeta, LargeShapesMatchFiftyDigitEvaluation) {
    std::vector<ShapeCase> grid;
    for (double lo : {1e4, 1e5, 1.5e5, 1e6, 1e7 + 1, 3e7, 1e8, 5e8, 1e9}) {
        grid.push_back({lo + 1, lo + 1});
        grid.push_back({lo + 0.37, 1e9 + 0.61});
        grid.push_back({2e9 - lo + 1, lo + 1});
    }
    grid.push_back({500000001, 500000001});
    grid.push_back({499990001, 500010001});
    for (const ShapeCase& s : grid) {
        const Beta p{s.a, s.b};
        const bool centredCdf = tarvolen::fast::needsLongDouble(p);
        const bool centredPdf = tarvolen::fast::densityNeedsLongDouble(p);
        const cpp_bin_float_50 A(s.a), B(s.b);
        forPoints(s, [&](double x) {
            const cpp_bin_float_50 X(x);
            const double c = static_cast<double>(boost::math::ibeta(A, B, X));
            const double u = static_cast<double>(boost::math::ibetac(A, B, X));
            const double d = static_cast<double>(boost::math::ibeta_derivative(A, B, X));
            const double tc = centredCdf ? 5e-14 : 1e-13;
            EXPECT_NEAR(tarvolen::fast::cdf(p, x), c, tc) << s.a << ", " << s.b << " at " << x;
            EXPECT_NEAR(tarvolen::fast::sf(p, x), u, tc) << s.a << ", " << s.b << " at " << x;
            EXPECT_NEAR(tarvolen::fast::pdf(p, x) / d, 1.0, centredPdf ? 1e-13 : 1e-12)
                << s.a << ", " << s.b << " at " << x;
        });
        // Far out (40 and 60 sd; the density underflows in the balanced ones).
        const double n = s.a + s.b, sd = std::sqrt(s.a * s.b / (n * n * (n + 1)));
        for (double k : {-60, -40, 40, 60}) {
            const double x = s.a / n + k * sd;
            if (!(x > 0 && x < 1)) continue;
            const cpp_bin_float_50 X(x);
            EXPECT_NEAR(tarvolen::fast::cdf(p, x), static_cast<double>(boost::math::ibeta(A, B, X)),
                        5e-14) << s.a << ", " << s.b << " at " << x;
            EXPECT_NEAR(tarvolen::fast::sf(p, x), static_cast<double>(boost::math::ibetac(A, B, X)),
                        5e-14) << s.a << ", " << s.b << " at " << x;
        }
    }
}

// The engine's density from a smaller shape of 1000 (pdfForMany(): the
// centred evaluation below kLongDoubleDensityShape too) against 50 digits,
// on the same kind of grid from 1000 to the threshold (balanced, lopsided
// against 1e9, mirrored; integer and not) at -8..+8 sd and at 16 and 24 sd
// (where the bell has fallen by 128 and 288).  Its error is a few eps of the
// drop from the peak (1.6e-14 relative at most above the threshold, within
// 8 sd): 1e-13 there leaves a margin, and sits below Boost's double (2.6e-13
// at 1e4).  Beyond 8 sd the tolerance is 32 eps times the drop k^2 / 2 (9e-13
// at 16 sd, 2e-12 at 24; measured up to 11 eps times it), a relative error
// on a density below e^-128 of its peak, which no integral can see.
TEST(FastBeta, EngineDensityFromAThousandMatchesFiftyDigitEvaluation) {
    std::vector<ShapeCase> grid;
    for (double lo : {1000.0, 3000.0, 1e4, 5e4, 99999.0}) {
        grid.push_back({lo, lo + 1});
        grid.push_back({lo + 0.37, 1e9 + 0.61});
        grid.push_back({2e6 - lo + 0.5, lo});
    }
    for (const ShapeCase& s : grid) {
        const Beta p{s.a, s.b};
        ASSERT_TRUE(tarvolen::fast::centredDensityForMany(p));
        const cpp_bin_float_50 A(s.a), B(s.b);
        auto check = [&](double x, double tol) {
            const cpp_bin_float_50 X(x);
            const double d = static_cast<double>(boost::math::ibeta_derivative(A, B, X));
            EXPECT_NEAR(tarvolen::fast::pdfForMany(p, x) / d, 1.0, tol)
                << s.a << ", " << s.b << " at " << x;
        };
        forPoints(s, [&](double x) { check(x, 1e-13); });
        const double n = s.a + s.b, sd = std::sqrt(s.a * s.b / (n * n * (n + 1)));
        for (double k : {-24, -16, 16, 24}) {
            const double x = s.a / n + k * sd;
            const double eps = std::numeric_limits<double>::epsilon();
            if (x > 0 && x < 1) check(x, 32 * eps * k * k / 2);
        }
    }
    // Below 1000, and with a shape of 1, it is pdf() itself.
    for (Beta p : {Beta{999, 5e4}, Beta{1, 1e6}, Beta{1e6, 1}}) {
        EXPECT_FALSE(tarvolen::fast::centredDensityForMany(p));
        const double x = p.a / (p.a + p.b);
        EXPECT_EQ(tarvolen::fast::pdfForMany(p, x), tarvolen::fast::pdf(p, x));
    }
}

// Why the centred evaluation exists, and what its error is: Boost's double
// is off by more than 5e-13 (cdf) and 1e-11 (density) at a = b = 1e9 + 1,
// the size of half an ulp of x times the slope (the rounding of a y - b x
// and of the power terms), where the centred one holds 1e-14.  (A later
// Boost that fixes this would fail here: the rule could then go.)
TEST(FastBeta, LargeShapesAreARealLossInPlainDouble) {
    const Beta p{1e9 + 1, 1e9 + 1};
    const cpp_bin_float_50 A(p.a), B(p.b);
    const double sd = std::sqrt(p.a * p.b / ((p.a + p.b) * (p.a + p.b) * (p.a + p.b + 1)));
    double plainCdf = 0, plainPdf = 0, oursCdf = 0, oursPdf = 0;
    for (int k = -32; k <= 32; ++k) {
        const double x = 0.5 + 0.25 * k * sd;
        const cpp_bin_float_50 X(x);
        const double c = static_cast<double>(boost::math::ibeta(A, B, X));
        const double d = static_cast<double>(boost::math::ibeta_derivative(A, B, X));
        const tarvolen::fast::Policy pol;
        plainCdf = std::max(plainCdf, std::fabs(boost::math::ibeta(p.a, p.b, x, pol) - c));
        plainPdf = std::max(plainPdf,
                            std::fabs(boost::math::ibeta_derivative(p.a, p.b, x, pol) / d - 1));
        oursCdf = std::max(oursCdf, std::fabs(tarvolen::fast::cdf(p, x) - c));
        oursPdf = std::max(oursPdf, std::fabs(tarvolen::fast::pdf(p, x) / d - 1));
    }
    EXPECT_GT(plainCdf, 5e-13);
    EXPECT_GT(plainPdf, 1e-11);
    EXPECT_LT(oursCdf, 1e-14);
    EXPECT_LT(oursPdf, 1e-14);
}
