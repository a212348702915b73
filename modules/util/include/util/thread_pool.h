// The process's worker threads, shared by every parallel loop of the
// inference runtime and of the record scan.
//
// A loop is cut into chunks of consecutive indices, dealt out in one block
// of consecutive chunks per thread the loop may use.  Each thread claims the
// chunks of its own block first (the caller always the first block, a
// worker always the same one), so that consecutive loops over the same data
// give a thread the same indices and keep that data in its cache, and then
// claims what is left of the others.  The calling thread works like any
// worker, so a loop never depends on a worker being scheduled: when the
// machine is busy and no worker comes in time, the caller runs every chunk
// itself and returns; it only ever waits for chunks that another thread has
// already started.  Idle workers spin for a short while (loops of one
// inference follow each other closely), yielding the processor to any
// thread that is ready to run, and then sleep on a condition variable, so a
// quiet pool takes no processor time from threads that have work.
//
// Several threads may run loops at once: their loops share the workers (up
// to 256 at a time; more run inline), and each caller always works on its
// own loop.  A loop started from inside a loop body runs inline on the
// thread that started it, so nesting neither deadlocks nor oversubscribes.
//
// When the machine is oversubscribed (the threads of other processes that
// are ready to run and a loop's own outnumber the processors), or callers
// keep waiting long for chunks that preempted workers hold, loops run on
// their callers alone for a while (longer while it lasts).
//
// Which thread runs which index is not fixed; a loop body whose result
// depends only on its index therefore gives the same result at any thread
// count and under any load.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

    // The number of threads of other processes that are running or ready to
    // run at this moment; -1 when that cannot be told.
    static int otherReadyThreads();

    // A pool where one loop may use up to `threads` threads, the caller
    // included: threads - 1 workers are started (none for 1 or less).
    // `otherReadyThreads` is asked after a loop has stalled, before the
    // first loop and when a pause ends (tests pass their own).
    explicit ThreadPool(int threads, int (*otherReadyThreads)() = ThreadPool::otherReadyThreads);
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

    // Worker `worker` (1 to size - 1) until the pool stops.
    void workerLoop(int worker);
    // Joins every open loop that wants helpers and runs chunks of it, its
    // own block first; false when it ran none.
    bool helpOnce(int worker);
    Job* acquireJob();
    void releaseJob(Job* job);
    // A loop whose caller waited `lost` for chunks of preempted threads.
    void noteStall(Clock::time_point now, Clock::duration lost, int threads);
    // Loops run on their callers alone from `now` (steady clock, ns) for a
    // while.
    void pause(int64_t now);
    // Whether a loop of `threads` threads starting at `now` runs on its
    // caller alone.
    bool aloneAfterPause(Clock::time_point now, int threads);
    // Whether the threads of other processes that are ready to run, with
    // `threads` of ours, outnumber the processors.
    enum class Load { kFree, kOversubscribed, kUnknown };
    Load load(int threads) const;

    const int size_;
    int (*const otherReadyThreads_)();
    const int processors_;
    // Every job slot made so far, never freed before the pool: workers scan
    // them without a lock.  A caller takes a free slot for each loop.
    static constexpr int kMaxJobs = 256;
    std::atomic<Job*> jobs_[kMaxJobs] = {};
    std::atomic<int> jobCount_{0};
    alignas(64) std::mutex freeMutex_;
    std::vector<Job*> free_;
    // Bumped each time a loop is opened; idle workers watch it.
    alignas(64) std::atomic<uint64_t> posted_{0};
    // Sleeping workers wait on wake_ under mutex_.
    alignas(64) std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<int> sleeping_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
    // Stalls (steady clock, nanoseconds): until when loops run on their
    // callers alone (0: no pause to end; it starts as a pause that has just
    // ended, so that the first loop looks at the load), how long that pause
    // was and when it began, when the last stall was and the time lost to
    // stalls not yet forgiven.
    std::atomic<int64_t> aloneUntil_{1};
    std::atomic<int64_t> pauseLength_;
    std::atomic<int64_t> lastPause_{0};
    std::atomic<int64_t> lastStall_{0};
    std::atomic<int64_t> stallDebt_{0};
};

}  // namespace Util
}  // namespace Quillane
