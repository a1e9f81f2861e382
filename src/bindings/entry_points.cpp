// The .Call entry points.  Each converts its arguments in position order
// (the first failed conversion ends the call before any computation), calls
// one computation and wraps its result in a new R object; the few arguments
// that the computation has no meaning for are settled before it (see
// below).  A failure of
// either leaves as a C++ exception and is turned into an R error by Rcpp's
// BEGIN_RCPP/END_RCPP, after the C++ frames have unwound.
//
// R finds them through the routine table (bindings/registration.cpp), which
// also fixes their argument counts.

#include <cmath>
#include <limits>

#include <Rcpp.h>
#include <boost/math/distributions/beta.hpp>

#include "bindings/convert.h"
#include "difference/joint_prob.h"
#include "difference/pdiff.h"
#include "single/single_ci.h"
#include "util/shape.h"

using tarvolen::asDouble;
using tarvolen::asInt;

namespace {

// Arguments that the computations take without a meaning for them, and
// would turn into impossible results, are settled here: a value that is not
// a number gives NaN, a shift of +infinity the probability 0, and a band of
// negative or infinite half-width 0 or 1.  Each such call still checks the
// counts first and raises for invalid ones, with the message the computation
// would give.  Every other call goes to the computation unchanged.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The counts' check of the two-sample computations: that of their first
// evaluation of the integrand, sample 1 (then sample 2) as passed.
void checkPairCounts(int s1, int n1, int s2, int n2) {
    JointProb f;
    f.a1 = tarvolen::shapeAlpha(s1);
    f.b1 = tarvolen::shapeBeta(s1, n1);
    f.a2 = tarvolen::shapeAlpha(s2);
    f.b2 = tarvolen::shapeBeta(s2, n2);
    f.delta = 0;
    f.checkShapes();
}

// P(p1 - p2 >= delta).  The computation reads a NaN shift as one below -1
// (giving about 1) and fails on +infinity inside the Beta functions.
double tailAt(int s1, int n1, int s2, int n2, double delta, double tol) {
    if (std::isnan(delta) || delta == kInf) {
        checkPairCounts(s1, n1, s2, n2);
        return std::isnan(delta) ? kNaN : 0.0;
    }
    return pdiffInCPP(s1, n1, s2, n2, delta, tol);
}

// The interval for p1 - p2.  For a NaN tail probability the searches would
// stop at their first trial values, ends of no interval.
Bounds differenceInterval(int s1, int n1, int s2, int n2, double tailProb, int reserved) {
    if (std::isnan(tailProb)) {
        checkPairCounts(s1, n1, s2, n2);
        return Bounds{kNaN, kNaN};
    }
    return pdiffCIInCPP(s1, n1, s2, n2, tailProb, reserved);
}

// P(-h <= p1 - p2 < h).  The difference of the two tails would give the
// negative of the band's probability for h < 0, 0 for a NaN h, and fail for
// an infinite one.  The counts are checked in the order in which the band
// passes them (the sample with the larger observed proportion first).
double bandAt(int s1, int n1, int s2, int n2, double h) {
    if (std::isnan(h) || h < 0 || h == kInf) {
        const double d = static_cast<double>(s2) / static_cast<double>(n2) -
                         static_cast<double>(s1) / static_cast<double>(n1);
        if (d > 0) {
            checkPairCounts(s2, n2, s1, n1);
        } else {
            checkPairCounts(s1, n1, s2, n2);
        }
        if (std::isnan(h)) return kNaN;
        return h < 0 ? 0.0 : 1.0;
    }
    return pdiffInRegion(s1, n1, s2, n2, h);
}

// The interval for one proportion.  For a NaN level the search would stop
// at its first trial half-width.
Bounds singleInterval(int succ, int trials, double alphaLevel, int reserved) {
    if (std::isnan(alphaLevel)) {
        const boost::math::beta_distribution<double> posterior(
            static_cast<double>(tarvolen::shapeAlpha(succ)),
            static_cast<double>(tarvolen::shapeBeta(succ, trials)));
        static_cast<void>(posterior);
        return Bounds{kNaN, kNaN};
    }
    return singleCIInCPP(succ, trials, alphaLevel, reserved);
}

}  // namespace

extern "C" {

SEXP singleCI(SEXP succ, SEXP trials, SEXP alphaLevel, SEXP reserved) {
    BEGIN_RCPP
    const int s = asInt(succ);
    const int n = asInt(trials);
    const double alpha = asDouble(alphaLevel);
    const int r = asInt(reserved);
    return tarvolen::boundsList(singleInterval(s, n, alpha, r));
    END_RCPP
}

SEXP pdiff(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP delta, SEXP tol) {
    BEGIN_RCPP
    const int s1 = asInt(succ1);
    const int n1 = asInt(trials1);
    const int s2 = asInt(succ2);
    const int n2 = asInt(trials2);
    const double d = asDouble(delta);
    const double t = asDouble(tol);
    return tarvolen::numericScalar(tailAt(s1, n1, s2, n2, d, t));
    END_RCPP
}

SEXP pdiffCI(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP tailProb,
             SEXP reserved) {
    BEGIN_RCPP
    const int s1 = asInt(succ1);
    const int n1 = asInt(trials1);
    const int s2 = asInt(succ2);
    const int n2 = asInt(trials2);
    const double p = asDouble(tailProb);
    const int r = asInt(reserved);
    return tarvolen::boundsList(differenceInterval(s1, n1, s2, n2, p, r));
    END_RCPP
}

// The band probability of the native pdiffInRegion.  R reaches it as
// "pdiffInRegion" through the routine table; the C symbol differs from the
// core function's name so that the two are not overloads of one another.
SEXP pdiffInRegionCall(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP halfWidth) {
    BEGIN_RCPP
    const int s1 = asInt(succ1);
    const int n1 = asInt(trials1);
    const int s2 = asInt(succ2);
    const int n2 = asInt(trials2);
    const double h = asDouble(halfWidth);
    return tarvolen::numericScalar(bandAt(s1, n1, s2, n2, h));
    END_RCPP
}

}  // extern "C"
