#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "closed_forms.h"
#include "difference/pdiff.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string domainMessage(int s1, int n1, int s2, int n2, double delta) {
    try {
        pdiffInCPP(s1, n1, s2, n2, delta, 1e-10);
    } catch (const std::domain_error& e) {
        return e.what();
    }
    return "no exception";
}

struct Counts {
    int s1, n1, s2, n2;
};

// Samples from 1 to 10^6 trials, balanced and lopsided, small ones where the
// prior matters most.
const Counts kTable[] = {
    {0, 0, 0, 0},         {0, 1, 0, 1},        {1, 1, 0, 1},       {1, 2, 1, 1},
    {0, 3, 1, 1},         {0, 1, 0, 30},       {3, 10, 6, 20},     {2, 10, 5, 10},
    {9, 10, 1, 10},       {0, 50, 50, 50},     {120, 1000, 100, 1000},
    {30, 100, 45, 100},   {5000, 100000, 4900, 100000},        {1, 100000, 0, 10},
    {500000, 1000000, 499000, 1000000},        {20, 1000000, 15, 1000000},
};

}  // namespace

// At delta = 0 the closed-form sum is an independent reference.  The
// integrator's tolerance is relative to the integral; 1e-10 on probabilities
// of order 1 plus the series' own rounding gives 2e-10.
TEST(PdiffInCPP, MatchesClosedFormAtZeroShift) {
    for (const Counts& c : kTable) {
        const double want = ref::tailAtZero(c.s1, c.n1, c.s2, c.n2);
        EXPECT_NEAR(pdiffInCPP(c.s1, c.n1, c.s2, c.n2, 0.0, 1e-10), want, 2e-10)
            << c.s1 << "/" << c.n1 << " vs " << c.s2 << "/" << c.n2;
        EXPECT_NEAR(pdiffInCPP(c.s2, c.n2, c.s1, c.n1, 0.0, 1e-10), 1.0 - want, 2e-10);
    }
}

// p1 ~ Beta(2, 2), p2 ~ Beta(2, 1), delta = -c: the integrand is the
// polynomial 6t(1 - t)(t + c)^2 up to the kink at 1 - c and 6t(1 - t) after
// it, integrated exactly.  Without a split at the kink the 13-point start
// loosens the tolerance and the result is off by 2.5e-4.
TEST(PdiffInCPP, KinkAtShiftPlusOne) {
    for (double c : {0.05, 0.2, 0.5, 0.9}) {
        const double k = 1 - c;
        auto F = [c](double t) {
            return 6 * (-std::pow(t, 5) / 5 + (1 - 2 * c) * std::pow(t, 4) / 4 +
                        (2 * c - c * c) * std::pow(t, 3) / 3 + c * c * t * t / 2);
        };
        const double exact = F(k) - F(0) + (1 - (3 * k * k - 2 * k * k * k));
        EXPECT_NEAR(pdiffInCPP(1, 2, 1, 1, -c, 1e-10), exact, 1e-12) << c;
    }
}

TEST(PdiffInCPP, EdgeShifts) {
    // Both uniform at delta = 0: the integrand is t on [0, 1].
    EXPECT_NEAR(pdiffInCPP(0, 0, 0, 0, 0.0, 1e-10), 0.5, 1e-12);
    for (const Counts& c : kTable) {
        EXPECT_EQ(pdiffInCPP(c.s1, c.n1, c.s2, c.n2, 1.5, 1e-10), 0.0);
        EXPECT_NEAR(pdiffInCPP(c.s1, c.n1, c.s2, c.n2, 1.0, 1e-10), 0.0, 1e-15);
        for (double d : {-1.0, -2.0, -kInf, kNaN}) {
            EXPECT_NEAR(pdiffInCPP(c.s1, c.n1, c.s2, c.n2, d, 1e-10), 1.0, 1e-9) << d;
        }
    }
    // The main range lies above the first posterior's reach: about 0.
    EXPECT_NEAR(pdiffInCPP(0, 400, 0, 0, 0.5, 1e-10), 0.0, 1e-15);
}

TEST(PdiffInCPP, ToleranceFloorAndNaN) {
    const double floorValue = pdiffInCPP(3, 10, 6, 20, 0.05, 1.0842021724855044e-18);
    EXPECT_EQ(pdiffInCPP(3, 10, 6, 20, 0.05, 0.0), floorValue);
    EXPECT_EQ(pdiffInCPP(3, 10, 6, 20, 0.05, -1.0), floorValue);
    // A tolerance that is not a number also acts as the floor, so the call
    // ends (rather than splitting down to the resolution of double).
    EXPECT_EQ(pdiffInCPP(3, 10, 6, 20, 0.05, kNaN), floorValue);
}

TEST(PdiffInCPP, InvalidCountsAndInfiniteShift) {
    const struct {
        int s1, n1, s2, n2;
        double delta;
        const char* what;
    } cases[] = {
        {11, 10, 3, 10, 0.0, "Beta argument is 0, but must be > 0 !"},
        {3, 10, -1, 10, 0.0, "Alpha argument is 0, but must be > 0 !"},
        {-1, 10, 11, 10, 0.0, "Alpha argument is 0, but must be > 0 !"},
        // R's NA_integer_ arrives as INT_MIN and is formed without overflow.
        {INT_MIN, 10, 3, 10, 0.0, "Alpha argument is -2147483647, but must be > 0 !"},
        {3, 10, 0, INT_MIN, 0.0, "Beta argument is -2147483647, but must be > 0 !"},
        {3, 10, 6, 20, kInf, "but must be >= 0 and <= 1 !"},
    };
    for (const auto& c : cases) {
        const std::string msg = domainMessage(c.s1, c.n1, c.s2, c.n2, c.delta);
        EXPECT_NE(msg.find(c.what), std::string::npos) << msg;
    }
}

// Counts at the int limits: 32-bit sums would overflow, 64-bit ones do not.
TEST(PdiffInCPP, HugeCounts) {
    const double v = pdiffInCPP(INT_MAX / 2, INT_MAX, INT_MAX / 2, INT_MAX - 1, 0.0, 1e-10);
    EXPECT_NEAR(v, 0.5, 1e-3);
    // Beta(2^31, 1) has sd 4.7e-10 just below 1, where doubles are 1.1e-16
    // apart: the nodes are quantised to 2.4e-7 of an sd, which bounds the
    // accuracy of any rule there far above the tolerance.
    EXPECT_NEAR(pdiffInCPP(INT_MAX, INT_MAX, 0, INT_MAX, 0.5, 1e-10), 1.0, 1e-6);
}

// Each end's tail probability is within 2e-9 of its target (the search's
// 1e-10 on the probability, plus the integrations' error), also where an
// end lies beyond the observed difference.
TEST(PdiffCI, EndsReachTheirTargets) {
    const Counts cases[] = {
        {0, 3, 1, 1},     {0, 1, 0, 30},      {1, 1, 0, 1},       {0, 1, 1, 1},
        {5, 5, 0, 5},     {0, 5, 5, 5},       {3, 10, 6, 20},     {1, 2, 1, 1},
        {120, 1000, 100, 1000},               {30, 100, 45, 100}, {0, 2, 0, 2},
        {5000, 100000, 4900, 100000},
    };
    for (const Counts& c : cases) {
        for (double tail : {0.025, 0.1}) {
            const Bounds b = pdiffCIInCPP(c.s1, c.n1, c.s2, c.n2, tail, 0);
            EXPECT_LE(b.lower, b.upper);
            EXPECT_NEAR(pdiffInCPP(c.s1, c.n1, c.s2, c.n2, b.lower, 1e-14), 1 - tail, 2e-9)
                << c.s1 << "/" << c.n1 << " vs " << c.s2 << "/" << c.n2;
            EXPECT_NEAR(pdiffInCPP(c.s1, c.n1, c.s2, c.n2, b.upper, 1e-14), tail, 2e-9)
                << c.s1 << "/" << c.n1 << " vs " << c.s2 << "/" << c.n2;
        }
    }
}

TEST(PdiffCI, ReservedAndNaNTail) {
    const Bounds ref = pdiffCIInCPP(3, 10, 6, 20, 0.05, 0);
    const Bounds other = pdiffCIInCPP(3, 10, 6, 20, 0.05, INT_MIN);
    EXPECT_EQ(ref.lower, other.lower);
    EXPECT_EQ(ref.upper, other.upper);
    EXPECT_EQ(ref.lower, pdiffCI_low(3, 10, 6, 20, 0.05, 7));
    EXPECT_EQ(ref.upper, pdiffCI_high(3, 10, 6, 20, 0.05, 7));

    // A NaN target stops each search at its first trial value.
    const double dhat = 0.3 - 0.3;
    const Bounds nan = pdiffCIInCPP(3, 10, 6, 20, kNaN, 0);
    EXPECT_EQ(nan.lower, (dhat - 1.0) * 0.5);
    EXPECT_EQ(nan.upper, (dhat + 1.0) * 0.5);
}

TEST(PdiffCI, InvalidCountsRaise) {
    EXPECT_THROW(pdiffCIInCPP(11, 10, 3, 10, 0.05, 0), std::domain_error);
    EXPECT_THROW(pdiffCIInCPP(3, 10, -1, 10, 0.05, 0), std::domain_error);
}

TEST(PdiffInRegion, Band) {
    // Band probabilities against the closed form via symmetry is not
    // available; use the tail probability at a tight tolerance instead.
    const double h = 0.1;
    const double band = pdiffInRegion(3, 10, 6, 20, h);
    EXPECT_NEAR(band,
                pdiffInCPP(3, 10, 6, 20, -h, 1e-16) - pdiffInCPP(3, 10, 6, 20, h, 1e-16),
                1e-13);
    // The exchange integrates the sample with the larger proportion, so both
    // orders compute the very same values.
    EXPECT_EQ(pdiffInRegion(2, 10, 5, 10, 0.2), pdiffInRegion(5, 10, 2, 10, 0.2));
    EXPECT_EQ(pdiffInRegion(2, 10, 5, 10, 0.2),
              pdiffInCPP(5, 10, 2, 10, -0.2, 1e-16) - pdiffInCPP(5, 10, 2, 10, 0.2, 1e-16));
}

// A difference of the two tail probabilities within 1e-10 outside [0, 1] is
// moved onto the nearer end; these counts need it.  1/7 against 0/1 at
// halfWidth 1: the tails come out as 1 + 2^-52 and 0.  3/10 against 6/20 at
// halfWidth -1e-12: a band of width 2e-12 with the sign flipped, -4.8e-12.
TEST(PdiffInRegion, SnapsOntoTheUnitInterval) {
    const struct {
        int s1, n1, s2, n2;
        double h, want;
    } cases[] = {
        {0, 1, 1, 7, 1.0, 1.0},
        {1, 7, 0, 1, 1.0, 1.0},
        {3, 10, 6, 20, -1e-12, 0.0},
    };
    for (const auto& c : cases) {
        // The samples in the order that the band integrates them.
        const bool swap = static_cast<double>(c.s2) / c.n2 > static_cast<double>(c.s1) / c.n1;
        const int a = swap ? c.s2 : c.s1, b = swap ? c.n2 : c.n1;
        const int x = swap ? c.s1 : c.s2, y = swap ? c.n1 : c.n2;
        const double raw = pdiffInCPP(a, b, x, y, -c.h, 1e-16) - pdiffInCPP(a, b, x, y, c.h, 1e-16);
        EXPECT_NE(raw, c.want) << c.s1 << "/" << c.n1 << " h=" << c.h;
        EXPECT_LE(std::fabs(raw - c.want), 1e-10);
        EXPECT_EQ(pdiffInRegion(c.s1, c.n1, c.s2, c.n2, c.h), c.want)
            << c.s1 << "/" << c.n1 << " vs " << c.s2 << "/" << c.n2 << " h=" << c.h;
    }
    // Farther outside, the difference is returned as it is.
    EXPECT_LT(pdiffInRegion(3, 10, 6, 20, -1e-6), -1e-10);
}

TEST(PdiffInRegion, EdgeHalfWidths) {
    EXPECT_EQ(pdiffInRegion(3, 10, 6, 20, 0.0), 0.0);
    EXPECT_EQ(pdiffInRegion(3, 10, 6, 20, kNaN), 0.0);
    for (double h : {1.0, 1.5, 10.0}) EXPECT_NEAR(pdiffInRegion(3, 10, 6, 20, h), 1.0, 1e-12);
    // A negative half-width gives the negative of the band.
    EXPECT_EQ(pdiffInRegion(3, 10, 6, 20, -0.1), -pdiffInRegion(3, 10, 6, 20, 0.1));
    for (double h : {kInf, -kInf}) EXPECT_THROW(pdiffInRegion(3, 10, 6, 20, h), std::domain_error);
    // No trials in sample 1: its proportion is NaN and the order stays.
    EXPECT_NEAR(pdiffInRegion(0, 0, 2, 4, 0.25),
                pdiffInCPP(0, 0, 2, 4, -0.25, 1e-16) - pdiffInCPP(0, 0, 2, 4, 0.25, 1e-16), 0.0);
}

// The work limit of a tail probability.  A posterior pinned at 1 by 10^9
// trials with a tolerance of 1e-16 is the case it is for: no sub-range meets
// the tolerance (the nodes are rounded to doubles 1.1e-16 apart, where the
// density t^(10^9) changes by 1e-7 per double), so without a limit the
// recursion splits down to adjacent doubles, 6.6 million evaluations at
// delta = -0.1, where the integrand is the density alone and cheap.
TEST(PdiffWork, LimitBoundsTheWorkAndIsReported) {
    const int n = 1000000000;
    const struct {
        std::uintmax_t budget;
        double seconds;
        std::uintmax_t atLeast, atMost;
    } cases[] = {
        // The budget: a split is refused only when its 30 evaluations do
        // not fit; each of the call's later ranges makes its 18.
        {20000, 1e9, 20000 - 30, 20000 + 4 * 18},
        {100000, 1e9, 100000 - 30, 100000 + 4 * 18},
        // No time at all: the clock is first read at 2^14 evaluations and
        // then every 1024; the steps still pending finish their own 5
        // evaluations each (at most 5 per level of a recursion some 12
        // levels deep).
        {std::uintmax_t{1} << 40, 0.0, 16384, 16384 + 1024 + 5 * 5 * 40 + 4 * 18},
    };
    for (const auto& c : cases) {
        TailWork work;
        work.maxEvaluations = c.budget;
        work.seconds = c.seconds;
        const double v = pdiffInCPP(n, n, 900000000, n, -0.1, 1e-16, work);
        EXPECT_TRUE(work.cut) << c.budget;
        EXPECT_GE(work.evaluations, c.atLeast) << c.budget;
        EXPECT_LE(work.evaluations, c.atMost) << c.budget;
        // P(p1 - p2 >= -0.1) is 1 - 1e-(10^7) or so; the unrefined estimate
        // stays within the rounding noise of the density's values.
        EXPECT_NEAR(v, 1.0, 1e-6) << c.budget;
    }
}

// Below the limit the call is the plain one, bit for bit, and says so.
TEST(PdiffWork, BelowTheLimitNothingChanges) {
    for (const Counts& c : kTable) {
        for (double d : {-0.05, 0.0, 0.01}) {
            TailWork work;
            const double v = pdiffInCPP(c.s1, c.n1, c.s2, c.n2, d, 1e-10, work);
            EXPECT_EQ(v, pdiffInCPP(c.s1, c.n1, c.s2, c.n2, d, 1e-10));
            EXPECT_FALSE(work.cut);
            EXPECT_GE(work.evaluations, 3u * 18);  // three to five ranges

            // A budget of exactly what the call spent changes nothing; one
            // that allows no split cuts every call that split.
            TailWork exact;
            exact.maxEvaluations = work.evaluations;
            EXPECT_EQ(pdiffInCPP(c.s1, c.n1, c.s2, c.n2, d, 1e-10, exact), v);
            EXPECT_FALSE(exact.cut);
            EXPECT_EQ(exact.evaluations, work.evaluations);
            if (work.evaluations > 5 * 18) {
                TailWork less;
                less.maxEvaluations = 18;
                pdiffInCPP(c.s1, c.n1, c.s2, c.n2, d, 1e-10, less);
                EXPECT_TRUE(less.cut);
            }
        }
    }
    // Both uniform at delta = 0: the integrand is t, which each range's
    // first step integrates exactly.
    TailWork uniform;
    EXPECT_NEAR(pdiffInCPP(0, 0, 0, 0, 0.0, 1e-10, uniform), 0.5, 1e-12);
    EXPECT_EQ(uniform.evaluations, 3u * 18);
    EXPECT_FALSE(uniform.cut);

    // The band adds up the work of its two tail probabilities.
    TailWork band, minus, plus;
    const double b = pdiffInRegion(3, 10, 6, 20, 0.1, band);
    EXPECT_EQ(b, pdiffInRegion(3, 10, 6, 20, 0.1));
    pdiffInCPP(3, 10, 6, 20, -0.1, 1e-16, minus);
    pdiffInCPP(3, 10, 6, 20, 0.1, 1e-16, plus);
    EXPECT_EQ(band.evaluations, minus.evaluations + plus.evaluations);
    EXPECT_FALSE(band.cut);
    // and passes its limit on to both.
    TailWork small;
    small.maxEvaluations = 100;
    pdiffInRegion(3, 10, 6, 20, 0.1, small);
    EXPECT_TRUE(small.cut);
}
