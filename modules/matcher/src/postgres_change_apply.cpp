// PostgresDbManager: applying the queued changes of other processes to the
// matcher's records.
//
// A notification is a hint, not a change: anyone who can connect may send
// one, with any payload.  So for each batch of queued changes the listener
// finds, in one scan of memory under the shared collection lock, the
// records the batch names (by UUID, and by identity for the removals by
// identity); reads, in one statement and without the lock, the rows of the
// UUIDs that matter (insertions memory lacks, and records that a removal
// may concern); and then applies, in one hold of the exclusive lock and
// with one compaction, only what the table shows: an insertion as its row
// reads, when the row exists; a removal where the row is gone.  Every
// announced change was committed before its notification arrived, so the
// table shows it unless a later change undid it, and then the table is
// right.  A removal hint that names no record in memory costs nothing
// beyond the scan.
//
// The removal journal of the matcher covers the gap between reading a row
// and applying it (cpp_matcher_remote.cpp).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cpp_matcher.h"
#include "postgres_db_manager.h"

namespace Quillane {

namespace {

// How many queued changes one batch applies at most.
constexpr std::size_t kBatch = 4096;

// The payload's identity of a removal by identity cannot hold what followed
// a NUL byte of the sender's identity: a record is a candidate when its
// identity, cut the same way, equals it.  Called for every record in memory
// under the collection lock, so an identity without a NUL is not copied.
bool namedCut(const std::unordered_set<std::string>& identities, const std::string& identity) {
    const std::size_t nul = identity.find('\0');
    if (nul == std::string::npos) return identities.count(identity) != 0;
    return identities.count(identity.substr(0, nul)) != 0;
}

}  // namespace

bool PostgresDbManager::applyPendingChanges() {
    for (;;) {
        if (pendingChanges.overflowed()) return resynchronise();
        const auto batch = pendingChanges.oldest(kBatch);
        if (batch.empty()) return true;
        if (killed(*timerKiller)) return false;
        if (!applyBatch(batch)) return false;
        for (const auto& change : batch) pendingChanges.popFront(change);
    }
}

bool PostgresDbManager::applyBatch(const std::vector<std::shared_ptr<const PostgresChange>>& batch) {
    Util::TimerKiller& timer = *timerKiller;
    auto* cppMatcher = dynamic_cast<CppMatcher*>(matcher);
    // Changes of a collection that is no longer loaded (queued by the
    // previous receiver) and changes without a matcher to apply them to are
    // dropped.
    const std::string name = loadedName();
    if (cppMatcher == nullptr || name.empty()) return true;
    const auto ours = [&](const PostgresChange& change) { return change.channel == name; };

    std::unordered_set<std::string> inserted, removed, removedIdentities;
    for (const auto& change : batch) {
        if (!ours(*change)) continue;
        if (change->kind == PostgresChange::Kind::Insert)
            inserted.insert(change->UUID);
        else if (change->kind == PostgresChange::Kind::RemoveByUUID)
            removed.insert(change->UUID);
        else
            removedIdentities.insert(change->identity);
    }
    if (inserted.empty() && removed.empty() && removedIdentities.empty()) return true;

    std::unordered_set<std::string> named = inserted;
    named.insert(removed.begin(), removed.end());
    std::function<bool(const std::string&)> select;
    if (!removedIdentities.empty())
        select = [&](const std::string& held) { return namedCut(removedIdentities, held); };
    CppMatcher::RemoteScan scan;
    while (!cppMatcher->tryScanRemote(named, select, scan, kLockPatience))
        if (killed(timer)) return false;

    // The rows that decide: insertions memory lacks, and every record that
    // a removal may concern.
    std::unordered_set<std::string> held;
    std::vector<std::string> toRead;
    for (const auto& hit : scan.hits) {
        held.insert(hit.UUID);
        if (hit.byIdentity || removed.count(hit.UUID) != 0) toRead.push_back(hit.UUID);
    }
    bool inserting = false;
    for (const auto& UUID : inserted)
        if (held.count(UUID) == 0) {
            toRead.push_back(UUID);
            inserting = true;
        }
    // Opened before the rows are read: a removal this process makes from
    // now on vetoes the insertion of what the read returns.
    std::optional<CppMatcher::RemovalJournal> journal;
    if (inserting) journal.emplace(*cppMatcher);
    std::unordered_map<std::string, Record> rows;
    std::unordered_set<std::string> unreadable;
    if (!toRead.empty()) readRows(name, toRead, rows, &unreadable);
    if (killed(timer)) return false;
    const auto exists = [&](const std::string& UUID) { return rows.count(UUID) != 0 || unreadable.count(UUID) != 0; };

    // Removals: the records named, by UUID or by identity, whose rows are
    // gone.  They were in memory before this batch, so their removal
    // commutes with its insertions, which name other UUIDs.
    std::vector<size_t> eraseHits;
    for (size_t i = 0; i < scan.hits.size(); ++i) {
        const auto& hit = scan.hits[i];
        const bool concerned = hit.byIdentity || removed.count(hit.UUID) != 0;
        if (concerned && !exists(hit.UUID)) eraseHits.push_back(i);
    }
    // Insertions, in arrival order, of the rows that exist and read.
    std::vector<CppMatcher::RemoteInsert> inserts;
    std::unordered_set<std::string> taken;
    std::size_t skipped = 0;
    for (const auto& change : batch) {
        if (!ours(*change) || change->kind != PostgresChange::Kind::Insert) continue;
        if (held.count(change->UUID) != 0 || !taken.insert(change->UUID).second) continue;
        const auto row = rows.find(change->UUID);
        if (row == rows.end()) {
            ++skipped;  // removed since, never written, or unreadable
            continue;
        }
        inserts.push_back({&row->second.feature_vector, row->second.identity, change->UUID});
    }
    if (skipped > 0) logger->debug("Postgres notifications not applied, the table does not show them: {}", skipped);
    if (eraseHits.empty() && inserts.empty()) return true;
    std::size_t applied = 0;
    while (!cppMatcher->tryApplyRemote(scan, eraseHits, inserts, journal ? journal->ticket : 0, applied,
                                       kLockPatience))
        if (killed(timer)) return false;
    if (applied > 0) logger->debug("Postgres changes applied: {}", applied);
    return true;
}

}  // namespace Quillane
