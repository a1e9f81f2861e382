/*
 * One process-wide stop flag and one thread-bound hook feed pollInterrupt(), which tests the flag
 * first and turns either signal into an exception.
 */
#include "util/interrupt.h"

#include <atomic>
#include <thread>

namespace tarvolen {

namespace {

std::atomic<bool> requested(false);
std::atomic<InterruptHook> hookFn(nullptr);
std::atomic<std::thread::id> hookThread{std::thread::id()};

// The last time this thread called the hook.
thread_local std::chrono::steady_clock::time_point lastHookCall{};

}  // namespace

void setInterruptHook(InterruptHook hook) {
    hookThread.store(std::this_thread::get_id());
    hookFn.store(hook);
    // Starts the interval at installation, so the first hook call comes at least 20 ms later.
    lastHookCall = std::chrono::steady_clock::now();
}

void requestInterrupt() { requested.store(true); }

void clearInterrupt() { requested.store(false); }

bool interruptRequested() { return requested.load(std::memory_order_relaxed); }

void pollInterrupt() {
    if (requested.load(std::memory_order_relaxed)) throw Interrupted();
    const InterruptHook hook = hookFn.load(std::memory_order_relaxed);
    if (hook == nullptr || hookThread.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastHookCall < kInterruptPollInterval) return;
    lastHookCall = now;
    if (hook()) {
        // Raising the shared flag before throwing makes polls on other threads throw too; it stays
        // set until clearInterrupt().
        requested.store(true);
        throw Interrupted();
    }
}

}  // namespace tarvolen
