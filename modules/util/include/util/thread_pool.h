// The process's worker threads, shared by every parallel loop of the
// inference runtime and of the record scan.
//
// A loop is cut into chunks of consecutive indices that threads claim one at
// a time from an atomic counter.  The calling thread claims chunks like any
// worker, so a loop never depends on a worker being scheduled: when the
// machine is busy and no worker wakes in time, the caller runs every chunk
// itself and returns; it only ever waits for chunks that another thread has
// already started.  Idle workers spin for a short while (loops of one
// inference follow each other closely), yielding the processor to any
// thread that is ready to run, and then sleep on a condition variable, so a
// quiet pool takes no processor time from threads that have work.
//
// Several threads may run loops at once: their jobs share the workers, first
// come first served, and each caller always works on its own job.  A loop
// started from inside a loop body runs inline on the thread that started it,
// so nesting neither deadlocks nor oversubscribes.
//
// When a caller finds itself waiting long for a chunk that a preempted
// worker holds, the machine is oversubscribed: for a while (longer while it
// keeps happening) loops then run on their callers alone.
//
// Which thread runs which index is not fixed; a loop body whose result
// depends only on its index therefore gives the same result at any thread
// count and under any load.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Quillane {
namespace Util {

class ThreadPool {
public:
    // The pool of the process, made on first use with defaultSize() threads
    // from the hardware thread count and OMP_NUM_THREADS as they are then.
    // It is never destroyed (loops may still run while static objects are
    // torn down); a child made by fork() gets a pool of its own on its first
    // call, because the parent's workers do not exist there.
    static ThreadPool& instance();

    // The hardware thread count, lowered to OMP_NUM_THREADS when that holds a
    // smaller non-zero decimal number (leading blanks skipped, reading stops
    // at the first non-digit).  ompNumThreads may be null (variable unset).
    // 0 when the hardware count is unknown (0).
    static uint32_t threadCountRule(uint32_t hardwareThreads, const char* ompNumThreads);

    // A pool where one loop may use up to `threads` threads, the caller
    // included: threads - 1 workers are started (none for 1 or less).
    explicit ThreadPool(int threads);
    // Stops and joins the workers; no loop may be running.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Threads available to one loop, the caller included.
    int size() const { return size_; }

    // Runs fn(i) for every i in [0, n) on at most max_threads threads (the
    // caller included); returns once every fn(i) has returned.  Nested calls
    // run inline.  When a call of fn throws, chunks not yet started are
    // skipped and the first exception is rethrown here once the started ones
    // have finished.
    void parallelFor(int64_t n, int max_threads, const std::function<void(int64_t)>& fn);

    // The same with the chunks handed over whole: fn(begin, end) for
    // consecutive ranges covering [0, n), for bodies that set up per-range
    // state once.
    void parallelForRanges(int64_t n, int max_threads, const std::function<void(int64_t, int64_t)>& fn);

private:
    struct Job;

    using Clock = std::chrono::steady_clock;

    void workerLoop();
    void backOff(Clock::time_point now);
    // A worker's next job: spins, then sleeps until one comes; null once the
    // pool stops.  `lock` is on mutex_ and released on return.
    std::shared_ptr<Job> nextJob(std::unique_lock<std::mutex>& lock);
    std::shared_ptr<Job> takeJob(std::unique_lock<std::mutex>& lock);
    void unqueue(const std::shared_ptr<Job>& job);

    const int size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Jobs that still want helpers, oldest first.  queued_ mirrors its size
    // so spinning workers can watch it without the lock.
    std::deque<std::shared_ptr<Job>> queue_;
    std::atomic<int> queued_{0};
    int sleeping_ = 0;
    // Sleepers notified that have not run yet (a spurious wake-up may use
    // up a notification meant for another; the count only steers how many
    // are woken).
    int waking_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    // After a stall (steady clock, nanoseconds): until when loops run on
    // their callers alone, how long that pause was, when the stall was.
    std::atomic<int64_t> aloneUntil_{0};
    std::atomic<int64_t> backOff_;
    std::atomic<int64_t> lastStall_{0};
};

}  // namespace Util
}  // namespace Quillane
