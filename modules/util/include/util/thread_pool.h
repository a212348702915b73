// The process's worker threads, shared by every parallel loop of the
// inference runtime and of the record scan.
//
// A loop is cut into chunks of consecutive indices, dealt out in one block
// of consecutive chunks per thread the loop may use.  Each thread claims the
// chunks of its own block first (the caller always the first block, a
// worker always the same one), so that consecutive loops over the same data
// give a thread the same indices and keep that data in its cache, and then
// claims what is left of the others.  The calling thread works like any
// worker, so a loop never depends on a worker being scheduled: when no
// worker comes in time (the machine is busy), the caller runs every chunk
// that nobody has claimed and returns; it only ever waits for chunks that
// another thread is running, and they are small (several per thread).
//
// Threads that wait sleep on a futex instead of spinning: on a busy machine
// a thread that spins uses up its share of a processor and is then
// preempted in the middle of the work its loop waits for, while one that
// sleeps is run soon after it is woken.  Before it sleeps a thread watches
// for a short while, since the loops of one inference follow each other
// closely and a wake-up per loop would cost more than many loops take:
// about a millisecond for an idle worker where the machine has processors
// to spare (read from the kernel's count of threads ready to run), far less
// where it has none.  A watching thread yields its processor to any thread
// ready to run there while the machine has processors to spare (on a busy
// one that thread is most likely another process's, which would keep the
// processor for a whole time slice), and sleeps at once when it finds that
// it was preempted.
//
// Several threads may run loops at once: their loops share the workers (up
// to 256 at a time; more run inline), and each caller always works on its
// own loop.  A loop started from inside a loop body runs inline on the
// thread that started it, so nesting neither deadlocks nor oversubscribes.
//
// Which thread runs which index is not fixed; a loop body whose result
// depends only on its index therefore gives the same result at any thread
// count and under any load.
#pragma once

#include <atomic>
#include <chrono>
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
    // The pool of the process, made on first use with threadCountRule()
    // threads from the processors the process may run on (its affinity
    // mask) and OMP_NUM_THREADS as they are then.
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
    // `otherReadyThreads` tells idle workers whether the machine has
    // processors to spare (tests pass their own).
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
    // How long an idle worker may watch for the next loop at `now` before it
    // sleeps: long when the machine had processors to spare when last looked
    // at (every so often, by the worker that finds a look due), briefly when
    // it had none.
    Clock::duration watchLimit(Clock::time_point now);
    // Whether the threads of other processes that are ready to run, with
    // `threads` of ours, leave a processor idle.
    bool spareProcessors(int threads) const;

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
    // Bumped each time a loop is opened; idle workers watch it and sleep on
    // it (a futex word).
    alignas(64) std::atomic<uint32_t> posted_{0};
    std::atomic<int> sleeping_{0};
    std::atomic<bool> stop_{false};
    // Threads the last loop asked for, and what the last look at the load
    // found and when the next is due (steady clock, ns).
    alignas(64) std::atomic<int> lastThreads_{2};
    std::atomic<bool> spare_{false};
    std::atomic<int64_t> nextLoadLook_{0};
    std::vector<std::thread> workers_;
};

}  // namespace Util
}  // namespace Quillane
