#include "postgres_change_queue.h"

#include <new>
#include <utility>

namespace Quillane {

namespace {

const char kPastTheBound[] = "Postgres notifications exceeded what the listener holds";

}  // namespace

std::size_t PostgresChangeQueue::costOf(const PostgresChange& change) {
    // The entry, its control block and its strings' heap parts.
    return sizeof(PostgresChange) + 64 + change.channel.capacity() + change.UUID.capacity() +
           change.identity.capacity();
}

void PostgresChangeQueue::push(std::shared_ptr<const PostgresChange> change) {
    std::lock_guard<std::mutex> lock(mutex);
    if (dropping) return;
    const std::size_t cost = costOf(*change);
    if (bytes + cost > bound) {
        dropLocked(kPastTheBound);
        return;
    }
    bytes += cost;
    changes.push_back(std::move(change));
}

std::shared_ptr<const PostgresChange> PostgresChangeQueue::front() const {
    std::lock_guard<std::mutex> lock(mutex);
    return changes.empty() ? nullptr : changes.front();
}

std::vector<std::shared_ptr<const PostgresChange>> PostgresChangeQueue::oldest(std::size_t limit) const {
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t count = changes.size() < limit ? changes.size() : limit;
    return std::vector<std::shared_ptr<const PostgresChange>>(changes.begin(), changes.begin() + count);
}

void PostgresChangeQueue::popFront(const std::shared_ptr<const PostgresChange>& change) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!changes.empty() && changes.front() == change) {
        bytes -= costOf(*change);
        changes.pop_front();
    }
}

void PostgresChangeQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    changes.clear();
    changes.shrink_to_fit();
    bytes = 0;
    dropping = false;
    dropReason.clear();
}

void PostgresChangeQueue::dropAll(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    dropLocked(why);
}

void PostgresChangeQueue::dropLocked(const std::string& why) {
    changes.clear();
    changes.shrink_to_fit();
    bytes = 0;
    // The first reason stays: it is what the resynchronisation repairs.
    if (!dropping) dropReason = why;
    dropping = true;
}

std::size_t PostgresChangeQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return changes.size();
}

bool PostgresChangeQueue::overflowed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return dropping;
}

std::string PostgresChangeQueue::whyDropped() const {
    std::lock_guard<std::mutex> lock(mutex);
    return dropReason;
}

void PostgresChangeQueue::setBound(std::size_t bytes_) {
    std::lock_guard<std::mutex> lock(mutex);
    bound = bytes_;
}

void PostgresChangeQueue::resetAfterFork() {
    new (&mutex) std::mutex();
    // A thread the child does not have may have been pushing: the entries
    // are left to the parent's memory unread (destroying a deque caught in
    // the middle of a push is not safe), and the hints they hold were for
    // the parent's session anyway.
    new (&changes) std::deque<std::shared_ptr<const PostgresChange>>();
    new (&dropReason) std::string();
    bytes = 0;
    dropping = false;
}

}  // namespace Quillane
