#ifndef TARVOLEN_SINGLE_SINGLE_CI_H
#define TARVOLEN_SINGLE_SINGLE_CI_H

#include "util/bounds.h"

// Posterior interval for one binomial proportion under a uniform prior.
//
// The interval is [max(p - h, 0), min(p + h, 1)] around the sample
// proportion p = succ / trials, with one half-width h for both sides, found
// by bisection so that its posterior probability under
// Beta(succ + 1, trials - succ + 1) comes within 1e-10 of 1 - alphaLevel.
// At most 100 evaluations; the ends of the last one are returned.
//
// Nothing is validated here: invalid counts raise std::domain_error from
// the Beta distribution.  `reserved` is accepted and never read.
Bounds singleCIInCPP(int succ, int trials, double alphaLevel, int reserved);

#endif
