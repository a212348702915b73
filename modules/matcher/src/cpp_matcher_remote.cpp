// CppMatcher: the changes that other processes sharing the collection made,
// applied to the in-memory records on their behalf.
//
// The listener works in three steps per batch of announced changes: a scan
// of memory under the shared lock finds the records the batch names (by
// UUID, or by identity for removals by identity); the listener then reads
// those rows without any lock; and one hold of the exclusive lock applies
// what the table shows, with one compaction for all removals.  Searches go
// on during the first two steps; the exclusive hold costs one pass over the
// records from the first removed one on, and nothing when only insertions
// arrive.
//
// The rows are read before the lock is taken, so this process may remove
// one of them in between: its removal deletes the row (and the record, if
// memory holds it yet), and the insertion read before must then not be
// applied, or the removed person would be back in memory for good (the
// process skips its own removal notices).  The removal journal records the
// removals this process makes while a batch is under way; the apply step
// drops the insertions it names.
#include <algorithm>
#include <thread>
#include <utility>

#include "cpp_matcher.h"

namespace Quillane {

namespace {

// Whether `records` holds `UUID`; a scan, used only by the locking
// operations that tests and tools call one change at a time.
bool holdsUUID(const RecordTable& records, const std::string& UUID) {
    for (size_t i = 0; i < records.size(); ++i)
        if (records.UUID(i) == UUID) return true;
    return false;
}

}  // namespace

void CppMatcher::enrollIdentityImplLock(const std::vector<float>& featureVector, const std::string& identity,
                                        const std::string& UUID) {
    ExclusiveLock lock(collectionLock);
    if (!holdsUUID(records, UUID)) records.append(featureVector, identity, UUID);
}

void CppMatcher::removeByUUIDImplLock(const std::string& UUID) {
    ExclusiveLock lock(collectionLock);
    records.eraseByUUID(UUID);
}

void CppMatcher::removeByIdentityImplLock(const std::string& identity) {
    ExclusiveLock lock(collectionLock);
    records.eraseByIdentity(identity);
}

uint64_t CppMatcher::openRemovalJournal() {
    std::lock_guard<std::recursive_mutex> guard(journalMutex);
    journalUUIDs.clear();
    journalIdentities.clear();
    journalOpen = true;
    return ++journalTicket;
}

void CppMatcher::closeRemovalJournal() {
    std::lock_guard<std::recursive_mutex> guard(journalMutex);
    journalOpen = false;
    journalUUIDs.clear();
    journalIdentities.clear();
}

bool CppMatcher::removalJournalOpen() {
    std::lock_guard<std::recursive_mutex> guard(journalMutex);
    return journalOpen;
}

void CppMatcher::journalRemoval(const std::string* UUID, const std::string* identity) {
    std::lock_guard<std::recursive_mutex> guard(journalMutex);
    if (!journalOpen) return;
    if (UUID) journalUUIDs.insert(*UUID);
    if (identity) journalIdentities.insert(*identity);
}

bool CppMatcher::trySharedFor(SharedLock& lock, std::chrono::milliseconds patience) {
    // The lock lets a waiting writer in first, so a shared turn may take
    // as long as a writer's hold; asked in short turns so that the caller
    // can give up.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (lock.try_lock()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

bool CppMatcher::tryScanRemote(const std::unordered_set<std::string>& UUIDs,
                               const std::function<bool(const std::string&)>& selectIdentity, RemoteScan& scan,
                               std::chrono::milliseconds patience) {
    SharedLock lock(collectionLock, std::defer_lock);
    if (!trySharedFor(lock, patience)) return false;
    scan.layout = records.layout();
    scan.count = records.size();
    scan.hits.clear();
    if (UUIDs.empty() && !selectIdentity) return true;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!UUIDs.empty() && UUIDs.count(records.UUID(i)) != 0)
            scan.hits.push_back({i, records.UUID(i), false});
        else if (selectIdentity && selectIdentity(records.identity(i)))
            scan.hits.push_back({i, records.UUID(i), true});
    }
    return true;
}

bool CppMatcher::tryApplyRemote(const RemoteScan& scan, const std::vector<size_t>& eraseHits,
                                const std::vector<RemoteInsert>& inserts, uint64_t journal, size_t& applied,
                                std::chrono::milliseconds patience) {
    applied = 0;
    ExclusiveLock lock(collectionLock, std::defer_lock);
    if (!lock.try_lock_for(patience)) return false;
    std::lock_guard<std::recursive_mutex> guard(journalMutex);
    // Only the listener opens the journal, one batch at a time, so the
    // ticket is its own unless a resynchronisation of the same thread came
    // between (it never does).
    const bool journalIntact = journalOpen && journal == journalTicket;
    // Closed: later removals need no recording until the next batch.
    journalOpen = false;
    std::unordered_set<std::string> removedUUIDs, removedIdentities;
    removedUUIDs.swap(journalUUIDs);
    removedIdentities.swap(journalIdentities);

    // A load that failed left memory empty while the store may still listen
    // on the collection loaded before it: its changes have no records here
    // to join, and applying them would make searches answer from a part of
    // that collection.
    if (loadedCollectionName.empty()) return true;

    std::unordered_set<std::string> inserted;
    for (const auto& insert : inserts) inserted.insert(insert.UUID);
    // The inserted UUIDs that memory holds already (a load read the row
    // before its notification arrived).
    std::unordered_set<std::string> present;
    if (records.layout() == scan.layout) {
        std::vector<size_t> positions;
        positions.reserve(eraseHits.size());
        for (size_t hit : eraseHits) positions.push_back(scan.hits[hit].position);
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (const auto& hit : scan.hits)
            if (inserted.count(hit.UUID) != 0) present.insert(hit.UUID);
        // Records appended since the scan.
        for (size_t i = scan.count; i < records.size(); ++i)
            if (inserted.count(records.UUID(i)) != 0) present.insert(records.UUID(i));
        records.eraseAt(positions);
        applied += positions.size();
    } else {
        // Records left since the scan, so its positions are stale: one pass
        // that erases by UUID and notes the inserted UUIDs on the way.
        std::unordered_set<std::string> erase;
        for (size_t hit : eraseHits) erase.insert(scan.hits[hit].UUID);
        applied += records.eraseIf([&](const DbManager::Record& record) {
            if (erase.count(record.UUID) != 0) return true;
            if (inserted.count(record.UUID) != 0) present.insert(record.UUID);
            return false;
        });
    }
    for (const auto& insert : inserts) {
        if (present.count(insert.UUID) != 0) continue;
        // Removed here after its row was read (or, with a journal that
        // another batch reopened, possibly so: the next change or load of
        // that row brings it back if it still exists).
        if (!journalIntact || removedUUIDs.count(insert.UUID) != 0 || removedIdentities.count(insert.identity) != 0)
            continue;
        records.append(*insert.featureVector, insert.identity, insert.UUID);
        present.insert(insert.UUID);
        ++applied;
    }
    return true;
}

bool CppMatcher::trySnapshotUUIDs(UUIDSnapshot& snapshot, std::chrono::milliseconds patience) {
    SharedLock lock(collectionLock, std::defer_lock);
    if (!trySharedFor(lock, patience)) return false;
    snapshot.layout = records.layout();
    snapshot.text.clear();
    snapshot.offsets.clear();
    size_t bytes = 0;
    for (size_t i = 0; i < records.size(); ++i) bytes += records.UUID(i).size();
    snapshot.text.reserve(bytes);
    snapshot.offsets.reserve(records.size() + 1);
    snapshot.offsets.push_back(0);
    for (size_t i = 0; i < records.size(); ++i) {
        snapshot.text += records.UUID(i);
        snapshot.offsets.push_back(snapshot.text.size());
    }
    return true;
}

}  // namespace Quillane
