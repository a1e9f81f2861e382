#ifndef TARVOLEN_TESTS_DECISION_TEST_UTIL_H
#define TARVOLEN_TESTS_DECISION_TEST_UTIL_H

// What the decision tests share: the package's Beta from a reference shape,
// and a reference value as a double.

#include "fast/beta.h"
#include "test_decision_reference.h"

namespace dectest {

inline tarvolen::fast::Beta beta(decref::Shape s) {
    return tarvolen::fast::Beta{static_cast<double>(s.a), static_cast<double>(s.b)};
}
inline double num(const decref::Big& x) { return static_cast<double>(x); }

}  // namespace dectest

#endif
