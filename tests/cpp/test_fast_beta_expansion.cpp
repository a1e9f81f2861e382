// The uniform expansion of the incomplete beta ratio at large shapes
// (fast/beta.h, detail::expansionTail; what cdf() and sf() are from a
// smaller shape of kExpansionShape on) against 50-digit evaluation of
// Boost's incomplete beta at the same double argument.

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include "fast/beta.h"

namespace {

using boost::multiprecision::cpp_bin_float_50;
using tarvolen::fast::Beta;

// Smaller shapes from the threshold to 3e8; balanced, lopsided (a / (a + b)
// of 1e-2 and 1e-6, capped by the largest shape) and mirrored; integer and
// not (a + b then not exact in double).
std::vector<Beta> gridShapes() {
    std::vector<Beta> out;
    for (double lo : {tarvolen::fast::kExpansionShape, 2e4, 1e6, 1e8, 3e8}) {
        for (double ratio : {0.5, 1e-2, 1e-6}) {
            const double hi = std::round(lo * (1 - ratio) / ratio);
            if (hi > tarvolen::fast::kMaxShape) continue;
            const double a = ratio == 1e-2 ? lo + 0.37 : lo, b = ratio == 1e-2 ? hi + 0.61 : hi;
            out.push_back({a, b});
            if (ratio != 0.5) out.push_back({b, a});
        }
    }
    return out;
}

}  // namespace

// cdf and sf from -40 to 40 sd and into the tails where they underflow,
// as cdf() and sf() take them and as the engine's cdfForMany() and
// sfForMany() do.
// Tolerances (measured worst in brackets, bench/fast/expansion.cpp):
// - absolute 1e-15 for both [2.2e-16]: the rounding of erfc / 2 and of the
//   remainder; the previous evaluation was off by up to 2.5e-13 here.
// - relative to min(cdf, sf), within 8 sd 2e-13 [3.2e-14], beyond 1e-11
//   [9.6e-13]: the error of E, a few eps times E (E = 32 at 8 sd, up to 760
//   where the value underflows), which exp(-E) turns into a relative one.
// - where the exact value is below the smallest double, at most one
//   subnormal [4.9e-324].
TEST(FastBetaExpansion, MatchesFiftyDigitEvaluation) {
    int points = 0;
    for (const Beta& p : gridShapes()) {
        ASSERT_TRUE(tarvolen::fast::usesExpansion(p)) << p.a << ", " << p.b;
        const double n = p.a + p.b, m = p.a / n, sd = std::sqrt(p.a * p.b / (n * n * (n + 1)));
        std::vector<double> xs;
        for (int j = -40; j <= 40; j += 4) xs.push_back(m + j * sd);
        for (double e : {745.0, 800.0}) {
            xs.push_back(m - std::sqrt(2 * e) * sd);
            xs.push_back(m + std::sqrt(2 * e) * sd);
        }
        const cpp_bin_float_50 A(p.a), B(p.b);
        for (double x : xs) {
            if (!(x > 0 && x < 1)) continue;
            ++points;
            const cpp_bin_float_50 X(x);
            const cpp_bin_float_50 c50 = boost::math::ibeta(A, B, X), s50 = boost::math::ibetac(A, B, X);
            // cdf() and sf(), and the engine's cdfForMany() and sfForMany()
            // (the correction sum as one series), to the same bounds.
            for (bool forMany : {false, true}) {
                const double c = forMany ? tarvolen::fast::cdfForMany(p, x) : tarvolen::fast::cdf(p, x);
                const double s = forMany ? tarvolen::fast::sfForMany(p, x) : tarvolen::fast::sf(p, x);
                EXPECT_NEAR(c, static_cast<double>(c50), 1e-15) << p.a << ", " << p.b << " at " << x;
                EXPECT_NEAR(s, static_cast<double>(s50), 1e-15) << p.a << ", " << p.b << " at " << x;
                const bool lowSmall = c50 <= s50;
                const cpp_bin_float_50 small50 = lowSmall ? c50 : s50;
                const double small = lowSmall ? c : s;
                if (small50 > 1e-300) {
                    const double rel =
                        static_cast<double>(abs((cpp_bin_float_50(small) - small50) / small50));
                    const double tol = std::fabs(x - m) <= 8 * sd ? 2e-13 : 1e-11;
                    EXPECT_LE(rel, tol) << p.a << ", " << p.b << " at " << x;
                } else if (small50 < 4.9e-324) {
                    EXPECT_LE(small, 4.95e-324) << p.a << ", " << p.b << " at " << x;
                }
            }
        }
    }
    EXPECT_GT(points, 300);  // the grid is what it says
}

// The expansion as the fast engine's integrals take it below kExpansionShape
// (cdfForMany(), sfForMany(): from a smaller shape of kExpansionForManyShape,
// 100), against 50-digit evaluation of Boost's incomplete beta at the same
// double argument: smaller shapes 100 to 999, balanced, lopsided (1e-2,
// 1e-4, 1e-6) and mirrored, integer and not, -40 to 40 sd.  Tolerances
// (measured worst in brackets, bench/fast/expansion_small.cpp): absolute
// 1e-15 [1.1e-16; Boost's double, which cdf() keeps there, 1.4e-15];
// relative to min(cdf, sf) within 8 sd 2e-13 [5e-14], beyond 1e-11
// [3.5e-13].  Points beyond |y| = 0.6 take Boost's double, held to the same
// bounds.  Below 100, and for the closed forms, they are cdf() and sf().
TEST(FastBetaExpansion, FromAHundredMatchesFiftyDigitEvaluation) {
    std::vector<Beta> shapes;
    for (double lo : {tarvolen::fast::kExpansionForManyShape, 112.0, 300.0, 999.0}) {
        for (double ratio : {0.5, 1e-2, 1e-4, 1e-6}) {
            const double hi = std::round(lo * (1 - ratio) / ratio);
            const bool frac = ratio == 1e-2 || ratio == 0.5;
            const double a = frac ? lo + 0.37 : lo, b = frac ? hi + 0.61 : hi;
            shapes.push_back({a, b});
            if (ratio != 0.5) shapes.push_back({b, a});
        }
    }
    shapes.push_back({112, 11001});  // the 95% interval of 2000/1e5 against 111/11111
    int points = 0;
    for (const Beta& p : shapes) {
        ASSERT_TRUE(tarvolen::fast::expansionForMany(p)) << p.a << ", " << p.b;
        ASSERT_FALSE(tarvolen::fast::usesExpansion(p)) << p.a << ", " << p.b;
        const double n = p.a + p.b, m = p.a / n, sd = std::sqrt(p.a * p.b / (n * n * (n + 1)));
        const cpp_bin_float_50 A(p.a), B(p.b);
        for (double j = -40; j <= 40; j += 2.5) {
            const double x = m + j * sd;
            if (!(x > 0 && x < 1)) continue;
            ++points;
            const cpp_bin_float_50 X(x);
            const cpp_bin_float_50 c50 = boost::math::ibeta(A, B, X), s50 = boost::math::ibetac(A, B, X);
            const double c = tarvolen::fast::cdfForMany(p, x), s = tarvolen::fast::sfForMany(p, x);
            EXPECT_NEAR(c, static_cast<double>(c50), 1e-15) << p.a << ", " << p.b << " at " << x;
            EXPECT_NEAR(s, static_cast<double>(s50), 1e-15) << p.a << ", " << p.b << " at " << x;
            const bool lowSmall = c50 <= s50;
            const cpp_bin_float_50 small50 = lowSmall ? c50 : s50;
            if (small50 > 1e-300) {
                const double small = lowSmall ? c : s;
                const double rel = static_cast<double>(abs((cpp_bin_float_50(small) - small50) / small50));
                EXPECT_LE(rel, std::fabs(j) <= 8 ? 2e-13 : 1e-11) << p.a << ", " << p.b << " at " << x;
            }
        }
    }
    EXPECT_GT(points, 600);  // the grid is what it says
    for (Beta p : {Beta{99.75, 5e4}, Beta{5e4, 99.75}, Beta{1, 1e6}, Beta{1e6, 1}, Beta{20, 1e7},
                   Beta{0.5, 0.5}}) {
        EXPECT_FALSE(tarvolen::fast::expansionForMany(p)) << p.a << ", " << p.b;
        const double x = p.a / (p.a + p.b);
        EXPECT_EQ(tarvolen::fast::cdfForMany(p, x), tarvolen::fast::cdf(p, x));
        EXPECT_EQ(tarvolen::fast::sfForMany(p, x), tarvolen::fast::sf(p, x));
    }
}

// Next to the mean with a / (a + b) next to 1: the deviation must be taken
// from a / (a + b) itself, not from its double (whose rounding, 1e-16, is
// up to 1e-7 sd at these shapes; about the double the cdf at the mean was
// off by 4e-10).  Points within a few ulps of the mean, tolerance as above.
TEST(FastBetaExpansion, NextToTheMeanWhenTheMeanIsNextToOne) {
    for (const Beta& p : {Beta{999999000, 1000}, Beta{3e9 - 3000, 3000.25}, Beta{1e9, 1e4}}) {
        double x = p.a / (p.a + p.b);
        for (int k = 0; k < 3; ++k) x = std::nextafter(x, 0.0);
        const cpp_bin_float_50 A(p.a), B(p.b);
        for (int k = 0; k < 7; ++k, x = std::nextafter(x, 1.0)) {
            const cpp_bin_float_50 X(x);
            EXPECT_NEAR(tarvolen::fast::cdf(p, x), static_cast<double>(boost::math::ibeta(A, B, X)), 1e-15)
                << p.a << ", " << p.b << " at " << x;
            EXPECT_NEAR(tarvolen::fast::sf(p, x), static_cast<double>(boost::math::ibetac(A, B, X)), 1e-15)
                << p.a << ", " << p.b << " at " << x;
        }
    }
}

// A Prepared posterior (fast/beta.h) must evaluate to exactly the plain
// functions' values (cdfForMany(), sfForMany(), pdfForMany(): cdf() and sf()
// from kExpansionShape on, the expansion from kExpansionForManyShape
// below it): the engine keeps prepared posteriors per thread, and a
// result must not depend on which ones happen to be kept.  So the test is
// equality to the bit (the plain values are the ones checked against 50
// digits above and in test_fast_beta.cpp), on the expansion's grid plus
// shapes on either side of the thresholds (below kExpansionForManyShape,
// between it and kExpansionShape, at and
// next to kLongDoubleDensityShape, a shape of 1, the binomial sum), at
// points from -40 to +40 sd, the ends, outside [0, 1], and NaN (the same
// error, or the same NaN).
TEST(FastBetaExpansion, PreparedEvaluationIsThePlainOneToTheBit) {
    using tarvolen::fast::Prepared;
    std::vector<Beta> shapes = gridShapes();
    const double dens = tarvolen::fast::kLongDoubleDensityShape;
    for (Beta extra : std::vector<Beta>{{999, 5e4},   {300.5, 700.25}, {112, 11001},
                                        {100, 1e9},   {99.75, 5e4},    {1e9, 100.25},
                                        {dens, dens},
                                        {dens + 1, 3e6}, {3e6, dens + 0.5}, {1, 1e6},
                                        {1e6, 1},     {20, 1e7},       {5e8, 5e8 + 1},
                                        {1e9, 2e9},   {1001, 1e9}}) {
        shapes.push_back(extra);
    }
    auto same = [](double u, double v) {
        return (std::isnan(u) && std::isnan(v)) || std::memcmp(&u, &v, sizeof u) == 0;
    };
    int checked = 0;
    for (const Beta& p : shapes) {
        Prepared q;
        tarvolen::fast::prepare(p, q);
        const double r = p.a + p.b, m = p.a / r, sd = std::sqrt(m * (1 - m) / (r + 1));
        std::vector<double> xs = {0.0, 1.0, -0.5, 1.5, std::nextafter(0.0, 1.0),
                                  std::nextafter(1.0, 0.0), std::nan("")};
        for (double z = -40; z <= 40; z += 0.75) xs.push_back(m + z * sd);
        for (double x : xs) {
            for (int which = 0; which < 3; ++which) {
                double plain = 0, prepared = 0;
                bool plainThrew = false, preparedThrew = false;
                try {
                    plain = which == 0   ? tarvolen::fast::cdfForMany(p, x)
                            : which == 1 ? tarvolen::fast::sfForMany(p, x)
                                         : tarvolen::fast::pdfForMany(p, x);
                } catch (const std::exception&) {
                    plainThrew = true;
                }
                try {
                    prepared = which == 0   ? tarvolen::fast::preparedCdf(q, x)
                               : which == 1 ? tarvolen::fast::preparedSf(q, x)
                                            : tarvolen::fast::preparedPdf(q, x);
                } catch (const std::exception&) {
                    preparedThrew = true;
                }
                EXPECT_EQ(plainThrew, preparedThrew) << p.a << " " << p.b << " " << x;
                if (!plainThrew && !preparedThrew) {
                    EXPECT_TRUE(same(plain, prepared))
                        << "function " << which << " at (" << p.a << ", " << p.b << "), x = " << x
                        << ": " << plain << " against " << prepared;
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 5000);
}
