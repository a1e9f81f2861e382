#ifndef TARVOLEN_UTIL_INTERRUPT_H
#define TARVOLEN_UTIL_INTERRUPT_H

// Stopping a long computation from outside: the integrators and root
// finders call pollInterrupt() once per panel or step, and it throws
// Interrupted once a stop has been asked for.
//
// Two ways a stop arrives:
// - requestInterrupt(), from any thread (the batch pool's calling thread
//   does this when the user interrupts while workers run); every thread's
//   next poll then throws, until clearInterrupt();
// - a hook, set by whoever owns the user interface (the R bindings: R's own
//   interrupt check, which may only run on R's thread).  pollInterrupt()
//   calls it on the thread that installed it, at most every
//   kInterruptPollInterval of elapsed time, so that a single long case on
//   one thread can be stopped too.  Other threads never call it.
//
// pollInterrupt() itself costs a relaxed atomic load and, on the hook's
// thread, a clock read: negligible next to one Beta function call.
//
// Core code never catches Interrupted except to clean up and rethrow.

#include <chrono>
#include <stdexcept>

namespace tarvolen {

class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("the computation was interrupted") {}
};

// Returns true when the user has asked to stop.  Must not throw or jump.
using InterruptHook = bool (*)();

constexpr std::chrono::milliseconds kInterruptPollInterval(20);

// Installs `hook` for the calling thread (nullptr removes it).
void setInterruptHook(InterruptHook hook);

void requestInterrupt();
void clearInterrupt();
bool interruptRequested();

// Throws Interrupted if a stop was requested, or if the hook (on its own
// thread, by elapsed time) says the user asked for one.
void pollInterrupt();

}  // namespace tarvolen

#endif
