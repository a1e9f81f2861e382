// The switching rule of the fast engine's Beta evaluation, by measurement:
// the pointwise error of ibeta / ibetac / ibeta_derivative in double and in
// long double (no promotion) against 50-digit evaluation, on a grid of
// shapes from a few to 1e9 and points from -8 to +8 standard deviations.
// Prints one line per shape pair: a b errDouble errLongDouble (absolute for
// cdf and sf, relative for the density).
#include <boost/math/special_functions/beta.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <cstdio>
#include <algorithm>

using boost::multiprecision::cpp_bin_float_50;
using Pol = boost::math::policies::policy<boost::math::policies::promote_float<false>,
                                          boost::math::policies::promote_double<false>>;

int main(int argc, char** argv) {
    const double smalls[] = {1, 1.5, 2, 3, 5, 8, 16, 32, 48, 64, 96, 128, 256, 512, 1024, 4096, 1e5};
    const double sums[] = {1e2, 1e3, 1e4, 3e4, 1e5, 3e5, 1e6, 1e7, 1e8, 5e8, 1e9};
    std::printf("small sum errD_cdf errL_cdf errD_pdf_rel errL_pdf_rel\n");
    for (double s : sums) for (double lo : smalls) {
        if (lo * 2 > s) continue;
        for (int side = 0; side < 2; ++side) {
        const double a = side ? s - lo : lo, b = side ? lo : s - lo;
        const double m = a / (a + b), sd = std::sqrt(a * b / ((a + b) * (a + b) * (a + b + 1)));
        double eD = 0, eL = 0, pD = 0, pL = 0;
        for (int k = -32; k <= 32; ++k) {
            const double x = m + k * 0.25 * sd;
            if (!(x > 0 && x < 1)) continue;
            const cpp_bin_float_50 A(a), B(b), X(x);
            const double rc = static_cast<double>(boost::math::ibeta(A, B, X));
            const double rs = static_cast<double>(boost::math::ibetac(A, B, X));
            const double rp = static_cast<double>(boost::math::ibeta_derivative(A, B, X));
            const double dc = boost::math::ibeta(a, b, x, Pol()), ds = boost::math::ibetac(a, b, x, Pol());
            const long double lc = boost::math::ibeta((long double)a, (long double)b, (long double)x, Pol());
            const long double ls = boost::math::ibetac((long double)a, (long double)b, (long double)x, Pol());
            const double dp = boost::math::ibeta_derivative(a, b, x, Pol());
            const long double lp = boost::math::ibeta_derivative((long double)a, (long double)b, (long double)x, Pol());
            eD = std::max({eD, std::fabs(dc - rc), std::fabs(ds - rs)});
            eL = std::max({eL, std::fabs((double)lc - rc), std::fabs((double)ls - rs)});
            if (rp > 1e-300) {
                pD = std::max(pD, std::fabs(dp - rp) / rp);
                pL = std::max(pL, std::fabs((double)lp - rp) / rp);
            }
        }
        std::printf("%g %g %.2e %.2e %.2e %.2e\n", lo, s, eD, eL, pD, pL);
        }
    }
}
