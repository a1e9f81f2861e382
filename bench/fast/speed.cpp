// Speed of the fast engine against the reference core, in plain C++, on the
// benchmark's grid (10 to 1e6 trials; balanced, lopsided, pinned).  Prints
// ratios reference time / fast time per job.  Not run by the tests; build
// with bench/fast/build.sh.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "difference/pdiff.h"
#include "fast/engine.h"
#include "single/single_ci.h"

using namespace tarvolen::fast;

// Times four jobs, each on the fast engine and on the reference core, and prints one CSV row per
// case. perCall runs a job once untimed, then repeats it until the budget in seconds is spent and
// returns the mean seconds per call. Results are folded into a volatile so that the calls cannot
// be optimised away.
template <class F>
double perCall(F f, double budget) {
    using clock = std::chrono::steady_clock;
    volatile double sink = f();  // warm
    int reps = 0;
    const auto t0 = clock::now();
    double el = 0;
    // Testing the time after the call guarantees at least one repetition, so a job slower than the
    // budget is still measured and the division is by 1 or more.
    do {
        sink = sink + f();
        ++reps;
        el = std::chrono::duration<double>(clock::now() - t0).count();
    } while (el < budget);
    return el / reps;
}

int main() {
    // Rows come in threes with the same total, in the order of kinds, because the label is picked
    // by k % 3; the loop's 18 must match the number of rows.
    const int cases[][4] = {
        {1, 5, 0, 5},          {0, 9, 0, 1},          {0, 5, 1, 5},
        {6, 50, 1, 50},        {2, 90, 0, 10},        {0, 50, 1, 50},
        {60, 500, 45, 500},    {18, 900, 0, 100},     {0, 500, 1, 500},
        {600, 5000, 551, 5000}, {180, 9000, 13, 1000}, {0, 5000, 1, 5000},
        {6000, 50000, 5846, 50000}, {1800, 90000, 178, 10000}, {0, 50000, 1, 50000},
        {60000, 500000, 59513, 500000}, {18000, 900000, 1930, 100000}, {0, 500000, 1, 500000}};
    const char* kinds[] = {"balanced", "lopsided", "pinned"};
    std::printf("N,case,pdiff_fast_us,pdiff_ratio,band_fast_us,band_ratio,pdiffCI_fast_us,pdiffCI_ratio,"
                "singleCI_fast_us,singleCI_ratio\n");
    for (int k = 0; k < 18; ++k) {
        const int s1 = cases[k][0], n1 = cases[k][1], s2 = cases[k][2], n2 = cases[k][3];
        // The engine takes Beta shapes and the reference takes counts: 1 out of 5 becomes Beta(2,
        // 5).
        const Beta p1{s1 + 1.0, n1 - s1 + 1.0}, p2{s2 + 1.0, n2 - s2 + 1.0};
        const double v1 = p1.a * p1.b / ((p1.a + p1.b) * (p1.a + p1.b) * (p1.a + p1.b + 1));
        const double v2 = p2.a * p2.b / ((p2.a + p2.b) * (p2.a + p2.b) * (p2.a + p2.b + 1));
        // The band's half-width is one standard deviation of the difference, so it narrows as the
        // samples grow; the first case gives about 0.202.
        const double h = std::sqrt(v1 + v2);
        const double fT = perCall([&] { return tail(p1, p2, 0.0, 1e-10); }, 0.2);
        const double rT = perCall([&] { return pdiffInCPP(s1, n1, s2, n2, 0.0, 1e-10); }, 0.2);
        const double fB = perCall([&] { return band(p1, p2, h); }, 0.2);
        const double rB = perCall([&] { return pdiffInRegion(s1, n1, s2, n2, h); }, 0.2);
        const double fC = perCall([&] { return diffInterval(p1, p2, 0.025).lower; }, 0.2);
        const double rC = perCall([&] { return pdiffCIInCPP(s1, n1, s2, n2, 0.025, 0).lower; }, 0.2);
        const double fS =
            perCall([&] { return centredInterval(p1, double(s1) / n1, 0.05).lower; }, 0.2);
        const double rS = perCall([&] { return singleCIInCPP(s1, n1, 0.05, 0).lower; }, 0.2);
        std::printf("%d,%s,%.1f,%.0f,%.1f,%.0f,%.1f,%.0f,%.2f,%.1f\n", n1 + n2, kinds[k % 3],
                    fT * 1e6, rT / fT, fB * 1e6, rB / fB, fC * 1e6, rC / fC, fS * 1e6, rS / fS);
        std::fflush(stdout);
    }
}
