#include "postgres_change_queue.h"

#include <utility>

namespace Quillane {

void PostgresChangeQueue::push(std::shared_ptr<const PostgresChange> change) {
    std::lock_guard<std::mutex> lock(mutex);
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
    if (!changes.empty() && changes.front() == change) changes.pop_front();
}

void PostgresChangeQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    changes.clear();
}

std::size_t PostgresChangeQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return changes.size();
}

}  // namespace Quillane
