#include "util/thread_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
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
// loops of one inference follow each other closely, with gaps of up to a
// few hundred microseconds where a layer or the caller's own code runs on
// one thread, and a worker that has gone to sleep comes back tens of
// microseconds after it is woken, too late for most loops; so a worker
// stays awake through such gaps.  Past the spin it must not hold a core
// that another thread (ours or another process's) could use.  Even while it
// spins it yields the processor after kPureSpin.
constexpr auto kWorkerSpin = std::chrono::microseconds(1000);
// How long a caller whose own chunks are done spins for the chunks other
// threads still run before it sleeps.  Those chunks started before the
// caller's last claim, so when their threads run they end within about a
// chunk's time; sleeping sooner would add a wake-up to every loop with
// longer chunks.  When one of them has been preempted the caller gives its
// core up instead of spinning against it.
constexpr auto kCallerSpin = std::chrono::microseconds(200);
// A caller that waited longer than kStall for chunks other threads had
// started, and whose loop took longer than the caller alone would have
// taken for all of it (judged from its own chunks), has met a thread that
// was preempted or starved.  When the threads of other work that are ready
// to run and the loop's own threads outnumber the processors, that will
// keep happening: each loop that hands out chunks risks waiting a scheduler
// time slice for them, so loops then run on their callers alone for a
// while.  A stall on a machine that is not oversubscribed (a virtual
// processor paused by its host, a short burst of other work) costs less
// than giving up the other threads would; such stalls are kept as a debt,
// forgiven at kForgivenShare of the time passing, and only a debt above
// kStallBudget (stalls that keep coming) sends loops to their callers.  The
// pause lasts kMinBackOff after an isolated episode, twice as long as the
// one before when the next comes soon after it (up to kMaxBackOff).  When a
// pause ends, and before the pool's first loop, one caller looks at the
// load (the threads of other processes ready to run, with the loop's own):
// if the machine is oversubscribed the pause is renewed without a
// loop having to stall first, so a lasting load costs no stall at all once
// seen.  The load is read only at these moments (a few system calls).  The
// results do not change; only who runs the chunks.
constexpr auto kStall = std::chrono::microseconds(200);
constexpr std::chrono::nanoseconds kStallBudget = std::chrono::milliseconds(1);
constexpr int64_t kForgivenShare = 8;  // 1 / 8 of the time passing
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

// The slot of one loop at a time.  A loop's chunks are dealt out in blocks
// of consecutive chunks, one block for each thread the loop may use: the
// caller starts on block 0 and worker w on block w (modulo the block count),
// so that from one loop to the next a thread tends to run the same indices
// and finds what it wrote before in its own cache, and each block's counter
// is touched mostly by one thread.  A thread whose block is used up takes
// chunks from the other blocks, so a thread that is late or never comes
// holds nobody up.
//
// The state word packs a generation (one per loop opened in the slot) and
// the number of workers that joined; each block word packs the generation,
// the block's end and its next chunk.  Threads join and claim with
// compare-and-swap on whole words, so a thread that read the slot during an
// earlier loop can neither join nor claim in a later one.  The loop's
// parameters are read after a successful claim, while the loop cannot end.
// A slot is reused but never freed before the pool.
struct ThreadPool::Job {
    static constexpr int kChunkBits = 13;  // chunks per loop: at most 4 * 1024
    static constexpr uint64_t kChunkMask = (uint64_t{1} << kChunkBits) - 1;
    static constexpr int kGenerationShift = 2 * kChunkBits;
    static constexpr uint64_t kOneGeneration = uint64_t{1} << kGenerationShift;
    static constexpr uint64_t kHelperMask = kOneGeneration - 1;
    // Helper count of a closed slot: above any number of helpers wanted.
    static constexpr uint64_t kClosed = kHelperMask;

    static uint64_t generation(uint64_t s) { return s >> kGenerationShift; }
    static uint64_t helpers(uint64_t s) { return s & kHelperMask; }
    static uint64_t blockNext(uint64_t b) { return b & kChunkMask; }
    static uint64_t blockEnd(uint64_t b) { return (b >> kChunkBits) & kChunkMask; }

    struct alignas(64) Block {
        std::atomic<uint64_t> word{0};
    };

    explicit Job(int maxBlocks) : blocks(new Block[static_cast<size_t>(maxBlocks)]) {}

    // Opens a new loop in the slot (owner only, the slot being closed).
    uint64_t open(const std::function<void(int64_t, int64_t)>* f, int64_t n_, int64_t chunks_, int parts_) {
        fn.store(f, std::memory_order_relaxed);
        n.store(n_, std::memory_order_relaxed);
        chunks.store(chunks_, std::memory_order_relaxed);
        parts.store(parts_, std::memory_order_relaxed);
        finished.store(0, std::memory_order_relaxed);
        failed.store(false, std::memory_order_relaxed);
        error = nullptr;
        const uint64_t gen = generation(state.load(std::memory_order_relaxed)) + 1;
        for (int64_t p = 0; p < parts_; ++p) {
            const auto begin = static_cast<uint64_t>(p * chunks_ / parts_);
            const auto end = static_cast<uint64_t>((p + 1) * chunks_ / parts_);
            blocks[p].word.store(gen * kOneGeneration | end << kChunkBits | begin, std::memory_order_relaxed);
        }
        state.store(gen * kOneGeneration, std::memory_order_release);
        return gen;
    }

    // Ends the loop: nobody can join any more (owner only, once every chunk
    // has finished, so that no block has a chunk left to claim).
    void close() {
        state.store(generation(state.load(std::memory_order_relaxed)) * kOneGeneration | kClosed,
                    std::memory_order_relaxed);
    }

    // A worker joins the open loop if it still wants helpers (one thread per
    // block, the owner included); returns its generation, or 0.
    uint64_t join() {
        uint64_t s = state.load(std::memory_order_acquire);
        for (;;) {
            if (helpers(s) + 1 >= static_cast<uint64_t>(parts.load(std::memory_order_relaxed))) return 0;
            if (state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel)) return generation(s);
        }
    }

    // Claims the next chunk of block p in loop `gen`; -1 when it has none.
    int64_t claim(uint64_t gen, int64_t p) {
        std::atomic<uint64_t>& word = blocks[p].word;
        uint64_t b = word.load(std::memory_order_acquire);
        while (generation(b) == gen && blockNext(b) < blockEnd(b)) {
            if (word.compare_exchange_weak(b, b + 1, std::memory_order_acq_rel))
                return static_cast<int64_t>(blockNext(b));
        }
        return -1;
    }

    // Runs chunks of loop `gen`, first from block `home`, then from the
    // others, until none is left; returns how many.  The thread whose count
    // completes the loop wakes its owner when it sleeps.
    int64_t work(uint64_t gen, int home, bool owner) {
        // Read before the first claim, so possibly from a later loop: a wrong
        // value only changes which blocks are looked at, and the owner, who
        // reads its own, looks at all of them.
        const int64_t blockCount = parts.load(std::memory_order_relaxed);
        if (blockCount <= 0) return 0;
        int64_t ran = 0, total = 0;
        for (int64_t k = 0; k < blockCount; ++k) {
            const int64_t p = (home + k) % blockCount;
            for (int64_t c; (c = claim(gen, p)) >= 0; ++ran) {
                // The loop cannot end before this chunk has: these are its own.
                total = chunks.load(std::memory_order_relaxed);
                const int64_t count = n.load(std::memory_order_relaxed);
                if (failed.load(std::memory_order_relaxed)) continue;
                try {
                    (*fn.load(std::memory_order_relaxed))(c * count / total, (c + 1) * count / total);
                } catch (...) {
                    bool expected = false;
                    if (failed.compare_exchange_strong(expected, true)) error = std::current_exception();
                }
            }
        }
        // Release: the owner reads what fn wrote once it sees the count.
        if (ran > 0 && finished.fetch_add(ran, std::memory_order_acq_rel) + ran == total && !owner) {
            std::lock_guard<std::mutex> guard(doneMutex);
            if (callerAsleep) done.notify_one();
        }
        return ran;
    }

    bool complete() const {
        return finished.load(std::memory_order_acquire) == chunks.load(std::memory_order_relaxed);
    }

    // The parameters, read by every thread of the loop, the state word that
    // workers swap to join and the count they all add to sit on cache lines
    // of their own; so does each block.
    alignas(64) std::atomic<const std::function<void(int64_t, int64_t)>*> fn{nullptr};
    std::atomic<int64_t> n{0}, chunks{0}, parts{0};
    alignas(64) std::atomic<uint64_t> state{kClosed};
    alignas(64) std::atomic<int64_t> finished{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written once per loop, by the thread that set failed
    std::mutex doneMutex;
    std::condition_variable done;
    bool callerAsleep = false;  // under doneMutex
    std::unique_ptr<Block[]> blocks;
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

ThreadPool::ThreadPool(int threads, int (*otherReadyThreads)())
    : size_(std::min(std::max(threads, 1), 1024)),
      otherReadyThreads_(otherReadyThreads),
      processors_(static_cast<int>(std::thread::hardware_concurrency())),
      pauseLength_(kMinBackOff.count()) {
    workers_.reserve(static_cast<size_t>(size_ - 1));
    for (int i = 1; i < size_; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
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
    const Clock::time_point start = Clock::now();
    if (aloneAfterPause(start, static_cast<int>(threads))) {
        fn(0, n);
        return;
    }
    Job* job = acquireJob();
    if (job == nullptr) {  // more callers at once than slots
        fn(0, n);
        return;
    }

    const int helpersWanted = static_cast<int>(threads - 1);
    const uint64_t gen = job->open(&fn, n, std::min(n, threads * kChunksPerThread), static_cast<int>(threads));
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
        own = job->work(gen, 0, true);
    }
    const Clock::time_point ownDone = Clock::now();
    if (!spinFor(kCallerSpin, [job] { return job->complete(); })) {
        std::unique_lock<std::mutex> lock(job->doneMutex);
        job->callerAsleep = true;
        job->done.wait(lock, [job] { return job->complete(); });
        job->callerAsleep = false;
    }
    const Clock::time_point end = Clock::now();
    const int64_t chunks = job->chunks.load(std::memory_order_relaxed);
    if (end - ownDone > kStall && (end - start) * own >= (ownDone - start) * chunks)
        noteStall(end, end - ownDone, static_cast<int>(threads));
    job->close();
    const bool failed = job->failed.load(std::memory_order_acquire);
    std::exception_ptr error = failed ? job->error : nullptr;
    releaseJob(job);
    if (failed) std::rethrow_exception(error);
}

namespace {

// Reads a small file of /proc whole; false when it cannot.
bool readProcFile(const char* path, char* text, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, text, size - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    return true;
}

// Threads of this process that are running or ready to run (state R in
// /proc/self/task/<id>/stat, the field after the parenthesised name); -1
// when that cannot be read.
int ownReadyThreads() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int ready = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        char path[64], text[512];
        std::snprintf(path, sizeof path, "/proc/self/task/%.20s/stat", entry->d_name);
        if (!readProcFile(path, text, sizeof text)) continue;  // the thread has ended
        const char* close = std::strrchr(text, ')');
        if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++ready;
    }
    ::closedir(tasks);
    return ready;
}

}  // namespace

int ThreadPool::otherReadyThreads() {
    // The fourth field of /proc/loadavg counts the machine's threads that
    // are running or ready to run at this moment: "1.20 0.80 0.60 9/311
    // 4242".  Those of this process are taken off: idle workers of ours
    // and of other thread pools in the process (the linear algebra
    // library's) spin for a while, and would be counted as load.
    char text[128];
    if (!readProcFile("/proc/loadavg", text, sizeof text)) return -1;
    const char* p = text;
    for (int field = 0; field < 3; ++field) {
        while (*p != '\0' && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    const long ready = std::strtol(p, nullptr, 10);
    const int own = ownReadyThreads();
    if (own < 0) return -1;
    return static_cast<int>(std::min<long>(std::max<long>(ready - own, 0), std::numeric_limits<int>::max()));
}

ThreadPool::Load ThreadPool::load(int threads) const {
    const int others = otherReadyThreads_();
    if (others < 0 || processors_ <= 0) return Load::kUnknown;
    return others + threads > processors_ ? Load::kOversubscribed : Load::kFree;
}

bool ThreadPool::aloneAfterPause(Clock::time_point now, int threads) {
    const int64_t t = now.time_since_epoch().count();
    int64_t until = aloneUntil_.load(std::memory_order_relaxed);
    if (t < until) return true;
    // A pause has just ended.  One caller looks whether the load that caused
    // it is still there before the workers are tried again: if it is, the
    // next loop that hands out chunks would most likely stall.
    if (until == 0 || !aloneUntil_.compare_exchange_strong(until, 0, std::memory_order_relaxed)) return false;
    if (load(threads) != Load::kOversubscribed) return false;
    pause(t);
    return true;
}

void ThreadPool::noteStall(Clock::time_point now, Clock::duration lost, int threads) {
    // Callers that stall at once may race on these; an estimate is enough.
    const int64_t t = now.time_since_epoch().count();
    const int64_t last = lastStall_.exchange(t, std::memory_order_relaxed);
    const int64_t forgiven = (t - last) / kForgivenShare;
    const int64_t debt = std::max<int64_t>(0, stallDebt_.load(std::memory_order_relaxed) - forgiven) +
                         std::chrono::duration_cast<std::chrono::nanoseconds>(lost).count();
    if (debt <= kStallBudget.count() && load(threads) == Load::kFree) {
        stallDebt_.store(debt, std::memory_order_relaxed);
        return;
    }
    stallDebt_.store(0, std::memory_order_relaxed);
    pause(t);
}

void ThreadPool::pause(int64_t now) {
    const int64_t lastPause = lastPause_.exchange(now, std::memory_order_relaxed);
    int64_t length = pauseLength_.load(std::memory_order_relaxed);
    // Recurring: within a few pauses of the last one.
    length = now - lastPause < 4 * length ? std::min<int64_t>(2 * length, kMaxBackOff.count()) : kMinBackOff.count();
    pauseLength_.store(length, std::memory_order_relaxed);
    aloneUntil_.store(now + length, std::memory_order_relaxed);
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
    // Spin time is counted from the last loop this worker helped with: one
    // that finds every loop full (others were quicker) must not stay awake
    // just because loops keep coming.
    Clock::time_point lastHelped = Clock::now();
    for (;;) {
        // Read before looking, so that a loop opened meanwhile is not missed.
        uint64_t seen = posted_.load(std::memory_order_seq_cst);
        if (stop_.load(std::memory_order_relaxed)) return;
        if (helpOnce(worker)) {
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
