#ifndef TARVOLEN_QUAD_SHORTFALL_H
#define TARVOLEN_QUAD_SHORTFALL_H

// How an engine says that a result missed its stated accuracy (a budget
// reached, a search that ran out of steps), without changing its return
// type: it notes the error estimate of what it returns, and the caller of
// the task (the batch bindings) takes the worst one noted on the thread
// since the task began, to warn about that element.
//
// Thread-local: tasks on different threads do not see each other's notes.

#include <algorithm>

namespace tarvolen {
namespace quad {

inline double& shortfallSlot() {
    thread_local double worst = 0;
    return worst;
}

// Records that a result may be off by up to `error` (> its target).
inline void noteShortfall(double error) {
    double& w = shortfallSlot();
    if (!(error <= w)) w = error;  // NaN is kept: an unknown error
}

// The worst error noted since the last call, and a fresh start.
inline double takeShortfall() {
    double& w = shortfallSlot();
    const double v = w;
    w = 0;
    return v;
}

}  // namespace quad
}  // namespace tarvolen

#endif
