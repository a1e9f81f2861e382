#ifndef TARVOLEN_TESTS_DECISION_TEST_UTIL_H
#define TARVOLEN_TESTS_DECISION_TEST_UTIL_H

// What the decision tests share: the package's Beta from a reference shape,
// and a reference value as a double.

#include "fast/beta.h"
#include "test_decision_reference.h"

#include "decision/decision.h"

// The names the decision tests use, brought in by `using namespace dectest`.
namespace dectest {

using tarvolen::fast::Beta;
namespace dec = tarvolen::decision;
using decref::Big;
using decref::Shape;

inline Beta beta(Shape s) { return Beta{static_cast<double>(s.a), static_cast<double>(s.b)}; }
inline double num(const Big& x) { return static_cast<double>(x); }

}  // namespace dectest

#endif
