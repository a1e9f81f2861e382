// The uniform expansion (fast/beta_expansion.h) at smaller shapes 100 to
// 1000, prepared once per posterior as the fast engine's integrals take it
// (fast/beta.h, Prepared), against 50-digit evaluation at the same double
// argument and against Boost's incomplete beta in double (what cdf() and
// sf() take there).  For each pair: the largest absolute error of cdf and
// sf and the largest error relative to the smaller tail (its reference
// above 1e-300), within 8 sd and out to 40 sd; the share of points within
// 8 sd where |y| exceeds kMaxDeviation (those take Boost's evaluation);
// and the cost per evaluation within 8 sd, in ns, of the prepared
// expansion (X), Boost's double (B) and the 50-digit error of Boost (B abs).
//
// Build: bash bench/fast/build.sh; run: build/fast/expansion_small [--quick]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <boost/math/special_functions/beta.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include "fast/beta.h"

using boost::multiprecision::cpp_bin_float_50;
namespace fast = tarvolen::fast;

namespace {

template <class F>
double nsPer(F f, const std::vector<double>& xs) {
    volatile double sink = 0;
    long reps = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double el = 0;
    do {
        for (double x : xs) sink = sink + f(x);
        ++reps;
        el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (el < 0.05);
    return 1e9 * el / (static_cast<double>(reps) * xs.size());
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    struct Pair {
        double a, b;
        const char* kind;
    };
    std::vector<Pair> pairs;
    for (double lo : {50.0, 70.0, 100.0, 112.0, 150.0, 200.0, 300.0, 500.0, 1000.0}) {
        for (double ratio : {0.5, 0.1, 1e-2, 1e-4, 1e-6}) {
            const double hi = std::round(lo * (1 - ratio) / ratio);
            const bool frac = ratio == 1e-2 || ratio == 0.5;
            const double a = frac ? lo + 0.37 : lo, b = frac ? hi + 0.61 : hi;
            pairs.push_back({a, b, ratio == 0.5 ? "balanced" : "lopsided"});
            if (ratio != 0.5) pairs.push_back({b, a, "mirrored"});
        }
    }
    pairs.push_back({112, 11001, "bench"});
    pairs.push_back({2001, 98001, "bench"});
    std::printf("%-9s %10s %10s | %9s %9s %9s | %6s | %9s | %6s %6s | %9s %9s %9s | %6s %6s\n", "kind",
                "a", "b", "X abs", "X rel8", "X rel40", "beyond", "B abs", "ns X", "ns B", "D rel8",
                "D rel24", "Bd rel8", "ns D", "ns Bd");
    for (const Pair& pr : pairs) {
        const double a = pr.a, b = pr.b, n = a + b;
        const fast::Beta p{a, b};
        fast::detail::ExpansionSetup k;
        fast::detail::expansionSetup(p, k, true);
        auto ex = [&](double x, bool upper) { return fast::detail::expansionTailWith(p, k, x, upper); };
        const double m = a / n, sd = std::sqrt(a * b / (n * n * (n + 1)));
        std::vector<double> xs, bulk;
        for (double j = -40; j <= 40; j += quick ? 1 : 0.25) {
            const double x = m + j * sd;
            if (x > 0 && x < 1) xs.push_back(x);
            if (std::fabs(j) <= 8 && x > 0 && x < 1) bulk.push_back(x);
        }
        double xabs = 0, xrel8 = 0, xrel = 0, babs = 0;
        for (double x : xs) {
            const cpp_bin_float_50 A(a), B(b), X(x);
            const cpp_bin_float_50 rc50 = boost::math::ibeta(A, B, X);
            const cpp_bin_float_50 rs50 = boost::math::ibetac(A, B, X);
            const bool lowSmall = rc50 <= rs50;
            const cpp_bin_float_50 small50 = lowSmall ? rc50 : rs50;
            const double rc = static_cast<double>(rc50), rs = static_cast<double>(rs50);
            const double c = ex(x, false), s = ex(x, true);
            xabs = std::max({xabs, std::fabs(c - rc), std::fabs(s - rs)});
            const double bc = boost::math::ibeta(a, b, x, fast::Policy());
            const double bs = boost::math::ibetac(a, b, x, fast::Policy());
            babs = std::max({babs, std::fabs(bc - rc), std::fabs(bs - rs)});
            const double sm = lowSmall ? c : s;
            if (small50 > 1e-300) {
                const double rel = static_cast<double>(abs((cpp_bin_float_50(sm) - small50) / small50));
                xrel = std::max(xrel, rel);
                if (std::fabs(x - m) <= 8.000001 * sd) xrel8 = std::max(xrel8, rel);
            }
        }
        // The centred density (fast/beta.h, detail::centred) against 50 digits,
        // within 8 sd and out to 24 sd (relative), and Boost's double density.
        const fast::detail::Centred kc = fast::detail::centred(p);
        auto cd = [&](double x) { return std::exp(fast::detail::centredLogPdf(kc, x)); };
        double drel8 = 0, drel = 0, bdrel8 = 0;
        for (double j = -24; j <= 24; j += quick ? 1 : 0.25) {
            const double x = m + j * sd;
            if (!(x > 0 && x < 1)) continue;
            const cpp_bin_float_50 d50 = boost::math::ibeta_derivative(cpp_bin_float_50(a), cpp_bin_float_50(b),
                                                                      cpp_bin_float_50(x));
            if (!(d50 > 1e-300)) continue;
            const double rel = static_cast<double>(abs((cpp_bin_float_50(cd(x)) - d50) / d50));
            const double brel = static_cast<double>(
                abs((cpp_bin_float_50(boost::math::ibeta_derivative(a, b, x, fast::Policy())) - d50) / d50));
            drel = std::max(drel, rel);
            if (std::fabs(j) <= 8) {
                drel8 = std::max(drel8, rel);
                bdrel8 = std::max(bdrel8, brel);
            }
        }
        const double nd = nsPer(cd, bulk);
        const double nbd =
            nsPer([&](double x) { return boost::math::ibeta_derivative(a, b, x, fast::Policy()); }, bulk);
        int beyond = 0;
        for (double x : bulk) {
            const double delta = (x - k.c) - k.cl;
            const double e = -(a * boost::math::log1pmx(delta / k.c, fast::Policy()) +
                               b * boost::math::log1pmx(-delta / k.q, fast::Policy()));
            if (std::sqrt(e) * k.rootTwoOverS > fast::detail::expansion::kMaxDeviation) ++beyond;
        }
        const double nx = nsPer([&](double x) { return ex(x, false); }, bulk);
        const double nb = nsPer([&](double x) { return boost::math::ibeta(a, b, x, fast::Policy()); }, bulk);
        std::printf("%-9s %10.7g %10.7g | %9.2e %9.2e %9.2e | %5.0f%% | %9.2e | %6.0f %6.0f | %9.2e %9.2e %9.2e | %6.0f %6.0f\n",
                    pr.kind, a, b, xabs, xrel8, xrel, 100.0 * beyond / bulk.size(), babs, nx, nb, drel8, drel,
                    bdrel8, nd, nbd);
        std::fflush(stdout);
    }
    return 0;
}
