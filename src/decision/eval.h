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

}  // namespace decision
}  // namespace tarvolen

#endif
