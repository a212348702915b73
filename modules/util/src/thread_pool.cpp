#include "util/thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>

namespace Quillane {
namespace Util {

namespace {

using Clock = std::chrono::steady_clock;

// How long an idle worker watches for the next loop before it sleeps.  The
// loops of one inference follow each other within microseconds, and waking
// a sleeping thread costs tens of microseconds, so a short spin keeps a
// quiet machine fast; past it the worker must not hold a core that another
// thread (ours or another process's) could use.  Even while it spins it
// yields the processor after kPureSpin.
constexpr auto kWorkerSpin = std::chrono::microseconds(200);
// How long a caller whose own chunks are done spins for the chunks other
// threads still run before it sleeps.  Those threads are running, so the
// wait is normally short; when one of them has been preempted the caller
// gives its core up instead of spinning against it.
constexpr auto kCallerSpin = std::chrono::microseconds(50);
// A caller that waited longer than this, and longer than its own share of
// the loop took, for a chunk another thread had started has met a thread
// the machine preempted: the processors are oversubscribed.  Loops then run
// on their callers alone for a while, because under such load each loop
// that hands out chunks risks waiting a scheduler time slice for them: for
// kMinBackOff after an isolated stall, twice as long as the time before
// when stalls recur soon after it ends (up to kMaxBackOff), so that a
// lasting load costs one stall every few seconds.  The results do not
// change; only who runs the chunks.
constexpr auto kStall = std::chrono::microseconds(500);
constexpr std::chrono::nanoseconds kMinBackOff = std::chrono::milliseconds(20);
constexpr std::chrono::nanoseconds kMaxBackOff = std::chrono::milliseconds(2000);
// How long a spin runs before it starts yielding the processor.
constexpr auto kPureSpin = std::chrono::microseconds(20);
// Chunks per thread: enough that a late or preempted thread leaves work the
// others can take, few enough that claiming costs nothing next to a chunk.
constexpr int64_t kChunksPerThread = 4;

// Set while the thread runs a loop body, and for the whole life of a worker:
// a loop started there runs inline.
thread_local int t_inLoop = 0;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() or for at most `limit`; true when done() held.
template <class Done>
bool spinFor(Clock::duration limit, Done done) {
    const Clock::time_point start = Clock::now();
    for (unsigned i = 1;; ++i) {
        if (done()) return true;
        if ((i & 63) != 0) {
            cpuRelax();
            continue;
        }
        const Clock::duration spent = Clock::now() - start;
        if (spent > limit) return done();
        // Past a first stretch, give the processor to any other thread that
        // is ready to run on it (a no-op when none is): the wait goes on,
        // but it no longer delays threads that have work.
        if (spent > kPureSpin) std::this_thread::yield();
    }
}

// The queue's lock is held for a few instructions, but when a job arrives
// the caller and every watching worker want it at once; a thread that finds
// it taken spins a little before the system call that puts it to sleep.
template <class Lockable>
void lockSoon(Lockable& m) {
    for (int i = 0; i < 100; ++i) {
        if (m.try_lock()) return;
        cpuRelax();
    }
    m.lock();
}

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

}  // namespace

// One loop.  Shared by the caller and the workers that help it, so that a
// worker which took the job but was not scheduled until every chunk had
// been claimed still holds valid memory; such a worker finds no chunk and
// never touches fn, which lives on the caller's stack.
struct ThreadPool::Job {
    Job(const std::function<void(int64_t, int64_t)>& f, int64_t n_, int64_t chunks_, int helpers)
        : fn(f), n(n_), chunks(chunks_), helpersWanted(helpers) {}

    // Runs chunks until none is left.  The thread that finishes the last
    // chunk wakes the caller when it sleeps.
    void work(bool caller) {
        for (;;) {
            const int64_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    fn(c * n / chunks, (c + 1) * n / chunks);
                } catch (...) {
                    bool expected = false;
                    if (failed.compare_exchange_strong(expected, true)) error = std::current_exception();
                }
            }
            // Release: the caller reads what fn wrote once it sees the count.
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks && !caller) {
                std::lock_guard<std::mutex> guard(doneMutex);
                if (callerAsleep) done.notify_one();
            }
        }
    }

    bool complete() const { return finished.load(std::memory_order_acquire) == chunks; }

    const std::function<void(int64_t, int64_t)>& fn;
    const int64_t n, chunks;
    const int helpersWanted;
    int helpers = 0;                // workers that took the job; under the pool's mutex
    std::atomic<bool> queued{true};  // written under the pool's mutex
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> finished{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written once, by the thread that set failed
    std::mutex doneMutex;
    std::condition_variable done;
    bool callerAsleep = false;  // under doneMutex
};

ThreadPool& ThreadPool::instance() {
    ThreadPool* pool = g_pool.load(std::memory_order_acquire);
    if (pool != nullptr) return *pool;
    std::lock_guard<std::mutex> guard(g_poolMutex);
    pool = g_pool.load(std::memory_order_acquire);
    if (pool == nullptr) {
        static const bool registered = (pthread_atfork(nullptr, nullptr, forgetPoolInChild), true);
        (void)registered;
        const uint32_t threads = threadCountRule(std::thread::hardware_concurrency(), std::getenv("OMP_NUM_THREADS"));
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

ThreadPool::ThreadPool(int threads) : size_(std::max(threads, 1)), backOff_(kMinBackOff.count()) {
    workers_.reserve(static_cast<size_t>(size_ - 1));
    for (int i = 1; i < size_; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadPool::parallelFor(int64_t n, int max_threads, const std::function<void(int64_t)>& fn) {
    parallelForRanges(n, max_threads, [&fn](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) fn(i);
    });
}

void ThreadPool::parallelForRanges(int64_t n, int max_threads,
                                   const std::function<void(int64_t, int64_t)>& fn) {
    if (n <= 0) return;
    const int64_t threads = std::min<int64_t>({static_cast<int64_t>(max_threads), size_, n});
    if (threads <= 1) {
        fn(0, n);
        return;
    }
    if (t_inLoop > 0) {
        fn(0, n);
        return;
    }
    const Clock::time_point start = Clock::now();
    if (start.time_since_epoch().count() < aloneUntil_.load(std::memory_order_relaxed)) {
        fn(0, n);
        return;
    }

    const int64_t chunks = std::min(n, threads * kChunksPerThread);
    auto job = std::make_shared<Job>(fn, n, chunks, static_cast<int>(threads - 1));
    int wake = 0;
    {
        lockSoon(mutex_);
        std::lock_guard<std::mutex> guard(mutex_, std::adopt_lock);
        queue_.push_back(job);
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_release);
        // Workers that are awake (watching the queue, or finishing a loop)
        // and sleepers already woken will see the job by themselves.  A
        // wake-up costs the caller a system call, more than many loops take.
        const int coming = static_cast<int>(workers_.size()) - sleeping_ + waking_;
        wake = std::min(sleeping_ - waking_, std::max(0, job->helpersWanted - coming));
        waking_ += wake;
    }
    for (int i = 0; i < wake; ++i) wake_.notify_one();

    {
        InLoop inLoop;
        job->work(true);
    }
    const Clock::time_point ownDone = Clock::now();
    // Every chunk is claimed: workers that have not come yet must not take
    // the job any more.
    if (job->queued.load(std::memory_order_acquire)) unqueue(job);

    if (!spinFor(kCallerSpin, [&job] { return job->complete(); })) {
        {
            std::unique_lock<std::mutex> lock(job->doneMutex);
            job->callerAsleep = true;
            job->done.wait(lock, [&job] { return job->complete(); });
        }
        const Clock::time_point end = Clock::now();
        if (end - ownDone > std::max<Clock::duration>(kStall, ownDone - start)) backOff(end);
    }
    if (job->failed.load(std::memory_order_acquire)) std::rethrow_exception(job->error);
}

void ThreadPool::backOff(Clock::time_point now) {
    const int64_t t = now.time_since_epoch().count();
    const int64_t last = lastStall_.exchange(t, std::memory_order_relaxed);
    int64_t pause = backOff_.load(std::memory_order_relaxed);
    // Recurring: within a few pauses of the last stall.
    pause = t - last < 4 * pause ? std::min<int64_t>(2 * pause, kMaxBackOff.count()) : kMinBackOff.count();
    backOff_.store(pause, std::memory_order_relaxed);
    aloneUntil_.store(t + pause, std::memory_order_relaxed);
}

void ThreadPool::unqueue(const std::shared_ptr<Job>& job) {
    lockSoon(mutex_);
    std::lock_guard<std::mutex> guard(mutex_, std::adopt_lock);
    if (!job->queued.load(std::memory_order_relaxed)) return;
    queue_.erase(std::find(queue_.begin(), queue_.end(), job));
    job->queued.store(false, std::memory_order_relaxed);
    queued_.store(static_cast<int>(queue_.size()), std::memory_order_release);
}

std::shared_ptr<ThreadPool::Job> ThreadPool::takeJob(std::unique_lock<std::mutex>&) {
    while (!queue_.empty()) {
        std::shared_ptr<Job> job = queue_.front();
        const bool claimable = job->next.load(std::memory_order_relaxed) < job->chunks;
        if (!claimable || ++job->helpers >= job->helpersWanted) {
            queue_.pop_front();
            job->queued.store(false, std::memory_order_relaxed);
        }
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_release);
        if (claimable) return job;
    }
    return nullptr;
}

void ThreadPool::workerLoop() {
    pthread_setname_np(pthread_self(), "ql-pool");
    // Loops started from a body a worker runs stay on that worker.
    t_inLoop = 1;
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    for (;;) {
        std::shared_ptr<Job> job = nextJob(lock);
        if (!job) return;
        job->work(false);
    }
}

std::shared_ptr<ThreadPool::Job> ThreadPool::nextJob(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        // Watch the queue until the spin time since the last job is up; a
        // job that others took first does not restart the clock.
        const Clock::time_point idleSince = Clock::now();
        for (;;) {
            const Clock::duration left = kWorkerSpin - (Clock::now() - idleSince);
            if (left > Clock::duration::zero())
                spinFor(left, [this] { return queued_.load(std::memory_order_acquire) > 0; });
            lockSoon(lock);
            if (stop_) break;
            if (std::shared_ptr<Job> job = takeJob(lock)) {
                lock.unlock();
                return job;
            }
            if (Clock::now() - idleSince >= kWorkerSpin) break;
            lock.unlock();
        }
        if (!stop_) {
            ++sleeping_;
            wake_.wait(lock);
            --sleeping_;
            if (waking_ > 0) --waking_;
        }
        if (stop_) {
            lock.unlock();
            return nullptr;
        }
        std::shared_ptr<Job> job = takeJob(lock);
        lock.unlock();
        if (job) return job;
        // Woken for a job that others took: watch for the next one.
    }
}

}  // namespace Util
}  // namespace Quillane
