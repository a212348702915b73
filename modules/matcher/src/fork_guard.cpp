#include "fork_guard.h"

#include <algorithm>
#include <new>
#include <vector>

#include "util/fork_handlers.h"

namespace Quillane {
namespace ForkGuard {

namespace {

// Never destroyed: the process-wide matcher unregisters during static
// destruction, and a fork may come from a thread that outlives it.
struct Registry {
    std::mutex mutex;
    std::vector<WriterFirstSharedMutex*> collectionLocks;
    std::vector<std::recursive_mutex*> storeLocks;
};

Registry& registry() {
    static Registry* made = new Registry();
    return *made;
}

// The forking thread holds none of these locks (no collection call forks),
// so taking them waits only for the calls of other threads to end.
void beforeFork() {
    Registry& r = registry();
    r.mutex.lock();
    for (WriterFirstSharedMutex* lock : r.collectionLocks) lock->lock();
    for (std::recursive_mutex* lock : r.storeLocks) lock->lock();
}

void inParent() {
    Registry& r = registry();
    for (auto it = r.storeLocks.rbegin(); it != r.storeLocks.rend(); ++it) (*it)->unlock();
    for (auto it = r.collectionLocks.rbegin(); it != r.collectionLocks.rend(); ++it) (*it)->unlock();
    r.mutex.unlock();
}

// Built anew rather than unlocked: the child's only thread holds them all,
// and the waits of threads the child does not have are forgotten.
void inChild() {
    Registry& r = registry();
    for (WriterFirstSharedMutex* lock : r.collectionLocks) lock->resetInChildAfterFork();
    for (std::recursive_mutex* lock : r.storeLocks) new (lock) std::recursive_mutex();
    new (&r.mutex) std::mutex();
}

// Once for both kinds of lock (handlers added twice would take the
// registry twice before one fork), while the library is loaded.  Holders of
// these locks log, so a fork takes them before the logging console's lock.
const bool kHandlersAdded =
    (Util::ForkHandlers::add(Util::ForkHandlers::Stage::kOuter, beforeFork, inParent, inChild), true);

template <typename Lock>
void add(std::vector<Lock*>& locks, Lock* lock) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    locks.push_back(lock);
}

template <typename Lock>
void remove(std::vector<Lock*>& locks, Lock* lock) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    locks.erase(std::remove(locks.begin(), locks.end(), lock), locks.end());
}

}  // namespace

void addCollectionLock(WriterFirstSharedMutex* lock) { add(registry().collectionLocks, lock); }
void removeCollectionLock(WriterFirstSharedMutex* lock) { remove(registry().collectionLocks, lock); }
void addStoreLock(std::recursive_mutex* lock) { add(registry().storeLocks, lock); }
void removeStoreLock(std::recursive_mutex* lock) { remove(registry().storeLocks, lock); }

}  // namespace ForkGuard
}  // namespace Quillane
