#ifndef TARVOLEN_DECISION_EVAL_H
#define TARVOLEN_DECISION_EVAL_H

// The Beta functions of fast/beta.h, compiled once (decision/eval.cpp)
// rather than inlined into every integrand: Boost's incomplete beta is large,
// and a call costs nothing next to evaluating it.

#include "fast/beta.h"

namespace tarvolen {
namespace decision {

double betaCdf(const fast::Beta& p, double x);
double betaSf(const fast::Beta& p, double x);
double betaPdf(const fast::Beta& p, double x);

// log Gamma(x) for x > 0, safe on any thread: std::lgamma also writes the
// sign to the global signgam, a data race when two threads call it.  The
// value is lgamma's, bit for bit, where the C library has lgamma_r.
double logGamma(double x);

// log B(a, b), accurate for a tiny shape next to a huge one (Boost's beta
// where it neither underflows nor overflows, else lgamma).
double logBeta(const fast::Beta& p);

// Below this x the distribution function of p is its leading power
// x^a / (a B(a, b)) and the density x^(a - 1) / B(a, b), to a relative 1e-17
// (the next terms are of relative size b x).
double tinyBelow(const fast::Beta& p);

// log P(X <= x) for x below tinyBelow(p), from log x and log B(a, b).
double logCdfNearZero(const fast::Beta& p, double logX, double logB);

}  // namespace decision
}  // namespace tarvolen

#endif
