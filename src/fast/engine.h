#ifndef TARVOLEN_FAST_ENGINE_H
#define TARVOLEN_FAST_ENGINE_H

// The fast engine: the posterior quantities of one proportion and of the
// difference of two independent ones, for real Beta shapes (a, b > 0), to an
// absolute accuracy of 1e-12.
//
// p1 ~ Beta(a1, b1) and p2 ~ Beta(a2, b2) are independent.  A tail or band
// probability is one integral over the narrower posterior's density (the
// smaller variance) of the other posterior's distribution function:
// - the range is the window where the log density lies within 32 of its
//   peak (found by Newton on the log density, no Beta calls; the mass
//   outside is at most e^-32 = 1.3e-14, for a density falling exponentially
//   from a peak at 0 or 1, and far less for a bell), cut to where the other
//   factor is strictly between 0 and 1; the piece beyond the cut where that
//   factor is 1 is one exact cdf or sf value;
// - Gauss-Kronrod panels (20/41 points; a range across the density's mode
//   starts as two panels split there) with the scaled |K - G| of QUADPACK
//   as the error estimate, the panel with the largest estimate halved until
//   the sum of the estimates is below the target;
// - every posterior is handled in the coordinate (p or 1 - p) where its mass
//   lies near 0, nodes are placed as offsets from an anchor, and where a
//   posterior is narrow the rounding of a node or of the other factor's
//   argument is corrected to first order: doubles next to 0.5 are 1.1e-16
//   apart, a 7e-12 of the scale of Beta(5e8, 5e8);
// - a shape below 1 (a spike at 0 or 1) is integrated in u = t^a (or
//   (1 - t)^b), which takes the spike out of the integrand; the weight is
//   the closed form (1 - t)^(b - 1) / (a B(a, b)), so nodes whose t
//   underflows (47% of the mass of Beta(0.001, b) lies below 4.9e-324)
//   keep their weight;
// - where the other posterior has a spike, its masses are taken at the
//   factor's argument carried beyond double (x and its rounding error;
//   next to 1 the mirror image's mass below 1 - x), from log x where x
//   underflows with t, and the power map is split where the argument
//   meets the spike (at distances d, 16 d and 256 d from the map's end);
//   the panels' estimate is then the plain |K - G|, without QUADPACK's
//   scaling, which took a weak singularity for converged;
// - integrals run on quad::integrate: at most kMaxPanels (400) panels, a
//   rounding-noise floor of 1e-13 of a panel's scale, an interrupt poll per
//   split, and a shortfall noted (quad/shortfall.h) where the final
//   estimate exceeds both the target and 1e-11.
// Upper and lower tails are each integrated directly (never 1 - a tail), so
// a small tail probability has the integral's small absolute error, not the
// rounding of 1 - a value near 1.  The accuracy is absolute all the same: on
// the tests' grid a tail near 1e-9 is off by up to a few 1e-6 of itself,
// and a tail below the mass outside the window (about 1e-14) may come out
// as 0.
//
// At d = 0, where one posterior has a shape of exactly 1 (no successes or
// no failures under the uniform prior) and a shape of the other, or the
// first one's other shape, is a whole number up to 100, a tail is a moment
// of the other posterior: a product of at most 100 factors, with a
// relative error of at most about 2e-16 per factor, and no integral.
//
// What `tol` means: tail() takes an absolute accuracy target for the
// integration's error estimate.  The estimate bounds the error of the
// lower-order rule, scaled as QUADPACK does; the value returned is the
// higher-order rule's.  On the tests' grid the worst error at the default
// target is 1.2e-13.  The target is tol clamped to [kTolFloor,
// kTolCeiling] = [1e-14, 1e-12]: a tolerance coarser than 1e-12 (the
// reference's default of 1e-10, for instance) still gets 1e-12, a finer one
// is honoured down to 1e-14, near the rounding of the sum itself (finer
// targets only drive panels down to the resolution of double next to a
// kink, which for a shape below 1 of the other posterior lost 2e-9); NaN
// acts as 1e-12.
//
// Shapes must be finite and > 0 and lie in [kMinShape, kMaxShape] (beta.h:
// [0.001, 1e9 + 2147483647]); others raise std::domain_error naming the
// shape (and the bound it passes).  Integrals run on quad::integrate under
// a budget of panels and poll for interrupts, as do the searches; an
// integral that ends above its target and 1e-11 notes a shortfall
// (quad/shortfall.h).  A NaN probability argument (d, h, tailProb, centre, alphaLevel)
// gives NaN results.  Nothing is shared between calls: any number of calls
// may run at once, and every result depends on its arguments only.

#include "fast/beta.h"

namespace tarvolen {
namespace fast {

struct Interval {
    double lower;
    double upper;
};

constexpr double kTolFloor = 1e-14;
constexpr double kTolCeiling = 1e-12;

// The absolute integration target for a tolerance tol (see above).
double targetFor(double tol);

// P(p1 - p2 >= d).  d <= -1 gives exactly 1, d >= 1 exactly 0.
double tail(Beta p1, Beta p2, double d, double tol = kTolCeiling);

// P(p1 - p2 < d), integrated directly: the complement of tail().
double lowerTail(Beta p1, Beta p2, double d, double tol = kTolCeiling);

// The relative lift p1 / p2 - 1: P(p1 >= (1 + delta) p2) (upper) or
// P(p1 < (1 + delta) p2), each integrated directly, on the same machinery
// as tail(): the event reads Y_o <= x(t) or Y_o >= x(t) with x(t) = +-r t +
// kappa or (+-t + kappa) / r in the sides' coordinates, r = 1 + delta (its
// rounding error carried to first order), and g is the narrower of p1 and
// r p2.  Absolute accuracy 1e-12 as tail()'s.  delta <= -1 gives exactly
// 1 (upper) or 0, delta = +Inf 0 or 1, NaN NaN.
double ratioTail(Beta p1, Beta p2, double delta, bool upper = true);

// The same to an absolute integration target of its own, not clamped (the
// interval's searches ask a hundredth of a small tailProb).
double ratioTailTo(Beta p1, Beta p2, double delta, bool upper, double target);

// A value with the error stated for it (absolute).
struct Estimate {
    double value;
    double error;
};

// P(p1 - p2 >= d) and P(p1 >= (1 + delta) p2) to a coarse absolute target
// of the caller's (not clamped; at least kTolFloor), with the error stated
// for the value, on the same windows and segments as the defaults but with
// 31-point Kronrod panels (15-point Gauss): the integration's estimate (the
// sum of the panels' larger of |K - G| and its QUADPACK scaling) plus 1e-13 for the window and the
// rounding, or +Inf where the integration stopped short of the target (a
// budget reached; the shortfall note is made as for the defaults, and a
// caller that falls back to a full evaluation discards it).  The moment at d = 0
// comes with 1e-13.  Other results (tail(), ratioTail()) are unaffected:
// these are separate entries for callers that only need to tell a value
// from a threshold well away from it.
Estimate tailEstimate(Beta p1, Beta p2, double d, double target);
Estimate ratioTailEstimate(Beta p1, Beta p2, double delta, double target);

// P(-h <= p1 - p2 < h) for h >= 0, as one integral whose factor
// F2(t + h) - F2(t - h) is formed from the two values on the side of p2's
// mean where they are small (no cancellation of values near 1).  h <= 0
// gives 0, h >= 1 gives 1.  The result lies in [0, 1].  The range's ends
// are trimmed inside the window where a bound on the mass given up (g's
// tail times the factor's) is at most 1e-16.
double band(Beta p1, Beta p2, double h);

// Interval for p1 - p2: P(p1 - p2 >= lower) = 1 - tailProb and
// P(p1 - p2 >= upper) = tailProb.  From tailProb = 1/4 on, the lower end
// is the upper end's search at 1 - tailProb (exact there), so both ends
// are the same median at 1/2.  Next to a spike (a shape below 1) the
// search pivots at 0 and takes geometric means of a bracket spanning
// many octaves (from 0, -1 or +1), where Newton creeps; it stops when the
// bracket's ends are adjacent doubles, and notes a shortfall when it runs
// out of steps with room left.  Each end is a Newton search on d (on the
// logarithm of the tail for tailProb < 1/2) with the density of p1 - p2,
// taken on the same nodes, as derivative; it starts from the normal
// approximation, keeps a bracket inside [-1, 1], falls back to bisection,
// and stops when the tail is within kSearchTol of its target or the bracket
// is a few ulp wide.  The lower end searches P(p1 - p2 < d) = tailProb, so
// a small tailProb is met to a small relative error at both ends.
// tailProb <= 0 gives [-1, 1]; tailProb >= 1 gives [1, -1].
Interval diffInterval(Beta p1, Beta p2, double tailProb);
double diffLower(Beta p1, Beta p2, double tailProb);
double diffUpper(Beta p1, Beta p2, double tailProb);

// Interval for one proportion p ~ Beta: [max(centre - h, 0), min(centre + h,
// 1)] with one half-width h, posterior mass 1 - alphaLevel, found by Newton
// on h with the outside mass ibeta(lower) + ibetac(upper) (its logarithm
// for alphaLevel < 1/2), bracketed in [0, max(centre, 1 - centre)].  It
// stops when the outside mass is within kSearchTol of alphaLevel or the
// ends can move by no more than an ulp; the ends returned are those of the
// best half-width seen.  centre must lie in [0, 1] (std::domain_error
// otherwise).  alphaLevel <= 0 gives [0, 1], alphaLevel >= 1 [centre,
// centre].
Interval centredInterval(Beta p, double centre, double alphaLevel);

// Distance to the target at which the interval searches stop.
constexpr double kSearchTol = 1e-13;

}  // namespace fast
}  // namespace tarvolen

#endif
