// The finite sums' first term by the gamma ratio (fast/sums.h,
// firstGammaRatio()) against the 50-digit product, over random shapes: the
// largest relative error in eps and its largest share of the stated bound
// (firstBound() of the head alone, the last block's factors aside), beside
// the product by blocks' error and its bound (1 or 2.5 eps a factor).
// Shapes: b1 and b2 log-uniform in [1/2, 10^6] (whole or with a fraction),
// counts uniform in [kFirstByGamma, 3000]; terms below the sums' 1e-280
// guard are skipped.  Built by build.sh:  build/fast/first_gamma [draws]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "fast/sums.h"
#include "fast_reference.h"

using tarvolen::fast::Beta;
using R = ref50::R;

int main(int argc, char** argv) {
    const int draws = argc > 1 ? std::atoi(argv[1]) : 2000;
    const double eps = std::numeric_limits<double>::epsilon();
    std::mt19937_64 rng(20270103);
    std::uniform_real_distribution<double> logShape(std::log(0.5), std::log(1e6));
    std::uniform_int_distribution<int> count(tarvolen::fast::kFirstByGamma, 3000);
    std::bernoulli_distribution whole(0.5);
    double worstG = 0, shareG = 0, worstP = 0, shareP = 0;
    int checked = 0;
    for (int d = 0; d < draws; ++d) {
        double b1 = std::exp(logShape(rng)), b2 = std::exp(logShape(rng));
        const bool w = whole(rng);
        if (w) b1 = std::max(1.0, std::round(b1)), b2 = std::max(1.0, std::round(b2));
        const int n = count(rng) / tarvolen::fast::kFirstBlock * tarvolen::fast::kFirstBlock;
        const Beta x{1, b1}, y{static_cast<double>(n), b2};
        R exact = 1;
        for (int j = 0; j < n; ++j) exact *= (R(b2) + j) / (R(b1) + R(b2) + j);
        if (!(exact > R(1e-280))) continue;
        const double g = tarvolen::fast::firstGammaRatio(x, y, n);
        const double p = tarvolen::fast::firstFactors(x, y, 0, n, 1);
        const double eg = static_cast<double>(abs(R(g) - exact) / exact) / eps;
        const double ep = static_cast<double>(abs(R(p) - exact) / exact) / eps;
        worstG = std::max(worstG, eg);
        shareG = std::max(shareG, eg / tarvolen::fast::firstBound(x, y, n, 1));
        worstP = std::max(worstP, ep);
        shareP = std::max(shareP, ep / ((w ? 1.0 : 2.5) * n));
        ++checked;
    }
    std::printf("%d first terms of %d to 3000 factors (of %d draws)\n", checked,
                tarvolen::fast::kFirstByGamma, draws);
    std::printf("gamma ratio: largest error %.2f eps, largest share of its bound %.3f\n", worstG,
                shareG);
    std::printf("product:     largest error %.2f eps, largest share of its bound %.3f\n", worstP,
                shareP);
}
