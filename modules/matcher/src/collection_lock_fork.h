// Keeps the matchers' collection locks usable in a forked child.
//
// fork() copies only the thread that calls it.  A lock held at that moment
// by another thread (a search, a load, the PostgreSQL listener applying
// another process's change) would stay held for ever in the child, and the
// child's first collection call would wait for ever.  So a fork waits until
// every registered lock can be taken exclusively, forks while holding them,
// and lets them go in the parent; in the child they are built anew.  The
// records the child inherits are therefore never half changed.
#pragma once

#include "writer_first_shared_mutex.h"

namespace Quillane {
namespace CollectionLockFork {

// Registers a lock for the duration of its owner's life (the first call
// installs the fork handlers).
void add(WriterFirstSharedMutex* lock);
void remove(WriterFirstSharedMutex* lock);

}  // namespace CollectionLockFork
}  // namespace Quillane
