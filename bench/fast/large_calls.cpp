// Per-call time of the fast engine's pdiffCI() (diffInterval at 95%) and
// pdiff() at delta = 0 (tail()) at 1e5 to 1e9 trials per arm, on the expert
// table's cells (bench/experts.R: balanced 0.12 n / n against 0.10 n / n,
// lopsided 0.02 n / n against (0.01 n / 9) / (n / 9)), in plain C++, with
// the nodes' Beta evaluations per call where the build counts them.  For
// perf: `perf record build/fast/large_calls <seconds>`.  Build with
// bench/fast/build.sh.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fast/engine.h"

using namespace tarvolen::fast;

template <class F>
double perCall(F f, double budget) {
    using clock = std::chrono::steady_clock;
    volatile double sink = f();  // warm
    int reps = 0;
    const auto t0 = clock::now();
    double el = 0;
    do {
        sink = sink + f();
        ++reps;
        el = std::chrono::duration<double>(clock::now() - t0).count();
    } while (el < budget);
    return el / reps;
}

int main(int argc, char** argv) {
    // Arguments: seconds per timing, and "ci" or "zero" to time one call only.
    const double budget = argc > 1 ? std::atof(argv[1]) : 0.3;
    const char* only = argc > 2 ? argv[2] : "";
    const bool doCI = only[0] != 'z', doZero = only[0] != 'c';
    const double ns[] = {1e5, 1e6, 1e9};
    std::printf("cell,pdiffCI_us,pdiff0_us,lower,upper,pdiff0\n");
    for (double n : ns) {
        for (int kind = 0; kind < 2; ++kind) {
            double s1, n1, s2, n2;
            if (kind == 0) {
                s1 = std::round(0.12 * n), n1 = n, s2 = std::round(0.10 * n), n2 = n;
            } else {
                s1 = std::round(0.02 * n), n1 = n, s2 = std::round(0.01 * n / 9),
                n2 = std::max(1.0, std::round(n / 9));
            }
            const Beta p1{s1 + 1, n1 - s1 + 1}, p2{s2 + 1, n2 - s2 + 1};
            Interval iv{0, 0};
            const double tCI = doCI ? perCall([&] {
                iv = diffInterval(p1, p2, 0.025);
                return iv.lower;
            }, budget) : 0.0;
            const double t0 = doZero ? perCall([&] { return tail(p1, p2, 0.0); }, budget) : 0.0;
            std::printf("%s %g,%.2f,%.3f,%.17g,%.17g,%.17g\n", kind == 0 ? "balanced" : "lopsided",
                        n, 1e6 * tCI, 1e6 * t0, iv.lower, iv.upper, tail(p1, p2, 0.0));
        }
    }
    return 0;
}
