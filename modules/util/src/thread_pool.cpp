// The worker pool's threads and loops: the process's pool, how a loop is
// handed out to the workers and its caller, and the workers' wait.
#include "util/thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>

#include "thread_pool_job.h"
#include "thread_pool_timing.h"

namespace Quillane {
namespace Util {

using namespace pool_timing;

namespace {

// Set while the thread runs a loop body, and for the whole life of a worker:
// a loop started there runs inline.
thread_local int t_inLoop = 0;

struct InLoop {
    InLoop() { ++t_inLoop; }
    ~InLoop() { --t_inLoop; }
};

std::atomic<ThreadPool*> g_pool{nullptr};
std::mutex g_poolMutex;

// In a forked child only the forking thread exists: the parent's pool would
// hand chunks to workers that are gone.  It is abandoned (not destroyed: its
// thread objects name threads of the parent) and a new one is made on first
// use.
void forgetPoolInChild() {
    g_pool.store(nullptr, std::memory_order_relaxed);
    new (&g_poolMutex) std::mutex;
}

// The processors this process may run on: its affinity mask (taskset, a
// container's cpuset) may hold fewer than the machine has, and threads
// beyond those would only take turns on them.  The machine's count when
// the mask cannot be read (more processors than a cpu_set_t holds).
uint32_t usableProcessors() {
    const uint32_t machine = std::thread::hardware_concurrency();
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return machine;
    const auto allowed = static_cast<uint32_t>(CPU_COUNT(&mask));
    return allowed > 0 && (machine == 0 || allowed < machine) ? allowed : machine;
}

}  // namespace

ThreadPool& ThreadPool::instance() {
    ThreadPool* pool = g_pool.load(std::memory_order_acquire);
    if (pool != nullptr) return *pool;
    std::lock_guard<std::mutex> guard(g_poolMutex);
    pool = g_pool.load(std::memory_order_acquire);
    if (pool == nullptr) {
        static const bool registered = (pthread_atfork(nullptr, nullptr, forgetPoolInChild), true);
        (void)registered;
        const uint32_t threads = threadCountRule(usableProcessors(), std::getenv("OMP_NUM_THREADS"));
        pool = new ThreadPool(static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(threads, 1), 1024)));
        g_pool.store(pool, std::memory_order_release);
    }
    return *pool;
}

uint32_t ThreadPool::threadCountRule(uint32_t hardwareThreads, const char* ompNumThreads) {
    if (ompNumThreads == nullptr) return hardwareThreads;
    const char* p = ompNumThreads;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return hardwareThreads;
    // Saturate instead of wrapping: a huge value must not turn into a small
    // thread count.
    uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return hardwareThreads;
    }
    if (value != 0 && value < hardwareThreads) return static_cast<uint32_t>(value);
    return hardwareThreads;
}

ThreadPool::ThreadPool(int threads, int (*otherReadyThreads)())
    : size_(std::min(std::max(threads, 1), 1024)),
      otherReadyThreads_(otherReadyThreads),
      processors_(static_cast<int>(std::thread::hardware_concurrency())) {
    workers_.reserve(static_cast<size_t>(size_ - 1));
    for (int i = 1; i < size_; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool() {
    stop_.store(true, std::memory_order_seq_cst);
    posted_.fetch_add(1, std::memory_order_seq_cst);
    futexWake(&posted_, INT_MAX);
    for (std::thread& t : workers_) t.join();
    for (int i = 0; i < jobCount_.load(); ++i) delete jobs_[i].load();
}

void ThreadPool::parallelFor(int64_t n, int max_threads, const std::function<void(int64_t)>& fn) {
    parallelForRanges(n, max_threads, [&fn](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) fn(i);
    });
}

ThreadPool::Job* ThreadPool::acquireJob() {
    {
        std::lock_guard<std::mutex> guard(freeMutex_);
        if (!free_.empty()) {
            Job* job = free_.back();
            free_.pop_back();
            return job;
        }
        const int count = jobCount_.load(std::memory_order_relaxed);
        if (count == kMaxJobs) return nullptr;
        Job* job = new Job(size_);
        jobs_[count].store(job, std::memory_order_release);
        jobCount_.store(count + 1, std::memory_order_release);
        return job;
    }
}

void ThreadPool::releaseJob(Job* job) {
    std::lock_guard<std::mutex> guard(freeMutex_);
    free_.push_back(job);
}

void ThreadPool::parallelForRanges(int64_t n, int max_threads,
                                   const std::function<void(int64_t, int64_t)>& fn) {
    if (n <= 0) return;
    const int64_t threads = std::min<int64_t>({static_cast<int64_t>(max_threads), size_, n});
    if (threads <= 1 || t_inLoop > 0) {
        fn(0, n);
        return;
    }
    Job* job = acquireJob();
    if (job == nullptr) {  // more callers at once than slots
        fn(0, n);
        return;
    }
    if (lastThreads_.load(std::memory_order_relaxed) != threads)
        lastThreads_.store(static_cast<int>(threads), std::memory_order_relaxed);

    const int helpersWanted = static_cast<int>(threads - 1);
    const int64_t chunks = std::min<int64_t>({n, threads * kChunksPerThread, static_cast<int64_t>(Job::kChunkMask)});
    const uint64_t gen = job->open(&fn, n, chunks, static_cast<int>(threads));
    posted_.fetch_add(1, std::memory_order_seq_cst);
    // Workers that are awake see the new loop by themselves; the others are
    // woken in one system call.  Read after the loop is posted, in the
    // opposite order to a worker going to sleep (see workerLoop): either
    // this counts it asleep or it sees the loop.
    const int asleep = sleeping_.load(std::memory_order_seq_cst);
    const int wake = std::min(asleep, helpersWanted - (static_cast<int>(workers_.size()) - asleep));
    if (wake > 0) futexWake(&posted_, wake);

    const Clock::time_point start = Clock::now();
    int64_t own = 0;
    {
        InLoop inLoop;
        own = job->work(gen, 0, true);
    }
    if (!job->complete()) {
        // The chunks left started before this thread's last claim, on
        // threads that were running then: while they still run, they end
        // within about one of this thread's chunks.  Past that, one of them
        // has most likely been preempted, and this thread gives its
        // processor up instead of spinning against it.
        const Clock::duration chunk = own > 0 ? (Clock::now() - start) / own : Clock::duration::zero();
        const Clock::duration watch = std::min<Clock::duration>(
            std::max<Clock::duration>(kCallerWatchChunks * chunk, kCallerWatchMin), kCallerWatchMax);
        if (watchFor(watch, spare_.load(std::memory_order_relaxed), [job] { return job->complete(); }) !=
            Watch::kDone)
            job->waitDone();
    }
    job->close();
    const bool failed = job->failed.load(std::memory_order_acquire);
    std::exception_ptr error = failed ? job->error : nullptr;
    releaseJob(job);
    if (failed) std::rethrow_exception(error);
}

bool ThreadPool::helpOnce(int worker) {
    bool ran = false;
    const int count = jobCount_.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        Job* job = jobs_[i].load(std::memory_order_acquire);
        if (const uint64_t gen = job->join()) ran = job->work(gen, worker, false) > 0 || ran;
    }
    return ran;
}

void ThreadPool::workerLoop(int worker) {
    pthread_setname_np(pthread_self(), "ql-pool");
    // Loops started from a body a worker runs stay on that worker.
    t_inLoop = 1;
    // The watch is counted from the last loop this worker helped with: one
    // that finds every loop full (others were quicker) must not stay awake
    // just because loops keep coming.
    Clock::time_point lastHelped = Clock::now();
    for (;;) {
        // Read before looking, so that a loop opened meanwhile is not missed.
        const uint32_t seen = posted_.load(std::memory_order_seq_cst);
        if (stop_.load(std::memory_order_relaxed)) return;
        if (helpOnce(worker)) {
            lastHelped = Clock::now();
            continue;
        }
        const Clock::time_point now = Clock::now();
        const Clock::duration left = watchLimit(now) - (now - lastHelped);
        // A worker that finds itself preempted while it watches sleeps at once.
        if (left > Clock::duration::zero() &&
            watchFor(left, spare_.load(std::memory_order_relaxed),
                     [this, seen] { return posted_.load(std::memory_order_acquire) != seen; }) == Watch::kDone)
            continue;
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        // Checked after counting itself asleep: a caller that opened a loop
        // before saw the count, or this sees its loop.
        while (posted_.load(std::memory_order_seq_cst) == seen) futexWait(&posted_, seen);
        sleeping_.fetch_sub(1, std::memory_order_relaxed);
        lastHelped = Clock::now();
    }
}

}  // namespace Util
}  // namespace Quillane
