#include "block_cache.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "util/fork_handlers.h"

namespace ncnn {

namespace {

constexpr size_t kMinCached = 64 * 1024;
constexpr size_t kMaxCachedTotal = 64 * 1024 * 1024;
constexpr size_t kMaxCachedBlocks = 64;

struct Cache {
    std::mutex mutex;
    std::vector<std::pair<size_t, void*>> blocks;  // (capacity, pointer)
    size_t total = 0;
};

// Never destroyed: blobs held in static objects may be freed after the
// end of main.
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

// A fork waits until no thread is inside the cache, so a child (which
// inherits the cached blocks) finds the list whole and the lock free.  The
// holder takes no other lock and calls no allocator while it holds it.
void lockForFork() { cache().mutex.lock(); }
void unlockAfterFork() { cache().mutex.unlock(); }

const bool kForkHandlersAdded =
    (Quillane::Util::ForkHandlers::add(Quillane::Util::ForkHandlers::Stage::kLeaf, lockForFork, unlockAfterFork,
                                       unlockAfterFork),
     true);

}  // namespace

void* acquire_block(size_t bytes, size_t* capacity) {
    bytes = (bytes + 63) & ~static_cast<size_t>(63);
    if (bytes >= kMinCached) {
        Cache& c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        // Smallest cached block that fits without wasting more than half.
        size_t best = c.blocks.size();
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const size_t cap = c.blocks[i].first;
            if (cap >= bytes && cap / 2 <= bytes && (best == c.blocks.size() || cap < c.blocks[best].first))
                best = i;
        }
        if (best != c.blocks.size()) {
            void* p = c.blocks[best].second;
            *capacity = c.blocks[best].first;
            c.total -= *capacity;
            c.blocks[best] = c.blocks.back();
            c.blocks.pop_back();
            return p;
        }
    }
    void* p = std::aligned_alloc(64, bytes);
    if (!p) throw std::bad_alloc();
    *capacity = bytes;
    return p;
}

void release_block(void* p, size_t capacity) {
    if (p == nullptr) return;
    if (capacity >= kMinCached) {
        Cache& c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.total + capacity <= kMaxCachedTotal && c.blocks.size() < kMaxCachedBlocks) {
            c.blocks.emplace_back(capacity, p);
            c.total += capacity;
            return;
        }
    }
    std::free(p);
}

}  // namespace ncnn
