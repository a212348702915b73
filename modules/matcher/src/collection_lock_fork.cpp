#include "collection_lock_fork.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace Quillane {
namespace CollectionLockFork {

namespace {

// Never destroyed: the process-wide matcher unregisters during static
// destruction, and a fork may come from a thread that outlives it.
std::mutex& registryMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

std::vector<WriterFirstSharedMutex*>& registry() {
    static auto* locks = new std::vector<WriterFirstSharedMutex*>();
    return *locks;
}

// The forking thread holds no collection lock (no collection call forks),
// so taking them all waits only for the calls of other threads to end.
void beforeFork() {
    registryMutex().lock();
    for (WriterFirstSharedMutex* lock : registry()) lock->lock();
}

void inParent() {
    for (auto it = registry().rbegin(); it != registry().rend(); ++it) (*it)->unlock();
    registryMutex().unlock();
}

void inChild() {
    for (WriterFirstSharedMutex* lock : registry()) lock->resetInChildAfterFork();
    new (&registryMutex()) std::mutex();
}

}  // namespace

void add(WriterFirstSharedMutex* lock) {
    static const bool installed = (pthread_atfork(beforeFork, inParent, inChild), true);
    (void)installed;
    std::lock_guard<std::mutex> guard(registryMutex());
    registry().push_back(lock);
}

void remove(WriterFirstSharedMutex* lock) {
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& locks = registry();
    locks.erase(std::remove(locks.begin(), locks.end(), lock), locks.end());
}

}  // namespace CollectionLockFork
}  // namespace Quillane
