#ifndef TARVOLEN_UTIL_PARALLEL_H
#define TARVOLEN_UTIL_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/interrupt.h"

namespace tarvolen {

// The first element of a batch whose task threw, and the exception's text.
struct BatchFailure {
    bool failed = false;
    std::size_t index = 0;
    std::string message;
};

// The largest number of threads a batch runs on.  More only add start-up
// cost and memory: the batch is split into at most this many threads,
// whatever is asked.  Results do not depend on the number of threads.
constexpr int kMaxThreads = 256;

// The number of threads a batch runs on for a requested count: below 1
// (including R's NA, the smallest int) means 1, above kMaxThreads means
// kMaxThreads.
inline int clampThreads(int requested) {
    if (requested < 1) return 1;
    return requested > kMaxThreads ? kMaxThreads : requested;
}

// How often the calling thread polls (for an interrupt) while a batch runs.
constexpr std::chrono::milliseconds kPollInterval(20);

// Runs task(i) for every i in [0, n) on `threads` threads: the calling
// thread and threads - 1 workers, or the calling thread alone when
// threads <= 1.  The calling thread takes its share because it is running
// already: a thread started on an idle core can run well below full speed
// for its first tens of milliseconds, which a batch of short cases feels.
// (A pool of its own rather than RcppParallel's: the calling thread has to
// poll for interrupts while the workers run, and failures are reported in
// element order.)
//
// - Tasks are taken in increasing order, on several threads in chunks of
//   `chunk`; each task writes only its own results, so the results do not
//   depend on the number of threads.
// - A task that throws stops the batch: no new chunk is started, the chunks
//   already started are finished, and the failure with the smallest index is
//   returned.  Since chunks start in order, that is the first failing element
//   whatever the number of threads.
// - poll() runs on the calling thread, by elapsed time: between its own
//   tasks at most every kPollInterval (on one thread, between any two
//   tasks once kPollInterval has passed, whatever `chunk` is), and every
//   kPollInterval while it waits for the workers to finish.  If it throws
//   (an interrupt), the workers are stopped and joined before the
//   exception goes on.  It also asks every task still running to stop
//   (requestInterrupt(): their integrators and searches poll for it), so
//   that an interrupt does not wait for the chunks in flight.
// - A task that throws Interrupted (its own poll saw the stop) stops the
//   batch the same way, and Interrupted goes on once the workers are joined.
//
// No worker touches anything but what task touches; in the R bindings that
// is plain C++ only.
template <class Task, class Poll>
BatchFailure parallelFor(std::size_t n, int threads, std::size_t chunk, Task task, Poll poll) {
    BatchFailure failure;
    if (n == 0) return failure;
    chunk = std::max<std::size_t>(chunk, 1);

    clearInterrupt();
    std::mutex lock;
    std::exception_ptr interrupted;
    auto record = [&](std::size_t i, const char* what) {
        std::lock_guard<std::mutex> guard(lock);
        if (!failure.failed || i < failure.index) {
            failure.failed = true;
            failure.index = i;
            failure.message = what;
        }
    };
    // Runs [begin, end) in order; stops at the chunk's first failure.
    auto runChunk = [&](std::size_t begin, std::size_t end) -> bool {
        for (std::size_t i = begin; i < end; ++i) {
            try {
                task(i);
            } catch (const Interrupted&) {
                std::lock_guard<std::mutex> guard(lock);
                if (!interrupted) interrupted = std::current_exception();
                requestInterrupt();
                return false;
            } catch (const std::exception& e) {
                record(i, e.what());
                return false;
            } catch (...) {
                record(i, "unknown C++ exception");
                return false;
            }
        }
        return true;
    };

    if (threads <= 1) {
        // One task at a time, polling once kPollInterval has passed since
        // the last poll: a slow case delays an interrupt by itself only.
        auto lastPoll = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastPoll >= kPollInterval) {
                    poll();
                    lastPoll = std::chrono::steady_clock::now();
                }
            }
            if (!runChunk(i, i + 1)) break;
        }
        clearInterrupt();
        if (interrupted) std::rethrow_exception(interrupted);
        return failure;
    }
    const std::size_t chunks = (n + chunk - 1) / chunk;

    std::atomic<std::size_t> next(0);
    std::atomic<bool> stop(false);
    std::atomic<int> running(0);
    std::condition_variable done;
    std::mutex doneLock;

    // Takes the next chunk and runs it; false when there is none left, or
    // the batch has stopped.
    auto runNext = [&]() -> bool {
        if (stop.load()) return false;
        const std::size_t c = next.fetch_add(1);
        if (c >= chunks) return false;
        if (!runChunk(c * chunk, std::min(n, (c + 1) * chunk))) {
            stop.store(true);
            return false;
        }
        return true;
    };
    auto worker = [&] {
        while (runNext()) {
        }
        std::lock_guard<std::mutex> guard(doneLock);
        running.fetch_sub(1);
        done.notify_all();
    };

    // Workers besides the calling thread.
    const int count = static_cast<int>(std::min<std::size_t>(threads, chunks)) - 1;
    std::vector<std::thread> pool;
    pool.reserve(count);
    running.store(count);
    try {
        for (int t = 0; t < count; ++t) pool.emplace_back(worker);
    } catch (...) {
        // A thread could not be started: stop the ones that were.
        stop.store(true);
        running.fetch_sub(count - static_cast<int>(pool.size()));
        for (std::thread& t : pool) t.join();
        throw;
    }

    std::exception_ptr stopped;  // the poll's own exception
    auto pollNow = [&] {
        try {
            poll();
        } catch (...) {
            stopped = std::current_exception();
            stop.store(true);
            requestInterrupt();
        }
    };
    // The calling thread's share, one chunk at a time.
    auto lastPoll = std::chrono::steady_clock::now();
    while (!stopped && runNext()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPoll >= kPollInterval) {
            lastPoll = now;
            pollNow();
        }
    }
    // Then the workers' last chunks.
    {
        std::unique_lock<std::mutex> guard(doneLock);
        while (running.load() > 0) {
            done.wait_for(guard, kPollInterval);
            if (running.load() == 0 || stopped) continue;
            guard.unlock();
            pollNow();
            guard.lock();
        }
    }
    for (std::thread& t : pool) t.join();
    // The stop has reached every task; it goes on as the exception.
    clearInterrupt();
    if (stopped) std::rethrow_exception(stopped);
    if (interrupted) std::rethrow_exception(interrupted);
    return failure;
}

}  // namespace tarvolen

#endif
