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
// A caller that waited longer than this for chunks other threads had
// started, and whose loop took longer than the caller alone would have
// taken for all of it (judged from its own chunks), has met threads the
// machine preempted or starved: the processors are oversubscribed.  Loops
// then run on their callers alone for a while, because under such load
// each loop that hands out chunks risks waiting a scheduler time slice for
// them: for kMinBackOff after an isolated stall, twice as long as the time
// before when stalls recur soon after it ends (up to kMaxBackOff), so that
// a lasting load costs one stall every few seconds.  The results do not
// change; only who runs the chunks.
constexpr auto kStall = std::chrono::microseconds(200);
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

// The slot of one loop at a time.  Its state word packs a generation (one
// per loop opened in the slot), the number of workers that joined and the
// next unclaimed chunk.  Workers join and claim with compare-and-swap on the
// whole word, so a worker that read the slot during an earlier loop cannot
// join or claim in a later one; the loop's parameters are only read between
// reading the word and a successful swap, while the loop cannot have ended.
// A slot is reused but never freed before the pool.
struct ThreadPool::Job {
    static constexpr int kNextBits = 13, kHelperBits = 11;
    static constexpr uint64_t kNextMask = (uint64_t{1} << kNextBits) - 1;
    static constexpr uint64_t kHelperMask = (uint64_t{1} << kHelperBits) - 1;
    static constexpr uint64_t kOneHelper = uint64_t{1} << kNextBits;
    static constexpr uint64_t kOneGeneration = uint64_t{1} << (kNextBits + kHelperBits);
    // "Next chunk" of a closed slot: above any chunk count.
    static constexpr uint64_t kClosed = kNextMask;

    static uint64_t generation(uint64_t s) { return s >> (kNextBits + kHelperBits); }
    static uint64_t helpers(uint64_t s) { return (s >> kNextBits) & kHelperMask; }
    static uint64_t nextChunk(uint64_t s) { return s & kNextMask; }

    // Opens a new loop in the slot (owner only, the slot being closed).
    uint64_t open(const std::function<void(int64_t, int64_t)>* f, int64_t n_, int64_t chunks_, int wanted) {
        fn.store(f, std::memory_order_relaxed);
        n.store(n_, std::memory_order_relaxed);
        chunks.store(chunks_, std::memory_order_relaxed);
        helpersWanted.store(wanted, std::memory_order_relaxed);
        finished.store(0, std::memory_order_relaxed);
        failed.store(false, std::memory_order_relaxed);
        error = nullptr;
        const uint64_t gen = generation(state.load(std::memory_order_relaxed)) + 1;
        state.store(gen * kOneGeneration, std::memory_order_release);
        return gen;
    }

    // Ends the loop: nobody can join or claim any more (owner only, once
    // every chunk has finished).
    void close() {
        state.store(generation(state.load(std::memory_order_relaxed)) * kOneGeneration | kClosed,
                    std::memory_order_relaxed);
    }

    // A worker joins the open loop if it still wants helpers and has
    // unclaimed chunks; returns its generation, or 0.
    uint64_t join() {
        uint64_t s = state.load(std::memory_order_acquire);
        for (;;) {
            if (nextChunk(s) >= static_cast<uint64_t>(chunks.load(std::memory_order_relaxed)) ||
                helpers(s) >= static_cast<uint64_t>(helpersWanted.load(std::memory_order_relaxed)))
                return 0;
            if (state.compare_exchange_weak(s, s + kOneHelper, std::memory_order_acq_rel)) return generation(s);
        }
    }

    // Runs chunks of loop `gen` until none is left; returns how many.  The
    // thread that finishes the last chunk wakes the owner when it sleeps.
    int64_t work(uint64_t gen, bool owner) {
        uint64_t s = state.load(std::memory_order_acquire);
        for (int64_t ran = 0;; ++ran) {
            const int64_t total = chunks.load(std::memory_order_relaxed);
            if (generation(s) != gen || nextChunk(s) >= static_cast<uint64_t>(total)) return ran;
            const int64_t count = n.load(std::memory_order_relaxed);
            const auto* body = fn.load(std::memory_order_relaxed);
            if (!state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel)) {
                --ran;
                continue;
            }
            const int64_t c = static_cast<int64_t>(nextChunk(s));
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    (*body)(c * count / total, (c + 1) * count / total);
                } catch (...) {
                    bool expected = false;
                    if (failed.compare_exchange_strong(expected, true)) error = std::current_exception();
                }
            }
            // Release: the owner reads what fn wrote once it sees the count.
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == total && !owner) {
                std::lock_guard<std::mutex> guard(doneMutex);
                if (callerAsleep) done.notify_one();
            }
            s = state.load(std::memory_order_acquire);
        }
    }

    bool complete() const {
        return finished.load(std::memory_order_acquire) == chunks.load(std::memory_order_relaxed);
    }

    // The parameters, read by every thread of the loop, the state word that
    // they all swap and the count they all bump sit on cache lines of
    // their own.
    alignas(64) std::atomic<const std::function<void(int64_t, int64_t)>*> fn{nullptr};
    std::atomic<int64_t> n{0}, chunks{0};
    std::atomic<int> helpersWanted{0};
    alignas(64) std::atomic<uint64_t> state{kClosed};
    alignas(64) std::atomic<int64_t> finished{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written once per loop, by the thread that set failed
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

ThreadPool::ThreadPool(int threads)
    : size_(std::min(std::max(threads, 1), 1024)), backOff_(kMinBackOff.count()) {
    workers_.reserve(static_cast<size_t>(size_ - 1));
    for (int i = 1; i < size_; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_.store(true);
        posted_.fetch_add(1);
    }
    wake_.notify_all();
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
        Job* job = new Job;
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
    const Clock::time_point start = Clock::now();
    if (start.time_since_epoch().count() < aloneUntil_.load(std::memory_order_relaxed)) {
        fn(0, n);
        return;
    }
    Job* job = acquireJob();
    if (job == nullptr) {  // more callers at once than slots
        fn(0, n);
        return;
    }

    const int helpersWanted = static_cast<int>(threads - 1);
    const uint64_t gen = job->open(&fn, n, std::min(n, threads * kChunksPerThread), helpersWanted);
    posted_.fetch_add(1, std::memory_order_seq_cst);
    // Awake workers see the new loop by themselves; a wake-up costs the
    // caller a system call, more than many loops take.
    const int asleep = sleeping_.load(std::memory_order_seq_cst);
    const int wake = std::min(asleep, helpersWanted - (static_cast<int>(workers_.size()) - asleep));
    if (wake > 0) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int i = 0; i < wake; ++i) wake_.notify_one();
    }

    int64_t own = 0;
    {
        InLoop inLoop;
        own = job->work(gen, true);
    }
    const Clock::time_point ownDone = Clock::now();
    if (!spinFor(kCallerSpin, [job] { return job->complete(); })) {
        {
            std::unique_lock<std::mutex> lock(job->doneMutex);
            job->callerAsleep = true;
            job->done.wait(lock, [job] { return job->complete(); });
            job->callerAsleep = false;
        }
        const Clock::time_point end = Clock::now();
        const int64_t chunks = job->chunks.load(std::memory_order_relaxed);
        if (end - ownDone > kStall && (end - start) * own >= (ownDone - start) * chunks) backOff(end);
    }
    job->close();
    const bool failed = job->failed.load(std::memory_order_acquire);
    std::exception_ptr error = failed ? job->error : nullptr;
    releaseJob(job);
    if (failed) std::rethrow_exception(error);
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

bool ThreadPool::helpOnce() {
    const int count = jobCount_.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        Job* job = jobs_[i].load(std::memory_order_acquire);
        if (const uint64_t gen = job->join()) {
            job->work(gen, false);
            return true;
        }
    }
    return false;
}

void ThreadPool::workerLoop() {
    pthread_setname_np(pthread_self(), "ql-pool");
    // Loops started from a body a worker runs stay on that worker.
    t_inLoop = 1;
    // Spin time is counted from the last loop this worker helped with: one
    // that finds every loop full (others were quicker) must not stay awake
    // just because loops keep coming.
    Clock::time_point lastHelped = Clock::now();
    for (;;) {
        // Read before looking, so that a loop opened meanwhile is not missed.
        uint64_t seen = posted_.load(std::memory_order_seq_cst);
        if (stop_.load(std::memory_order_relaxed)) return;
        if (helpOnce()) {
            lastHelped = Clock::now();
            continue;
        }
        const Clock::duration left = kWorkerSpin - (Clock::now() - lastHelped);
        if (left > Clock::duration::zero() &&
            spinFor(left, [this, seen] { return posted_.load(std::memory_order_acquire) != seen; }))
            continue;
        std::unique_lock<std::mutex> lock(mutex_);
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        // Checked after counting itself asleep: a caller that opened a loop
        // before saw the count, or this sees its loop.
        wake_.wait(lock, [this, seen] { return posted_.load(std::memory_order_seq_cst) != seen; });
        sleeping_.fetch_sub(1, std::memory_order_relaxed);
        lastHelped = Clock::now();
    }
}

}  // namespace Util
}  // namespace Quillane
