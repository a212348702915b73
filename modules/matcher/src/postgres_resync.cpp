// PostgresDbManager: bringing memory back to what the table holds after the
// listener had to drop hints (the change queue overflowed, or the listening
// session was lost and announced changes with it).
//
// A reload would empty memory and read every template again; instead the
// listener compares UUIDs.  It copies the UUIDs held in memory (one compact
// copy under the shared lock), reads the table's UUIDs through a cursor in
// chunks, and then adds the rows that memory lacks and removes the records
// whose rows are gone, each through the same apply step as announced
// changes (one compaction for all removals).  What it holds meanwhile is
// about 50 bytes per record, whatever arrives on the connection.
//
// The queue is cleared first: every hint that has arrived by then announced
// a change committed before the table read that follows, which covers it;
// hints that arrive later are queued and applied as usual.  Until it is
// done the resynchronisation is owed: when a read fails (the connection
// lost, the table altered) the queue is marked again, and the listener's
// next application tries anew.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pqxx/pqxx>

#include "cpp_matcher.h"
#include "postgres_db_manager.h"
#include "postgres_work.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

// Table UUIDs per fetch, and rows per read of missing rows.
constexpr int kFetchRows = 50000;
constexpr std::size_t kReadRows = 2048;

// Orders the snapshot's positions by their UUIDs, and finds a UUID among
// them.
struct ByUUID {
    const CppMatcher::UUIDSnapshot& snapshot;
    bool operator()(size_t a, size_t b) const { return snapshot.UUID(a) < snapshot.UUID(b); }
    bool operator()(size_t a, std::string_view b) const { return snapshot.UUID(a) < b; }
    bool operator()(std::string_view a, size_t b) const { return a < snapshot.UUID(b); }
};

}  // namespace

bool PostgresDbManager::resynchronise() {
    Util::TimerKiller& timer = *timerKiller;
    auto* cppMatcher = dynamic_cast<CppMatcher*>(matcher);
    std::string why;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        why = pendingChanges.whyDropped();
        pendingChanges.clear();
    }
    const std::string name = loadedName();
    if (cppMatcher == nullptr || name.empty()) return true;
    logger->warn("{}; resynchronising collection {}", why, Util::logText(name));
    struct Owed {
        PostgresChangeQueue& queue;
        const std::string& why;
        bool done = false;
        ~Owed() {
            if (!done) queue.dropAll(why);
        }
    } owed{pendingChanges, why};

    CppMatcher::UUIDSnapshot snapshot;
    while (!cppMatcher->trySnapshotUUIDs(snapshot, kLockPatience))
        if (killed(timer)) return false;
    const size_t held = snapshot.size();
    std::vector<size_t> order(held);
    std::iota(order.begin(), order.end(), size_t(0));
    const ByUUID byUUID{snapshot};
    std::sort(order.begin(), order.end(), byUUID);

    // The table as of one snapshot, taken after the copy of memory: a
    // record copied whose row it lacks is gone for good.
    std::vector<bool> seen(held, false);
    std::vector<std::string> missing;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        PostgresWork work(*connection);
        work.exec("DECLARE ql_resync NO SCROLL CURSOR FOR SELECT uuid FROM " + work.quote_name(name));
        const std::string fetch = "FETCH FORWARD " + std::to_string(kFetchRows) + " FROM ql_resync";
        for (;;) {
            const pqxx::result chunk = work.exec(fetch);
            if (chunk.empty()) break;
            for (const auto& row : chunk) {
                const std::string_view UUID(row[0].c_str(), row[0].size());
                const auto range = std::equal_range(order.begin(), order.end(), UUID, byUUID);
                if (range.first == range.second) missing.emplace_back(UUID);
                for (auto it = range.first; it != range.second; ++it) seen[*it] = true;
            }
        }
        work.commit();
    }
    std::vector<size_t>().swap(order);

    // The rows memory lacks, in parts, each read after the removal journal
    // was opened (a removal of this process meanwhile vetoes its row).
    CppMatcher::RemoteScan base;
    base.layout = snapshot.layout;
    base.count = held;
    size_t added = 0;
    for (size_t start = 0; start < missing.size(); start += kReadRows) {
        if (killed(timer)) return false;
        const std::vector<std::string> part(missing.begin() + start,
                                            missing.begin() + std::min(missing.size(), start + kReadRows));
        const CppMatcher::RemovalJournal journal(*cppMatcher);
        std::unordered_map<std::string, Record> rows;
        readRows(name, part, rows);
        std::vector<CppMatcher::RemoteInsert> inserts;
        for (const auto& UUID : part) {
            const auto row = rows.find(UUID);
            if (row != rows.end()) inserts.push_back({&row->second.feature_vector, row->second.identity, UUID});
        }
        size_t applied = 0;
        while (!cppMatcher->tryApplyRemote(base, {}, inserts, journal.ticket, applied, kLockPatience))
            if (killed(timer)) return false;
        added += applied;
    }
    std::vector<std::string>().swap(missing);

    // The records whose rows are gone, at their positions of the copy
    // (appending since has not moved them; a removal since makes the apply
    // step find them by UUID instead).
    CppMatcher::RemoteScan gone = base;
    std::vector<size_t> eraseHits;
    for (size_t i = 0; i < held; ++i)
        if (!seen[i]) {
            eraseHits.push_back(gone.hits.size());
            gone.hits.push_back({i, std::string(snapshot.UUID(i)), false});
        }
    size_t removedCount = 0;
    if (!eraseHits.empty()) {
        while (!cppMatcher->tryApplyRemote(gone, eraseHits, {}, 0, removedCount, kLockPatience))
            if (killed(timer)) return false;
    }
    owed.done = true;
    logger->info("Postgres collection {} resynchronised: {} records added, {} removed", Util::logText(name), added,
                 removedCount);
    if (added + removedCount > 0) logger->debug("Postgres changes applied: {}", added + removedCount);
    // The dropped hints and the copies above were many small blocks: give
    // the freed memory back to the system rather than keep the peak.
    malloc_trim(0);
    return true;
}

}  // namespace Quillane
