// Locks that must be free in a child made by fork().
//
// fork() copies only the thread that calls it.  A lock that another thread
// holds at that moment stays held for ever in the child, whose first attempt
// to take it then waits for ever.  The owner of such a lock registers three
// functions here: `prepare` takes the lock on the forking thread just
// before the fork (waiting for its holder to finish), `parent` lets it go in
// the parent afterwards and `child` leaves it free in the child.  What the
// lock guards is then never half changed in the child either.
//
// One fork takes the locks stage by stage and lets them go in the reverse
// order.  A lock whose holder may wait for another registered lock belongs
// to an earlier stage than that lock; otherwise the fork could hold the
// second while it waits for the first, whose holder waits for the second.
#pragma once

namespace Quillane {
namespace Util {
namespace ForkHandlers {

enum class Stage {
    // Locks whose holders may wait for a leaf lock (they log): the matcher's
    // collection and store locks.
    kOuter = 0,
    // Locks whose holders wait for no other registered lock: the logging
    // console, the runtime's block cache, the image library's set-up.
    kLeaf = 1,
};

// Registers one lock's handlers for the rest of the process.  Within a
// stage, prepare handlers run in the order of registration.  Best called
// while the library is loaded (from a static initialiser), before any
// thread of the owner exists.
void add(Stage stage, void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace ForkHandlers
}  // namespace Util
}  // namespace Quillane
