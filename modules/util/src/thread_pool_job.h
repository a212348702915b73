// The slot a loop of the worker pool runs in (ThreadPool::Job), private to
// the pool's sources.
#ifndef QL_UTIL_THREAD_POOL_JOB_H
#define QL_UTIL_THREAD_POOL_JOB_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "thread_pool_timing.h"
#include "util/thread_pool.h"

namespace Quillane {
namespace Util {


// The slot of one loop at a time.  A loop's chunks are dealt out in blocks
// of consecutive chunks, one block for each thread the loop may use: the
// caller starts on block 0 and worker w on block w (modulo the block count),
// so that from one loop to the next a thread tends to run the same indices
// and finds what it wrote before in its own cache, and each block's counter
// is touched mostly by one thread.  A thread whose block is used up takes
// chunks from the other blocks, so a thread that is late or never comes
// holds nobody up.  The owner itself never waits for a thread to come: it
// only waits for chunks that others have claimed and are running.
//
// The state word packs a generation (one per loop opened in the slot) and
// the number of workers that joined; each block word packs the generation,
// the block's end and its next chunk.  Threads join and claim with
// compare-and-swap on whole words, so a thread that read the slot during an
// earlier loop can neither join nor claim in a later one.  The loop's
// parameters are read after a successful claim, while the loop cannot end.
// A slot is reused but never freed before the pool.
struct ThreadPool::Job {
    static constexpr int kChunkBits = 13;  // chunks per loop: at most 8191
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
        // Release: the owner reads what fn wrote once it sees the count.  The
        // count and the owner's flag are read in the opposite order to the
        // owner's (see waitDone), so either this sees it asleep or it sees
        // the count complete.
        if (ran > 0 && finished.fetch_add(static_cast<uint32_t>(ran), std::memory_order_seq_cst) + ran == total &&
            !owner && ownerAsleep.load(std::memory_order_seq_cst) != 0)
            pool_timing::futexWake(&finished, 1);
        return ran;
    }

    bool complete() const {
        const auto total = static_cast<uint32_t>(chunks.load(std::memory_order_relaxed));
        return finished.load(std::memory_order_acquire) == total;
    }

    // The owner, its own chunks done, sleeps until the chunks that other
    // threads hold have finished.
    void waitDone() {
        ownerAsleep.store(1, std::memory_order_seq_cst);
        for (uint32_t f; (f = finished.load(std::memory_order_seq_cst)) !=
                         static_cast<uint32_t>(chunks.load(std::memory_order_relaxed));)
            pool_timing::futexWait(&finished, f);
        ownerAsleep.store(0, std::memory_order_relaxed);
    }

    // The parameters, read by every thread of the loop, the state word that
    // workers swap to join and the count they all add to sit on cache lines
    // of their own; so does each block.
    alignas(64) std::atomic<const std::function<void(int64_t, int64_t)>*> fn{nullptr};
    std::atomic<int64_t> n{0}, chunks{0}, parts{0};
    alignas(64) std::atomic<uint64_t> state{kClosed};
    // Chunks finished; the owner sleeps on it (a futex word) when it has to.
    alignas(64) std::atomic<uint32_t> finished{0};
    std::atomic<uint32_t> ownerAsleep{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written once per loop, by the thread that set failed
    std::unique_ptr<Block[]> blocks;
};

}  // namespace Util
}  // namespace Quillane

#endif  // QL_UTIL_THREAD_POOL_JOB_H
