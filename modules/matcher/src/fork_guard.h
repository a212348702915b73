// Keeps the matcher's locks usable in a forked child.
//
// fork() copies only the thread that calls it.  A lock held at that moment
// by another thread (a search, a load, the PostgreSQL listener applying
// another process's change, a store call) would stay held for ever in the
// child, and the child's first collection call would wait for ever.  So a
// fork waits until every registered lock can be taken, forks while holding
// them, and lets them go in the parent; in the child they are built anew.
// The records the child inherits are therefore never half changed.
//
// Collection locks are taken before store locks, the order in which the
// matcher takes them (a store never waits for the collection lock).
#pragma once

#include <mutex>

#include "writer_first_shared_mutex.h"

namespace Quillane {
namespace ForkGuard {

// Each registers a lock for the duration of its owner's life.
void addCollectionLock(WriterFirstSharedMutex* lock);
void removeCollectionLock(WriterFirstSharedMutex* lock);
void addStoreLock(std::recursive_mutex* lock);
void removeStoreLock(std::recursive_mutex* lock);

}  // namespace ForkGuard
}  // namespace Quillane
