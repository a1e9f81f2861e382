// The finite sums' first-term product (fast/sums.h): ns per product of
// `factors` factors, factor by factor (a quotient and a product each, one
// dependent chain: the form it replaced) against firstFactors() (blocks of
// independent chains), interleaved in one run, and the relative difference
// of the two; and firstGammaRatio(), the same term in O(1) by the ratio of
// gamma functions (its ns and its relative difference from the blocks):
// the product's cost crosses the ratio's at the crossover kFirstByGamma
// names.  Also ns per term of sumFromFirst().  Built by build.sh with R's
// compiler and flags:  build/fast/first_product [factors ...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fast/sums.h"

using tarvolen::fast::Beta;

namespace {

// The product factor by factor.
__attribute__((noinline)) double byFactor(const Beta& x, const Beta& y, int n) {
    double t = 1;
    for (int j = 0; j < n; ++j) t *= (y.b + j) / (x.b + y.b + j);
    return t;
}

__attribute__((noinline)) double byBlocks(const Beta& x, const Beta& y, int n) {
    return tarvolen::fast::firstFactors(x, y, 0, n, 1);
}

__attribute__((noinline)) double byGamma(const Beta& x, const Beta& y, int n) {
    return tarvolen::fast::firstGammaRatio(x, y, n);
}

__attribute__((noinline)) double terms(const Beta& x, const Beta& y, double t) {
    return tarvolen::fast::sumFromFirst(x, y, t);
}

volatile double sink;

template <class F>
double nsPer(F f, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    double acc = 0;
    for (int r = 0; r < reps; ++r) acc += f(r);
    const auto t1 = std::chrono::steady_clock::now();
    sink = acc;
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100, 200, 300, 400, 500, 1000, 2000, 3000};
    std::printf("%8s %12s %12s %8s %12s %12s %12s %12s\n", "factors", "by factor", "by blocks",
                "ratio", "rel. diff", "by gamma", "gamma diff", "ns / term");
    for (int n : counts) {
        // 2,000 of 10^5 against 111 of 11,111 at n = 2,001: y = Beta(n, 98001).
        const Beta x{112, 11001}, y{static_cast<double>(n), 98001};
        const int reps = std::max(200, 4000000 / std::max(n, 1));
        double a = 1e300, b = 1e300, s = 1e300, g = 1e300;
        for (int round = 0; round < 7; ++round) {  // interleaved; best of the rounds
            a = std::min(a, nsPer([&](int r) { return byFactor(x, Beta{y.a, y.b + (r & 1)}, n); }, reps));
            b = std::min(b, nsPer([&](int r) { return byBlocks(x, Beta{y.a, y.b + (r & 1)}, n); }, reps));
            g = std::min(g, nsPer([&](int r) { return byGamma(x, Beta{y.a, y.b + (r & 1)}, n); },
                                  std::max(reps, 20000)));
            s = std::min(s, nsPer([&](int r) { return terms(Beta{1000, x.b}, y, 0.5 + (r & 1) * 1e-3); },
                                  2000) / 1000);
        }
        const double pa = byFactor(x, y, n), pb = byBlocks(x, y, n), pg = byGamma(x, y, n);
        std::printf("%8d %12.1f %12.1f %8.2f %12.2e %12.1f %12.2e %12.2f\n", n, a, b, a / b,
                    std::fabs(pb - pa) / pa, g, std::fabs(pg - pb) / pb, s);
    }
}
