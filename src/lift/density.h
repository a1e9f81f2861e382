#ifndef TARVOLEN_LIFT_DENSITY_H
#define TARVOLEN_LIFT_DENSITY_H

// The posterior density of the lift of one proportion over another, for
// independent p1 ~ Beta(a1, b1) and p2 ~ Beta(a2, b2):
//
//   difference  D = p1 - p2:      f_D(x) = integral of f1(x + t) f2(t) dt,
//                                  t over [max(0, -x), min(1, 1 - x)];
//   relative    R = p1 / p2 - 1:  f_R(x) = integral of f1((1 + x) t) t f2(t) dt,
//                                  t over [0, min(1, 1 / (1 + x))].
//
// How it is computed.  The range of t is cut to where both factors hold
// their mass (each posterior's window: all but 1e-30 of its mass on each
// side; a shape below 1 keeps its window to its end), and split
// once inside, near the mode of the integrand.  Every density spike (a
// shape below 1) sits at an end of the range; there the piece is taken in
// u = s^alpha, s the distance from the end and alpha the sum of the spike
// powers plus 1 (with the factor t of the relative scale), with the powers
// taken out of the densities in closed form, so the integrand is smooth and
// keeps its weight where s underflows.  Where the other factor has a spike
// just beyond the end (x next to 0), the piece starts as panels graded from
// that distance (d, 16 d, 256 d, ...).  Gauss-Kronrod panels (31 points) on
// quad::integrate, to a target of kRelTarget times the density (a first
// pass on the starting panels sets the scale), under a budget of panels,
// polling for interrupts.
//
// What it returns.  The density to a relative accuracy of kPromised, or
// within about 1e-30 times the larger peak density of the posteriors where
// that is more (the mass left out of the windows); 0 where the windows do
// not meet (far in a tail) and outside the support (x < -1
// or x > 1 for the difference, x < -1 for the relative lift).  Where the
// density is infinite it is +Inf: at x = 0 when a1 + a2 <= 1 or b1 + b2 <=
// 1 (both proportions spiked at the same end; on the relative scale only
// b1 + b2 <= 1 counts), and at the ends of the support when the spikes
// meeting there sum to 1 or less (x = 1: b1 + a2 < 1; x = -1: a1 + b2 < 1,
// on the relative scale a1 < 1).  At those ends the value is the limit
// from inside: 0, a finite constant (a sum of exactly 1, or a1 = 1 on the
// relative scale) or +Inf.  A result whose error estimate ends above
// kPromised (relative) is noted (quad::noteShortfall(), the relative
// estimate).  NaN x gives NaN.  Shapes must be finite and > 0
// (std::domain_error otherwise).

#include "fast/beta.h"

namespace tarvolen {
namespace lift {

// The relative error target of the integration, and the accuracy promised.
constexpr double kRelTarget = 1e-11;
constexpr double kPromised = 1e-9;

double diffDensity(const fast::Beta& p1, const fast::Beta& p2, double x);
double ratioDensity(const fast::Beta& p1, const fast::Beta& p2, double x);

}  // namespace lift
}  // namespace tarvolen

#endif
