#include "util/fork_handlers.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace Quillane {
namespace Util {
namespace ForkHandlers {

namespace {

struct Handler {
    Stage stage;
    void (*prepare)();
    void (*parent)();
    void (*child)();
};

// Never destroyed: a thread may fork while static objects are torn down.
struct Registry {
    std::mutex mutex;
    std::vector<Handler> handlers;  // by stage, then in order of registration
};

Registry& registry() {
    static Registry* made = new Registry();
    return *made;
}

// The registry's own lock is held from before the first prepare handler to
// after the last parent or child handler, so a registration never changes
// the list between them.
void beforeFork() {
    Registry& r = registry();
    r.mutex.lock();
    for (const Handler& h : r.handlers) h.prepare();
}

void inParent() {
    Registry& r = registry();
    for (auto it = r.handlers.rbegin(); it != r.handlers.rend(); ++it) it->parent();
    r.mutex.unlock();
}

void inChild() {
    Registry& r = registry();
    for (auto it = r.handlers.rbegin(); it != r.handlers.rend(); ++it) it->child();
    new (&r.mutex) std::mutex();
}

}  // namespace

void add(Stage stage, void (*prepare)(), void (*parent)(), void (*child)()) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // One set of process handlers for every registration: the C library runs
    // prepare handlers in the reverse order of their installation, which
    // would put the stages out of order across owners.
    if (r.handlers.empty()) pthread_atfork(beforeFork, inParent, inChild);
    const auto at = std::upper_bound(r.handlers.begin(), r.handlers.end(), stage,
                                     [](Stage s, const Handler& h) { return s < h.stage; });
    r.handlers.insert(at, Handler{stage, prepare, parent, child});
}

}  // namespace ForkHandlers
}  // namespace Util
}  // namespace Quillane
