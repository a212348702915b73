// How the worker pool's threads wait: the futex they sleep on, the short
// watch for the next loop or for chunks in progress that comes first, and
// the chunk count.
#ifndef QL_UTIL_THREAD_POOL_TIMING_H
#define QL_UTIL_THREAD_POOL_TIMING_H

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

namespace Quillane {
namespace Util {
namespace pool_timing {

using Clock = std::chrono::steady_clock;

// Why threads sleep instead of spinning.  On a busy machine (more threads
// ready to run than processors) the scheduler shares each processor out by
// the time its threads have used: a worker that spins between loops uses up
// its share doing nothing, and is then preempted in the middle of a chunk
// that its loop's caller has to wait for (a scheduler time slice of several
// milliseconds, against loops of tens of microseconds).  A worker that
// sleeps keeps its share and is run soon after it is woken.  So idle
// workers sleep on a futex, and the caller, which never waits for a worker
// to start (it takes every chunk nobody has claimed), sleeps too when
// chunks that other threads hold outlast a short wait.
//
// A wake-up, though, costs the waker a system call and the woken thread
// tens of microseconds before it runs (more in a virtual machine, whose
// idle processors are halted by the host), as long as many of the loops of
// one inference take, and those loops follow each other within a few
// microseconds.  So a thread about to sleep first watches for a while:
//   - an idle worker for kWorkerWatch after the last loop it helped with
//     when the machine has processors to spare (nobody else wants them:
//     the loops of one inference, with the gaps where a layer runs on one
//     thread, keep it awake), for kBusyWatch when it has none.  The load
//     (the kernel's count of threads ready to run) is looked at every
//     kLoadCheckPeriod, by an idle worker, never by a caller;
//   - a caller for the chunks in progress for kCallerWatchChunks of its own
//     chunks' time, within [kCallerWatchMin, kCallerWatchMax] (those chunks
//     started before its last claim, so a thread that is running ends them
//     within about that).
// Either stops watching and sleeps as soon as it finds that it was
// preempted (its clock jumped by kPreempted between two looks: another
// thread wanted its processor).
// Past kPureWatch a watching thread yields its processor at every look
// while the machine has processors to spare, so that a thread of ours it
// waits for that was woken onto the same processor (the process may run
// on fewer processors than the machine has) runs.  On a busy machine it
// does not: the thread that a yield lets run there is most likely another
// process's, which then keeps the processor for a whole time slice,
// milliseconds, while the loop waits for the yielding thread.
constexpr auto kWorkerWatch = std::chrono::microseconds(1000);
constexpr auto kBusyWatch = std::chrono::microseconds(50);
constexpr std::chrono::nanoseconds kLoadCheckPeriod = std::chrono::milliseconds(20);
constexpr auto kPreempted = std::chrono::microseconds(50);
constexpr int64_t kCallerWatchChunks = 2;
constexpr auto kCallerWatchMin = std::chrono::microseconds(50);
constexpr auto kCallerWatchMax = std::chrono::microseconds(200);
constexpr auto kPureWatch = std::chrono::microseconds(10);
// Chunks per thread a loop may use: many, so that a thread that comes late
// or is preempted between chunks leaves most of its share to the others and
// a caller waits at most for the chunks in progress, which are short; few
// enough that claiming (a compare-and-swap on a line that mostly one thread
// touches) costs nothing next to a chunk.
constexpr int64_t kChunksPerThread = 4;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit integer");

// Sleeps while *word holds `expected` (returns at once when it does not, and
// may return spuriously).
inline void futexWait(std::atomic<uint32_t>* word, uint32_t expected) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

// Wakes up to `count` threads sleeping on *word.
inline void futexWake(std::atomic<uint32_t>* word, int count) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

enum class Watch { kDone, kTimedOut, kPreempted };

// Watches until done() or for at most `limit`, yielding the processor past
// kPureWatch when `yield` is set.  Gives up at once when the watching thread
// finds that it was preempted meanwhile: another thread wanted its
// processor.
template <class Done>
Watch watchFor(Clock::duration limit, bool yield, Done done) {
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    for (unsigned i = 1;; ++i) {
        if (done()) return Watch::kDone;
        if ((i & 31) != 0) {
            cpuRelax();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now - last > kPreempted) return done() ? Watch::kDone : Watch::kPreempted;
        if (now - start > limit) return done() ? Watch::kDone : Watch::kTimedOut;
        // Past a first stretch, let any thread that is ready to run on this
        // processor have it: when the thread this one waits for was woken
        // onto this processor, it runs only then.
        if (yield && now - start > kPureWatch) {
            sched_yield();
            last = Clock::now();
        } else {
            last = now;
        }
    }
}

}  // namespace pool_timing
}  // namespace Util
}  // namespace Quillane

#endif  // QL_UTIL_THREAD_POOL_TIMING_H
