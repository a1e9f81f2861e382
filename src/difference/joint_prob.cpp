/*
 * Evaluates the integrand by building both Beta distributions first, so that bad shapes throw for
 * any t, then choosing from t and delta between 0, the first density alone and that density times
 * the second distribution function.
 */
#include "difference/joint_prob.h"

#include <boost/math/distributions/beta.hpp>

double JointProb::operator()(double t) const {
    const boost::math::beta_distribution<double> first(static_cast<double>(a1),
                                                       static_cast<double>(b1));
    const boost::math::beta_distribution<double> second(static_cast<double>(a2),
                                                        static_cast<double>(b2));

    bool product;
    if (delta >= 0) {
        if (delta > t) return 0;  // t == delta goes on: G2(0) = 0
        if (t > 1) return 0;
        product = true;
    } else {
        // delta < 0, or delta not a number.
        if (t < 0) return 0;
        // With delta = -0.3, t = 0.5 reads the second distribution function at 0.8, but t = 0.8
        // would read it at 1.1, outside its domain. A NaN delta fails this test, leaving the
        // density alone up to t = 1.
        if (t <= delta + 1) {
            product = true;
        } else if (t <= 1) {
            product = false;  // t - delta > 1, where G2 is 1
        } else {
            return 0;
        }
    }

    const double density = boost::math::pdf(first, t);
    if (!product) return density;
    const double shifted = t - delta;
    return density * boost::math::cdf(second, shifted);
}

void JointProb::checkShapes() const {
    const boost::math::beta_distribution<double> first(static_cast<double>(a1),
                                                       static_cast<double>(b1));
    const boost::math::beta_distribution<double> second(static_cast<double>(a2),
                                                        static_cast<double>(b2));
    // Construction did the checking; the casts only mark the objects as used.
    static_cast<void>(first);
    static_cast<void>(second);
}
