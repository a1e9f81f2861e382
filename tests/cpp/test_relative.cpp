// The relative lift on the fast engine: fast::ratioTail() and the
// interval's searches (decision/relative.cpp), against closed forms that
// hold for any real shapes, spikes (shapes down to 0.001) included:
// for p1 ~ Beta(a, 1) and p2 ~ Beta(c, 1), F1(x) = x^a, so
//   P(p1 >= r p2) = 1 - c r^a / (a + c)        for r <= 1,
//                 = r^(-c) a / (a + c)          for r >= 1,
// and the interval's ends invert these in closed form.  And the range of
// shapes the core accepts.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "decision/decision.h"
#include "fast/beta.h"
#include "fast/engine.h"
#include "quad/shortfall.h"

namespace {

using tarvolen::fast::Beta;
namespace dec = tarvolen::decision;
namespace fast = tarvolen::fast;

double closedUpper(double a, double c, double r) {
    return r <= 1 ? 1 - c * std::pow(r, a) / (a + c) : std::pow(r, -c) * a / (a + c);
}

// Every tail within 1e-12 absolute (the engine's target), the upper and
// lower tails each integrated directly, and no shortfall noted.
TEST(RelativeTail, ClosedFormsWithSpikes) {
    // The shortfall is per thread: start clean of what earlier tests on
    // this thread noted.
    tarvolen::quad::takeShortfall();
    const double shapes[] = {0.001, 0.01, 0.1, 0.5, 1, 3.5, 40};
    const double deltas[] = {-0.999, -0.9, -0.5, -1e-9, 0, 1e-9, 0.2, 1, 10, 1e6};
    for (double a : shapes) {
        for (double c : shapes) {
            for (double delta : deltas) {
                const double r = 1 + delta;
                const double want = closedUpper(a, c, r);
                const double up = fast::ratioTail(Beta{a, 1}, Beta{c, 1}, delta, true);
                const double low = fast::ratioTail(Beta{a, 1}, Beta{c, 1}, delta, false);
                EXPECT_NEAR(up, want, 1e-12) << a << " " << c << " " << delta;
                EXPECT_NEAR(low, 1 - want, 1e-12) << a << " " << c << " " << delta;
                EXPECT_EQ(tarvolen::quad::takeShortfall(), 0.0) << a << " " << c << " " << delta;
            }
        }
    }
}

// At delta = 0 the lift's tail is the difference's at 0: P(p1 >= p2) =
// a / (a + c) for the pair above, through both entry points.
TEST(RelativeTail, AtZeroIsTheDifferencesTail) {
    for (double a : {0.001, 0.1, 2.5}) {
        for (double c : {0.001, 0.7, 30.0}) {
            EXPECT_NEAR(dec::relativeTail(Beta{a, 1}, Beta{c, 1}, 0), a / (a + c), 1e-12);
            EXPECT_NEAR(fast::tail(Beta{a, 1}, Beta{c, 1}, 0), a / (a + c), 1e-12);
        }
    }
}

// The ends invert the closed form: upper r = (a / ((a + c) q))^(1 / c) on
// r >= 1, lower r = (q (a + c) / c)^(1 / a) on r <= 1, at tailProb down to
// 1e-16 (whose 1 - q rounds to 1: the lower end is searched on the lower
// tail itself).  Each end's tail is within 1e-12 + 1e-4 q of q (a small
// tail is met to a small relative error), or, for the lower end next to
// -1 (r below 1e-6, where an ulp of the lift is a relative 1e-10 of r),
// the closed form two ulps either side straddles q.
TEST(RelativeInterval, EndsInvertClosedForms) {
    for (double a : {0.5, 2.0, 7.0}) {
        for (double c : {0.3, 1.0, 4.0}) {
            for (double q : {0.025, 1e-6, 1e-16}) {
                const Beta p1{a, 1}, p2{c, 1};
                const double hi = dec::relativeCIHigh(p1, p2, q);
                const double lo = dec::relativeCILow(p1, p2, q);
                EXPECT_LE(lo, hi);
                const double rHi = std::pow(a / ((a + c) * q), 1 / c);
                const double rLo = std::pow(q * (a + c) / c, 1 / a);
                if (rHi >= 1) {
                    EXPECT_NEAR(closedUpper(a, c, 1 + hi), q, 1e-12 + 1e-4 * q)
                        << a << " " << c << " " << q;
                }
                if (rLo <= 1 && rLo > 1e-6) {
                    EXPECT_NEAR(1 - closedUpper(a, c, 1 + lo), q, 1e-12 + 1e-4 * q)
                        << a << " " << c << " " << q;
                } else if (rLo <= 1e-6 && lo > -1) {
                    const double u = 2 * std::numeric_limits<double>::epsilon();
                    EXPECT_LE(1 - closedUpper(a, c, 1 + lo - u), q + 1e-12);
                    EXPECT_GE(1 - closedUpper(a, c, 1 + lo + u), q - 1e-12);
                }
            }
            // At tailProb = 1/2 both ends are the same median.
            EXPECT_EQ(dec::relativeCILow(Beta{a, 1}, Beta{c, 1}, 0.5),
                      dec::relativeCIHigh(Beta{a, 1}, Beta{c, 1}, 0.5));
        }
    }
}

// The former hangs end, and their ends invert the engine's own tails.
TEST(RelativeInterval, HugeCountsAgainstSpikes) {
    const Beta cases[][2] = {{{5.5, 15.5}, {1e9 + 0.5, 0.5}},
                             {{1e9 + 0.5, 0.5}, {0.5, 0.5}},
                             {{1e9, 2}, {5e8 + 1, 5e8 + 1}}};
    for (const auto& c : cases) {
        const double lo = dec::relativeCILow(c[0], c[1], 0.025);
        const double hi = dec::relativeCIHigh(c[0], c[1], 0.025);
        EXPECT_LE(lo, hi);
        if (lo > -1) EXPECT_NEAR(fast::ratioTail(c[0], c[1], lo, false), 0.025, 1e-11);
        if (std::isfinite(hi)) EXPECT_NEAR(fast::ratioTail(c[0], c[1], hi, true), 0.025, 1e-11);
    }
}

// Shapes outside [kMinShape, kMaxShape] are refused, naming the shape and
// the bound; the limits themselves are accepted.
TEST(ShapeRange, OutsideIsRefused) {
    auto message = [](Beta p1, Beta p2) -> std::string {
        try {
            fast::tail(p1, p2, 0.1);
        } catch (const std::domain_error& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message({1e300, 1}, {1, 1}),
              "shape a = 1.0000000000000001e+300 of the first posterior is above the supported "
              "maximum 3147483647");
    EXPECT_EQ(message({1, 1}, {2, 0.0005}),
              "shape b = 0.00050000000000000001 of the second posterior is below the supported "
              "minimum 0.001");
    EXPECT_THROW(fast::diffInterval({1e300, 1}, {3, 4}, 0.025), std::domain_error);
    EXPECT_THROW(fast::band({1, 1e-5}, {3, 4}, 0.1), std::domain_error);
    EXPECT_THROW(fast::centredInterval({1, 4e9}, 0.5, 0.05), std::domain_error);
    EXPECT_THROW(dec::relativeTail(Beta{1, 1}, Beta{1e10, 1}, 0.1), std::domain_error);
    EXPECT_THROW(dec::relativeCIHigh(Beta{1, 1}, Beta{1e-4, 1}, 0.025), std::domain_error);
    EXPECT_NO_THROW(fast::tail({fast::kMinShape, fast::kMaxShape}, {fast::kMaxShape, 1}, 0.0));
    EXPECT_EQ(fast::kMinShape, 0.001);
    EXPECT_EQ(fast::kMaxShape, 1e9 + 2147483647.0);
}

}  // namespace

namespace {

// Two spikes at 1 (n/n against 0/0 under a prior of 0.001): the lift's
// lower end lies within 1e-17 of 0, where 1 + delta rounds to 1 and the
// tail is carried only to first order in its rounding; the search cannot
// meet its target there and says so.
TEST(RelativeInterval, UnreachableEndIsNotedAsInexact) {
    tarvolen::quad::takeShortfall();
    const double lo = dec::relativeCILow(Beta{1.001, 0.001}, Beta{0.001, 0.001}, 0.025);
    const double noted = tarvolen::quad::takeShortfall();
    const double miss = std::fabs(fast::ratioTail(Beta{1.001, 0.001}, Beta{0.001, 0.001}, lo,
                                                  false) - 0.025);
    EXPECT_LT(std::fabs(lo), 1e-15);
    if (miss > 1e-11) EXPECT_GE(noted, 1e-11);
    // The same at the upper end of a spike at 1 against 1e9 successes.
    const Beta p1{0.001, 0.001}, p2{1e9 + 0.001, 0.001};
    const double hi = dec::relativeCIHigh(p1, p2, 0.025);
    const double noted2 = tarvolen::quad::takeShortfall();
    if (std::fabs(fast::ratioTail(p1, p2, hi, true) - 0.025) > 1e-11) EXPECT_GE(noted2, 1e-11);
}

}  // namespace

#include "util/interrupt.h"

namespace {

// A stop asked for reaches the integrals and the searches of both scales
// (formerly a relative interval at 1e9 trials ran minutes without a poll).
TEST(FastInterrupt, StopsTailsBandsAndSearches) {
    tarvolen::requestInterrupt();
    const Beta p1{5.5, 15.5}, p2{1e9 + 0.5, 0.5}, p3{3.01, 0.01};
    EXPECT_THROW(fast::tail(p1, p3, 0.1), tarvolen::Interrupted);
    EXPECT_THROW(fast::band(p1, p3, 0.1), tarvolen::Interrupted);
    EXPECT_THROW(fast::diffInterval(p1, p2, 0.025), tarvolen::Interrupted);
    EXPECT_THROW(fast::ratioTail(p1, p3, 0.1), tarvolen::Interrupted);
    EXPECT_THROW(dec::relativeCIHigh(p1, p2, 0.025), tarvolen::Interrupted);
    EXPECT_THROW(dec::relativeCILow(p1, p2, 0.025), tarvolen::Interrupted);
    tarvolen::clearInterrupt();
    EXPECT_NO_THROW(dec::relativeCILow(p1, p2, 0.025));
}

}  // namespace
