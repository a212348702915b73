// How the worker pool's threads wait: spin and sleep times, stall and
// back-off times (shared by the loop code in thread_pool.cpp and the load
// watching in thread_pool_load.cpp), and the spin itself.
#ifndef QL_UTIL_THREAD_POOL_TIMING_H
#define QL_UTIL_THREAD_POOL_TIMING_H

#include <chrono>
#include <cstdint>
#include <thread>

namespace Quillane {
namespace Util {
namespace pool_timing {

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
// With four, the short loops of a small network's layers (a few
// microseconds each) spent more on threads meeting over chunks than an
// OpenMP build spends per loop; a preempted thread holds up its loop until
// it runs again whatever the size of the chunk it holds.
constexpr int64_t kChunksPerThread = 2;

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

}  // namespace pool_timing
}  // namespace Util
}  // namespace Quillane

#endif  // QL_UTIL_THREAD_POOL_TIMING_H
