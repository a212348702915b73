// Changes announced by other processes, decoded and waiting to be applied to
// the matcher's in-memory records.
//
// The notification receiver runs while its caller holds the store's
// connection mutex, and the matcher's collection lock must never be awaited
// under that mutex (a loading thread holds the collection lock and then
// waits for the connection mutex).  So the receiver only decodes and queues;
// the listener thread applies the queue after it has released the mutex.
// The queue keeps arrival order, and one listener at a time applies it from
// the front, so the changes of one sender reach the records in the order in
// which they were committed.
//
// Entries are shared pointers so that the listener can work on the front
// entry without holding the queue's mutex while another thread clears the
// queue (a load discards what its own read of the table already covers).
//
// Anyone who can connect may NOTIFY, as fast as the server takes it, so the
// queue is bounded by the bytes its entries hold.  A push past the bound
// drops everything queued and marks the queue overflowed; from then on
// pushes are dropped until the queue is cleared: by a load, or by the
// listener just before it resynchronises memory with the table (either
// read covers every change announced before the clearing).  Hints lost
// on the way (the session that carried them ended) mark the queue the same
// way, so that the listener resynchronises.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quillane {

// The operation words of the notification payloads, which are also the
// names of the prepared statements that make the changes.
namespace PostgresOperation {
constexpr char kInsertTemplate[] = "insert_template";
constexpr char kDeleteByUUID[] = "delete_by_uuid";
constexpr char kDeleteByIdentity[] = "delete_by_identity";
constexpr char kUpdateMetadata[] = "update_metadata";
}  // namespace PostgresOperation

struct PostgresChange {
    enum class Kind { Insert, RemoveByUUID, RemoveByIdentity };

    Kind kind = Kind::Insert;
    std::string channel;  // the collection whose channel carried it
    std::string UUID;
    // RemoveByIdentity only, as the payload carried it.  The payload is a
    // hint that anyone who can connect may send: an insertion is applied as
    // its row reads (the payload's template and identity are not used), and
    // a removal only to records whose rows are gone.
    std::string identity;
};

class PostgresChangeQueue {
public:
    // What the entries may hold in all.
    static constexpr std::size_t kDefaultBoundBytes = std::size_t(16) << 20;

    void push(std::shared_ptr<const PostgresChange> change);
    // The oldest entry, or null when the queue is empty.
    std::shared_ptr<const PostgresChange> front() const;
    // Up to `limit` of the oldest entries, oldest first; they stay queued.
    std::vector<std::shared_ptr<const PostgresChange>> oldest(std::size_t limit) const;
    // Removes the oldest entry when it is still `change` (a clear may have
    // dropped it meanwhile).
    void popFront(const std::shared_ptr<const PostgresChange>& change);
    // Empties the queue and accepts pushes again.
    void clear();
    std::size_t size() const;

    // Drops everything queued, and every push until the next clearing, as
    // a push past the bound does; `why` is kept for the resynchronisation's
    // log line.
    void dropAll(const std::string& why);
    // Whether hints were dropped since the last clearing, and why.
    bool overflowed() const;
    std::string whyDropped() const;
    void setBound(std::size_t bytes);
    // In a child just forked: the mutex may have been held, and the queue
    // been in the middle of a change, by a thread the child does not have;
    // both are made anew, empty.
    void resetAfterFork();

private:
    static std::size_t costOf(const PostgresChange& change);
    // dropAll for a caller that holds the mutex.
    void dropLocked(const std::string& why);

    mutable std::mutex mutex;
    std::deque<std::shared_ptr<const PostgresChange>> changes;
    std::size_t bytes = 0;
    std::size_t bound = kDefaultBoundBytes;
    bool dropping = false;
    std::string dropReason;
};

}  // namespace Quillane
