// The shared integrator, root finder and interrupt poll.

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <gtest/gtest.h>

#include "quad/integrator.h"
#include "quad/roots.h"
#include "quad/shortfall.h"
#include "util/interrupt.h"
#include "util/parallel.h"

namespace {

using tarvolen::quad::Limits;
using tarvolen::quad::Report;
using tarvolen::quad::Span;

struct P {
    std::size_t seg;
    double u0, u1, err, scale, value;
};

// A 15-point Gauss-Kronrod panel of f with Boost's own error estimate.
template <class F>
P gkPanel(const F& f, std::size_t seg, double u0, double u1) {
    using GK = boost::math::quadrature::gauss_kronrod<double, 15>;
    double err = 0, l1 = 0;
    const double v = GK::integrate(f, u0, u1, 0, 0.0, &err, &l1);
    return P{seg, u0, u1, err, l1, v};
}

template <class F>
double integrate(const F& f, double a, double b, const Limits& lim, Report& rep) {
    std::vector<P> out;
    const Span s{0, a, b};
    rep = tarvolen::quad::integrate<P>(
        &s, 1, [&](std::size_t seg, double u0, double u1) { return gkPanel(f, seg, u0, u1); },
        lim, out);
    double sum = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(out[i - 1].u1, out[i].u0);  // position order, no overlap
        }
        sum += out[i].value;
    }
    return sum;
}

// Closed forms: each integral to its target, the reported error honest.
TEST(Integrator, MeetsTargetOnClosedForms) {
    struct Case {
        const char* name;
        double (*f)(double);
        double a, b, exact;
    };
    const Case cases[] = {
        {"exp", [](double x) { return std::exp(x); }, 0, 1, std::exp(1.0) - 1},
        {"sqrt kink", [](double x) { return std::sqrt(x); }, 0, 1, 2.0 / 3},
        {"narrow bell", [](double x) { return std::exp(-1e6 * (x - 0.3) * (x - 0.3)); }, 0, 1,
         std::sqrt(M_PI / 1e6)},
        {"abs kink", [](double x) { return std::fabs(x - 1.0 / 3); }, 0, 1, 5.0 / 18},
    };
    for (const Case& c : cases) {
        Report rep;
        const double v = integrate(c.f, c.a, c.b, Limits{1e-13, 4000}, rep);
        EXPECT_TRUE(rep.met(1e-13)) << c.name << ": error " << rep.error;
        EXPECT_FALSE(rep.budgetReached) << c.name;
        // The estimate bounds the error (a factor of 10 of slack for the
        // Kronrod value being better than the estimate says).
        EXPECT_NEAR(v, c.exact, 10 * std::max(rep.error, 1e-15)) << c.name;
        EXPECT_LE(rep.panels, 4000u) << c.name;
    }
}

// A budget too small for a spike: it stops at the budget and says so, with
// an estimate that still bounds the error.
TEST(Integrator, BudgetIsHonoured) {
    auto f = [](double x) { return 1 / std::sqrt(x + 1e-12); };
    const double exact = 2 * (std::sqrt(1 + 1e-12) - std::sqrt(1e-12));
    for (std::size_t budget : {1u, 3u, 9u, 31u}) {
        Report rep;
        const double v = integrate(f, 0, 1, Limits{1e-14, budget}, rep);
        EXPECT_LE(rep.panels, std::max<std::size_t>(budget, 1)) << budget;
        EXPECT_TRUE(rep.budgetReached) << budget;
        EXPECT_GT(rep.error, 1e-14) << budget;
        EXPECT_LE(std::fabs(v - exact), rep.error) << budget;
    }
}

// Noise: an integrand whose values carry rounding noise of 1e-12 relative
// cannot be driven below it; the integrator stops well inside its budget.
TEST(Integrator, StopsAtRoundingNoise) {
    auto f = [](double x) {
        const double noise = 1e-12 * std::sin(1e7 * x);
        return (1 + noise) * std::exp(-x);
    };
    Report rep;
    const double v = integrate(f, 0, 1, Limits{1e-17, 100000}, rep);
    EXPECT_TRUE(rep.noiseLimited);
    EXPECT_FALSE(rep.budgetReached);
    EXPECT_LT(rep.panels, 2000u);
    EXPECT_NEAR(v, 1 - std::exp(-1.0), 1e-11);
}

// The bits depend on the arguments alone: the same call twice, and in
// threads at once.
TEST(Integrator, SameBitsEveryTime) {
    auto f = [](double x) { return std::log1p(x) * std::sqrt(x); };
    Report rep;
    const double first = integrate(f, 0, 2, Limits{1e-13, 1000}, rep);
    std::vector<double> got(8);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t) {
        ts.emplace_back([&, t] {
            Report r;
            got[t] = integrate(f, 0, 2, Limits{1e-13, 1000}, r);
        });
    }
    for (auto& t : ts) t.join();
    for (double g : got) EXPECT_EQ(g, first);
}

// Empty and NaN spans give nothing and no panels.
TEST(Integrator, EmptySpans) {
    Report rep;
    EXPECT_EQ(integrate([](double) { return 1.0; }, 1, 1, Limits{1e-13, 10}, rep), 0.0);
    EXPECT_EQ(rep.panels, 0u);
    EXPECT_EQ(integrate([](double) { return 1.0; }, NAN, 1, Limits{1e-13, 10}, rep), 0.0);
    EXPECT_EQ(rep.panels, 0u);
}

// An interrupt requested from another thread stops an unbounded-looking
// integration within a panel pair, and leaves no state behind once cleared.
TEST(Integrator, InterruptStopsIt) {
    std::atomic<bool> started(false);
    auto slow = [&](double x) {
        started.store(true);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        return 1 / std::sqrt(std::fabs(x - 0.123456789) + 1e-300);
    };
    std::thread stopper([&] {
        while (!started.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tarvolen::requestInterrupt();
    });
    const auto t0 = std::chrono::steady_clock::now();
    Report rep;
    EXPECT_THROW(integrate(slow, 0, 1, Limits{1e-300, 1u << 30}, rep), tarvolen::Interrupted);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stopper.join();
    EXPECT_LT(secs, 5.0);
    tarvolen::clearInterrupt();
    EXPECT_NO_THROW(tarvolen::pollInterrupt());
}

// A hook on this thread is consulted by elapsed time, and its stop throws.
TEST(Interrupt, HookOnItsThread) {
    static std::atomic<int> calls(0);
    tarvolen::setInterruptHook([] { return ++calls >= 3; });
    const auto t0 = std::chrono::steady_clock::now();
    bool thrown = false;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        try {
            tarvolen::pollInterrupt();
        } catch (const tarvolen::Interrupted&) {
            thrown = true;
            break;
        }
    }
    tarvolen::setInterruptHook(nullptr);
    tarvolen::clearInterrupt();
    EXPECT_TRUE(thrown);
    EXPECT_EQ(calls.load(), 3);
}

// A batch whose task sees the stop ends with Interrupted, not a failure.
TEST(Interrupt, BatchPassesItOn) {
    for (int threads : {1, 3}) {
        std::atomic<int> done(0);
        auto task = [&](std::size_t i) {
            if (i == 5) tarvolen::requestInterrupt();
            tarvolen::pollInterrupt();
            ++done;
        };
        EXPECT_THROW(tarvolen::parallelFor(1000, threads, 1, task, [] {}), tarvolen::Interrupted)
            << threads;
        EXPECT_LT(done.load(), 1000) << threads;
        tarvolen::clearInterrupt();
    }
}

TEST(Roots, SolveWithinBudget) {
    auto f = [](double x) { return std::cos(x) - x; };
    const auto r = tarvolen::quad::solve(f, 0.0, 1.0, f(0.0), f(1.0), 100);
    EXPECT_NEAR(0.5 * (r.lo + r.hi), 0.7390851332151607, 1e-15);
    EXPECT_FALSE(r.budgetReached);
    const auto cut = tarvolen::quad::solve(f, 0.0, 1.0, f(0.0), f(1.0), 2);
    EXPECT_TRUE(cut.budgetReached);
    EXPECT_LE(cut.evaluations, 2u);
    EXPECT_LE(cut.lo, 0.7390851332151607);
    EXPECT_GE(cut.hi, 0.7390851332151607);
    EXPECT_THROW(tarvolen::quad::solve(f, 0.0, 0.5, f(0.0), f(0.5), 100),
                 tarvolen::quad::NoBracket);
}

TEST(Roots, BracketGrowsAndGivesUp) {
    auto f = [](double x) { return 1000 - x; };  // decreasing, root at 1000
    const auto b = tarvolen::quad::bracket(f, 0.0, 1.0, -1e6, 1e6, true, 100);
    EXPECT_LE(b.lo, 1000.0);
    EXPECT_GE(b.hi, 1000.0);
    EXPECT_LE(b.evaluations, 13u);
    EXPECT_THROW(tarvolen::quad::bracket(f, 0.0, 1.0, -1e6, 500, true, 100),
                 tarvolen::quad::NoBracket);
    EXPECT_THROW(tarvolen::quad::bracket(f, 0.0, 1.0, -1e6, 1e6, true, 3),
                 tarvolen::quad::NoBracket);
}

TEST(Roots, BisectDoublesReachesAdjacentDoubles) {
    // A jump (a step at s) anywhere on the line: from any bracket the ends
    // come out as the two doubles about it, within 64 evaluations, across
    // 0 and the subnormals.  f(x) = 1 for x < s, -1 from s on.
    const double cases[] = {0.0,        5e-324,      -5e-324, 1e-310, -2.2e-32,
                            0.3,        -0.7,        1.0,     1e300,  -1e-300};
    for (double s : cases) {
        auto f = [&](double x) { return x < s ? 1.0 : -1.0; };
        for (auto br : {std::make_pair(-1.0, 1.0), std::make_pair(-1e308, 1e308),
                        std::make_pair(-1.79e308, 1.79e308)}) {
            if (!(br.first < s && s <= br.second)) continue;
            const auto r = tarvolen::quad::bisectDoubles(f, br.first, br.second, true);
            EXPECT_FALSE(r.budgetReached) << s;
            EXPECT_LE(r.evaluations, 64u) << s;
            EXPECT_EQ(std::nextafter(r.lo, r.hi), r.hi) << s;  // adjacent
            EXPECT_LT(r.lo, s) << s;
            EXPECT_EQ(r.hi, s) << s;
        }
    }
    // A zero on the way ends it there; a rising f (loPositive = false) too.
    auto rising = [](double x) { return x - 0.25; };
    const auto z = tarvolen::quad::bisectDoubles(rising, 0.0, 0.5, false);
    EXPECT_EQ(z.lo, 0.25);
    EXPECT_EQ(z.hi, 0.25);
    // The budget is honoured.
    auto step = [](double x) { return x < 1e-200 ? 1.0 : -1.0; };
    const auto cut = tarvolen::quad::bisectDoubles(step, -1.0, 1.0, true, 5);
    EXPECT_TRUE(cut.budgetReached);
    EXPECT_EQ(cut.evaluations, 5u);
    EXPECT_LT(cut.lo, 1e-200);
    EXPECT_GE(cut.hi, 1e-200);
}

TEST(Shortfall, ThreadLocalWorst) {
    tarvolen::quad::takeShortfall();
    tarvolen::quad::noteShortfall(1e-10);
    tarvolen::quad::noteShortfall(1e-11);
    std::thread([] { tarvolen::quad::noteShortfall(1.0); }).join();
    EXPECT_EQ(tarvolen::quad::takeShortfall(), 1e-10);
    EXPECT_EQ(tarvolen::quad::takeShortfall(), 0.0);
}

}  // namespace
