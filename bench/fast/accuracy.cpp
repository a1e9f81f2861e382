// Accuracy of the fast engine's tails against 50-digit references, for the
// switching rule of its Beta evaluation (fast/beta.h).  Not a test: build it
// with different TARVOLEN_FAST_*_LONG_DOUBLE_SHAPE values to compare rules.
//
//   accuracy refs K I FILE   writes the references of cases I, I+K, ... to FILE
//   accuracy check FILES...  prints the worst errors of the engine against them
//
// References: the exact finite sum at d = 0 (integer shapes), otherwise the
// 50-digit tanh-sinh integral (tests/cpp/fast_reference.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fast/engine.h"
#include "../../tests/cpp/fast_reference.h"

using namespace tarvolen::fast;

// Builds a fixed list of sample pairs and shifts, and runs in one of two modes over it. The refs
// mode computes a slow reference per case and writes the inputs beside it; the check mode takes
// the inputs from those files, not from the grid, and evaluates both tails of the engine on them.
// References therefore have to be written before a check, but can then serve builds with different
// switching rules.
struct Case {
    double a1, b1, a2, b2, d;
};

static std::vector<Case> grid() {
    const double counts[][2] = {{0, 0},     {0, 1},       {1, 1},     {3, 10},      {6, 20},
                                {9, 10},    {120, 1000},  {100, 1000}, {0, 50},     {50, 50},
                                {18, 900},  {5000, 1e5},  {4900, 1e5}, {1, 1e5},    {0, 1e6},
                                {20, 1e6},  {15, 1e6},    {5e5, 1e6},  {4.99e5, 1e6}, {0, 1e9},
                                {1, 1e9},   {5, 1e9},     {30, 1e9},   {5e8, 1e9},  {4.9999e8, 1e9},
                                {1e9, 1e9}, {1e7, 1e9}};
    // Each entry is a row number in counts, so the values must stay within 0 to 26, and inserting
    // a row in the middle of counts would change which samples are paired.
    const int pairs[][2] = {{0, 0},   {1, 2},   {3, 4},   {5, 1},   {6, 7},   {8, 9},   {10, 8},
                            {11, 12}, {13, 14}, {15, 16}, {17, 18}, {19, 20}, {21, 14}, {23, 24},
                            {25, 19}, {26, 23}, {22, 21}, {20, 15}, {6, 26}, {2, 19}, {14, 9}};
    std::vector<Case> out;
    for (auto& pr : pairs) {
        const double* c1 = counts[pr[0]];
        const double* c2 = counts[pr[1]];
        for (int prior = 0; prior < 2; ++prior) {
            const double k = prior ? 0.5 : 1.0;  // uniform, Jeffreys
            // The prior adds k to successes and to failures: 3 out of 10 becomes Beta(4, 8) with k
            // = 1 and Beta(3.5, 7.5) with k = 0.5.
            const Beta p1{c1[0] + k, c1[1] - c1[0] + k}, p2{c2[0] + k, c2[1] - c2[0] + k};
            const double n1 = p1.a + p1.b, n2 = p2.a + p2.b;
            // Mean and standard deviation of p1 - p2; the samples are independent, so their Beta
            // variances add.
            const double mu = p1.a / n1 - p2.a / n2;
            const double sg = std::sqrt(p1.a * p1.b / (n1 * n1 * (n1 + 1)) +
                                        p2.a * p2.b / (n2 * n2 * (n2 + 1)));
            const double ks[] = {-6, -2, 0, 1.5, 6};
            // Only the uniform prior gets d = 0, since its integer shapes are what the exact sum
            // needs.
            if (prior == 0) out.push_back({p1.a, p1.b, p2.a, p2.b, 0.0});
            for (double kk : ks) {
                const double d = mu + kk * sg;
                // Shifts outside (-1, 1) are dropped, and so is a computed 0, which would repeat
                // the case above. For two empty samples under the uniform prior mu = 0 and sg =
                // 0.408, so -2.45, 0 and 2.45 go while -0.816 and 0.612 stay.
                if (d > -1 && d < 1 && d != 0) out.push_back({p1.a, p1.b, p2.a, p2.b, d});
            }
        }
    }
    return out;
}

int main(int argc, char** argv) {
    const std::vector<Case> cases = grid();
    if (argc >= 5 && std::strcmp(argv[1], "refs") == 0) {
        const int K = std::atoi(argv[2]), I = std::atoi(argv[3]);
        FILE* f = std::fopen(argv[4], "w");
        // Striding by K lets K processes with I = 0 to K-1 share the grid without overlap, and
        // spreads neighbouring cases over them.
        for (std::size_t i = I; i < cases.size(); i += K) {
            const Case& c = cases[i];
            ref50::R r;
            const bool ints = c.a1 == std::floor(c.a1) && c.a2 == std::floor(c.a2) &&
                              c.b1 == std::floor(c.b1) && c.b2 == std::floor(c.b2);
            // The sum is used only while the smaller success shape is below 2e6; 5e8 against
            // 4.9999e8 successes at d = 0 goes to the integral.
            if (c.d == 0 && ints && std::min(c.a1, c.a2) < 2e6) {
                r = ref50::exactGreater((long long)c.a1, (long long)c.b1, (long long)c.a2,
                                        (long long)c.b2);
            } else {
                r = ref50::tail50({c.a1, c.b1}, {c.a2, c.b2}, c.d);
            }
            // 17 significant digits bring a double back exactly, so the check evaluates the very
            // shapes and shift the reference was computed for.
            std::fprintf(f, "%zu %.17g %.17g %.17g %.17g %.17g %.25e\n", i, c.a1, c.b1, c.a2,
                         c.b2, c.d, static_cast<double>(r));
            // Flushing after each case keeps the finished references if a long run is stopped.
            std::fflush(f);
        }
        std::fclose(f);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "check") == 0) {
        double worst = 0, sumT = 0;
        int n = 0;
        for (int fi = 2; fi < argc; ++fi) {
            FILE* f = std::fopen(argv[fi], "r");
            if (!f) continue;
            std::size_t i;
            double a1, b1, a2, b2, d, r;
            while (std::fscanf(f, "%zu %lf %lf %lf %lf %lf %lf", &i, &a1, &b1, &a2, &b2, &d, &r) ==
                   7) {
                const auto t0 = std::chrono::steady_clock::now();
                const double tol = std::getenv("TOL") ? std::atof(std::getenv("TOL")) : 1e-12;
                const double v = tail({a1, b1}, {a2, b2}, d, tol);
                const double lv = lowerTail({a1, b1}, {a2, b2}, d, tol);
                const auto t1 = std::chrono::steady_clock::now();
                sumT += std::chrono::duration<double, std::micro>(t1 - t0).count();
                // Both errors are absolute: where r is 1e-20, a result of 0 counts as accurate.
                // The lower tail is compared with the complement of the same reference.
                const double e = std::max(std::fabs(v - r), std::fabs(lv - (1 - r)));
                if (e > 2e-13 || (argc > 2 && std::getenv("VERBOSE")))
                    std::printf("  %.10g %.10g %.10g %.10g d=%.6g  ref=%.6e err=%.2e  %.1f us\n", a1,
                                b1, a2, b2, d, r, e,
                                std::chrono::duration<double, std::micro>(t1 - t0).count());
                worst = std::max(worst, e);
                ++n;
            }
            std::fclose(f);
        }
        std::printf("cases %d worst %.2e  (both tails: %.1f us per case)\n", n, worst, sumT / n);
        return 0;
    }
    // Without a recognised mode and enough arguments, only the size of the grid is printed, which
    // helps in choosing K.
    std::printf("%zu cases\n", cases.size());
    return 1;
}
