#ifndef TARVOLEN_QUAD_TALLY_H
#define TARVOLEN_QUAD_TALLY_H

// How much work the shared integrator and root finder have done on this
// thread: the panels evaluated by every integration and the evaluations of
// every search's function, and with the latter the Newton steps that find
// the decision quantities' posterior windows (decision::windowEnd(), a tail
// and a density a step, the cost of one Beta evaluation pair).  The benchmarks read it (through the internal
// entry point workTally) for the evaluation count of a call's floor; the
// engines never read it, and it changes no result.
//
// Thread-local, like the shortfall notes: a call on one thread (threads =
// 1 runs on R's thread) is counted whole, and tasks on other threads do
// not touch it.

#include <cstdint>

namespace tarvolen {
namespace quad {

struct Tally {
    std::uint64_t integrals = 0;    // integrations run
    std::uint64_t panels = 0;       // panels evaluated, over all of them
    std::uint64_t searches = 0;     // root searches and bracket searches run
    std::uint64_t evaluations = 0;  // their evaluations of f, and window steps
};

inline Tally& tally() {
    thread_local Tally t;
    return t;
}

// The tally so far, and a fresh start.
inline Tally takeTally() {
    Tally& t = tally();
    const Tally out = t;
    t = Tally();
    return out;
}

}  // namespace quad
}  // namespace tarvolen

#endif
