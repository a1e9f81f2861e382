// The uniform expansion of the incomplete beta ratio (fast/beta_expansion.h,
// detail::expansionTail) against the evaluation it replaces, measured:
// errors against 50-digit evaluation at the same double argument, and the
// cost per evaluation in ns.
//
//   X  the expansion, detail::expansionTail
//   P  the previous evaluation: the centred continued fraction
//      (detail::centredTail) above a smaller shape of kLongDoubleShape (1e7),
//      Boost's ibeta / ibetac in double below
//
// Grid: smaller shape 300 .. 5e8, a / (a + b) from 1e-6 to 1/2, integer and
// not, and mirrored; points at -40 .. 40 standard deviations about the mean
// in steps of one, and far tails (E = 700 to 800, where the value
// underflows).  For each pair, the largest absolute error of cdf and sf,
// and the largest error relative to min(cdf, sf) of the smaller one (its
// reference above 1e-300), within 8 sd and over all points; and where the
// reference is below the smallest double, the largest value returned.
//
// Build: bash bench/fast/build.sh; run: build/fast/expansion [--quick]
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

double previous(const fast::Beta& p, double x, bool upper) {
    return fast::detail::fractionTail(p, x, upper);
}

double expansion(const fast::Beta& p, double x, bool upper) {
    return fast::detail::expansionTail(p, x, upper);
}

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

struct Errors {
    double abs = 0, rel8 = 0, rel = 0, under = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    struct Pair {
        double a, b;
        const char* kind;
    };
    std::vector<Pair> pairs;
    const double maxShape = fast::kMaxShape;
    for (double lo : {3e2, 1e3, 3e3, 1e4, 3e4, 1e5, 1e6, 1e7, 1e8, 5e8}) {
        for (double ratio : {0.5, 0.1, 1e-2, 1e-4, 1e-6}) {
            const double hi = std::round(lo * (1 - ratio) / ratio);
            if (hi > maxShape) continue;
            const bool frac = ratio == 1e-2 || ratio == 0.5;
            const double a = frac ? lo + 0.37 : lo, b = frac ? hi + 0.61 : hi;
            pairs.push_back({a, b, ratio == 0.5 ? "balanced" : "lopsided"});
            if (ratio != 0.5) pairs.push_back({b, a, "mirrored"});
        }
    }
    std::printf("%-9s %12s %12s | %9s %9s %9s %9s | %9s %9s %9s %9s | %7s %7s %7s\n", "kind", "a", "b",
                "X abs", "X rel8", "X rel", "X under", "P abs", "P rel8", "P rel", "P under", "ns X",
                "ns P", "ns Bst");
    for (const Pair& pr : pairs) {
        const double a = pr.a, b = pr.b, n = a + b;
        const fast::Beta p{a, b};
        const double m = a / n, sd = std::sqrt(a * b / (n * n * (n + 1)));
        std::vector<double> xs, bulk;
        for (int j = -40; j <= 40; j += quick ? 4 : 1) {
            const double x = m + j * sd;
            if (x > 0 && x < 1) xs.push_back(x);
            if (std::abs(j) <= 8 && x > 0 && x < 1) bulk.push_back(x);
        }
        // far tails: E from 700 to 800 by the normal approximation, and 45 sd
        for (double e : {700.0, 745.0, 760.0, 800.0}) {
            for (int side : {-1, 1}) {
                const double x = m + side * std::sqrt(2 * e) * sd;
                if (x > 0 && x < 1) xs.push_back(x);
            }
        }
        Errors ex, pv;
        for (double x : xs) {
            const cpp_bin_float_50 A(a), B(b), X(x);
            const cpp_bin_float_50 rc50 = boost::math::ibeta(A, B, X);
            const cpp_bin_float_50 rs50 = boost::math::ibetac(A, B, X);
            const bool lowSmall = rc50 <= rs50;
            const cpp_bin_float_50 small50 = lowSmall ? rc50 : rs50;
            const double rc = static_cast<double>(rc50), rs = static_cast<double>(rs50);
            const bool inBulk = std::fabs(x - m) <= 8.000001 * sd;
            for (int which = 0; which < 2; ++which) {
                Errors& er = which ? pv : ex;
                const double c = which ? previous(p, x, false) : expansion(p, x, false);
                const double s = which ? previous(p, x, true) : expansion(p, x, true);
                er.abs = std::max({er.abs, std::fabs(c - rc), std::fabs(s - rs)});
                const double sm = lowSmall ? c : s;
                if (small50 > 1e-300) {
                    const double rel = static_cast<double>(abs((cpp_bin_float_50(sm) - small50) / small50));
                    er.rel = std::max(er.rel, rel);
                    if (inBulk) er.rel8 = std::max(er.rel8, rel);
                } else if (small50 < 4.9e-324) {
                    er.under = std::max(er.under, sm);
                }
            }
        }
        const double nx = nsPer([&](double x) { return expansion(p, x, false); }, bulk);
        const double np = nsPer([&](double x) { return previous(p, x, false); }, bulk);
        const double nb = nsPer([&](double x) { return boost::math::ibeta(a, b, x, fast::Policy()); }, bulk);
        std::printf("%-9s %12.7g %12.7g | %9.2e %9.2e %9.2e %9.2e | %9.2e %9.2e %9.2e %9.2e | %7.0f %7.0f %7.0f\n",
                    pr.kind, a, b, ex.abs, ex.rel8, ex.rel, ex.under, pv.abs, pv.rel8, pv.rel, pv.under,
                    nx, np, nb);
        std::fflush(stdout);
    }
    return 0;
}
