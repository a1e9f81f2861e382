#include "single/single_ci.h"

#include <cmath>

#include <boost/math/distributions/beta.hpp>

#include "util/search.h"
#include "util/shape.h"

using tarvolen::kSearchBudget;
using tarvolen::kSearchTol;

Bounds singleCIInCPP(int succ, int trials, double alphaLevel, int /*reserved*/) {
    // The distribution is formed before anything else; its constructor
    // checks the first shape parameter, then the second.
    const boost::math::beta_distribution<double> posterior(
        static_cast<double>(tarvolen::shapeAlpha(succ)),
        static_cast<double>(tarvolen::shapeBeta(succ, trials)));

    const double phat = static_cast<double>(succ) / static_cast<double>(trials);
    double lo = 0.0;
    double hi = 1.0;
    // Not the middle of the bracket: the first trial half-width reaches from
    // p to past 1 on the right, so the first interval starts at 0.
    double o = (phat + 1.0) * 0.5;
    int count = kSearchBudget;

    double u;
    double v;
    for (;;) {
        u = phat - o;
        if (u < 0) u = 0.0;
        v = phat + o;
        if (v > 1) v = 1.0;
        const double fv = boost::math::cdf(posterior, v);
        const double fu = boost::math::cdf(posterior, u);
        const double err = (fv - fu) - (1.0 - alphaLevel);

        if (err > 0) {
            hi = o;
            o = (o + lo) * 0.5;
        } else if (err < 0) {
            lo = o;
            o = (o + hi) * 0.5;
        }
        // |err| <= tol, or err not a number, ends the search.
        if (!(std::fabs(err) > kSearchTol)) break;
        if (--count == 0) break;
    }
    return Bounds{u, v};
}
