// PostgresDbManager: the listener thread that applies other processes'
// changes to the matcher's records.
//
// At its start and then every 30 seconds the listener takes the connection
// mutex and drains the notifications pending on the connection; the
// receiver decodes each one into the change queue.  After releasing the
// mutex the listener applies the queue, oldest first, through the
// matcher's locking operations.
//
// A notification is a hint, not a change: anyone who can connect may send
// one, with any payload.  So for each batch of queued changes the listener
// reads, in one statement, the rows of every UUID the batch names (the
// insertions, the removals by UUID, and the records in memory whose
// identity a removal by identity names), and then applies only what the
// table shows: an insertion as its row reads, when the row exists; a
// removal where the row is gone.  Every announced change was committed
// before its notification arrived, so the table shows it unless a later
// change undid it, and then the table is right.
//
// The matcher holds its collection lock exclusively while it connects or
// loads, and those store calls stop and join the listener.  So the listener
// never waits for the collection lock without a bound: it asks for it in
// short turns and, between turns, checks whether it has been stopped.  A
// stopped listener leaves the rest of the queue alone; a load discards what
// its own read of the table covers (postgres_data.cpp) and the next
// listener applies what arrived after that read.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "cpp_matcher.h"
#include "postgres_db_manager.h"

namespace Quillane {

namespace {

// One turn of waiting for the collection lock.
constexpr std::chrono::milliseconds kLockPatience(20);

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

bool killed(Util::TimerKiller& timer) { return !timer.wait_for(std::chrono::seconds(0)); }

// The payload's identity of a removal by identity cannot hold what followed
// a NUL byte of the sender's identity: a record is a candidate when its
// identity, cut the same way, equals it.  Called for every record in memory
// under the collection lock, so an identity without a NUL is not copied.
bool namedCut(const std::unordered_set<std::string>& identities, const std::string& identity) {
    const std::size_t nul = identity.find('\0');
    if (nul == std::string::npos) return identities.count(identity) != 0;
    return identities.count(identity.substr(0, nul)) != 0;
}

// How many queued changes one pass applies at most.
constexpr std::size_t kBatch = 4096;

// The stores with a listener.  Never destroyed: it is used by an exit
// handler.
struct LiveStores {
    std::mutex mutex;
    std::set<PostgresDbManager*> stores;
};

LiveStores& liveStores() {
    static LiveStores* live = new LiveStores;
    return *live;
}

}  // namespace

void PostgresDbManager::stopListenersAtExit() {
    LiveStores& live = liveStores();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (PostgresDbManager* store : live.stores) {
        // A forked child has no listener of its own to stop.
        if (getpid() != store->ownerPid) continue;
        std::lock_guard<std::mutex> guard(store->listenerMutex);
        store->stopListenerLocked();
    }
}

void PostgresDbManager::registerForExit() {
    // Registered once, after the first load has read results, so that the
    // handler runs before the library's statics built by those reads are
    // destroyed.
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&PostgresDbManager::stopListenersAtExit); });
    LiveStores& live = liveStores();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.stores.insert(this);
}

void PostgresDbManager::unregisterForExit() {
    LiveStores& live = liveStores();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.stores.erase(this);
}

std::string PostgresDbManager::getFingerprint() const { return senderPrefix + std::to_string(getpid()); }

void PostgresDbManager::stopListenerLocked() {
    if (timerKiller) timerKiller->kill();
    if (listenerThread && listenerThread->joinable()) listenerThread->join();
}

void PostgresDbManager::listenOnLocked(const std::string& name) {
    // The previous listener has reported its error when it ended.
    errorSlot = nullptr;
    errorFlag = false;
    // The new receiver exists before the old one goes, so a reload of the
    // same collection never stops listening on its channel.  LISTEN runs
    // outside a transaction and takes effect at once.
    notificationReceiver =
        std::make_unique<QuillaneNotificationReceiver>(*connection, name, *this, logger, errorSlot, errorFlag);
}

void PostgresDbManager::launchNotificationHandler() {
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        stopListenerLocked();
        {
            // A load has listened before reading; anyone else listens now.
            std::lock_guard<std::mutex> lock(connectionMutex);
            const std::string name = loadedName();
            if (!notificationReceiver || notificationReceiver->channel() != name) listenOnLocked(name);
        }
        timerKiller = std::make_unique<Util::TimerKiller>();
        listenerThread = std::make_unique<std::thread>(&PostgresDbManager::waitOnNotification, this);
    }
    // Outside listenerMutex: the exit handler takes the registry's lock
    // first and then that mutex.
    registerForExit();
}

void PostgresDbManager::listenBeforeReading(const std::string& name) {
    std::lock_guard<std::mutex> guard(listenerMutex);
    stopListenerLocked();
    std::lock_guard<std::mutex> lock(connectionMutex);
    listenOnLocked(name);
    // What has arrived by now was committed before the read that follows,
    // which covers it.
    connection->get_notifs();
    pendingChanges.clear();
}

bool PostgresDbManager::applyPendingChanges() {
    Util::TimerKiller& timer = *timerKiller;
    auto* cppMatcher = dynamic_cast<CppMatcher*>(matcher);
    for (;;) {
        const auto batch = pendingChanges.oldest(kBatch);
        if (batch.empty()) return true;
        if (killed(timer)) return false;
        // Changes of a collection that is no longer loaded (queued by the
        // previous receiver) and changes without a matcher to apply them to
        // are dropped.
        const std::string name = loadedName();
        const auto ours = [&](const PostgresChange& change) {
            return cppMatcher != nullptr && !name.empty() && change.channel == name;
        };

        // The UUIDs the batch names, and the identities of its removals by
        // identity (cut as their payload was).
        std::vector<std::string> named;
        std::unordered_set<std::string> removedIdentities;
        for (const auto& change : batch) {
            if (!ours(*change)) continue;
            if (change->kind == PostgresChange::Kind::RemoveByIdentity)
                removedIdentities.insert(change->identity);
            else
                named.push_back(change->UUID);
        }
        // The records those identities name; the table decides which went.
        std::vector<std::string> candidates;
        if (!removedIdentities.empty()) {
            const auto select = [&](const std::string& held) { return namedCut(removedIdentities, held); };
            while (!cppMatcher->tryCollectUUIDs(select, candidates, kLockPatience))
                if (killed(timer)) return false;
            named.insert(named.end(), candidates.begin(), candidates.end());
        }
        std::unordered_map<std::string, Record> rows;
        if (!named.empty()) readRows(name, named, rows);
        if (killed(timer)) return false;

        std::vector<CppMatcher::RemoteChange> run;
        std::size_t skipped = 0;
        for (const auto& change : batch) {
            if (!ours(*change)) continue;
            const bool present = rows.count(change->UUID) != 0;
            CppMatcher::RemoteChange applied;
            if (change->kind == PostgresChange::Kind::Insert) {
                if (!present) {
                    ++skipped;  // removed since, or never written
                    continue;
                }
                const Record& row = rows[change->UUID];
                applied.featureVector = &row.feature_vector;
                applied.identity = row.identity;
            } else if (change->kind == PostgresChange::Kind::RemoveByUUID) {
                if (present) {
                    ++skipped;  // the row is still there
                    continue;
                }
                applied.kind = CppMatcher::RemoteChange::Kind::Remove;
            } else {
                continue;  // below, once for all of them
            }
            applied.UUID = change->UUID;
            run.push_back(std::move(applied));
        }
        // The records of removed identities whose rows are gone.  They were
        // in memory before this batch, so their removal commutes with its
        // insertions, which name other UUIDs.
        for (const auto& UUID : candidates) {
            if (rows.count(UUID) != 0) continue;
            CppMatcher::RemoteChange remove;
            remove.kind = CppMatcher::RemoteChange::Kind::Remove;
            remove.UUID = UUID;
            run.push_back(std::move(remove));
        }
        if (skipped > 0) logger->debug("Postgres notifications not applied, the table does not show them: {}", skipped);
        while (!run.empty() && !cppMatcher->tryApplyRemoteChanges(run, kLockPatience))
            if (killed(timer)) return false;
        if (!run.empty()) logger->debug("Postgres changes applied: {}", run.size());
        for (const auto& change : batch) pendingChanges.popFront(change);
    }
}

void PostgresDbManager::waitOnNotification() {
    Util::TimerKiller& timer = *timerKiller;
    // A failure must end this thread, never the process.
    try {
        // The first drain comes at once: it takes what was committed while
        // the load read the rows, which the load listened for.
        const std::chrono::milliseconds period = listenerPeriod;
        for (bool first = true; first ? !killed(timer) : timer.wait_for(period); first = false) {
            long long processed = 0;
            std::exception_ptr drainFailure;
            std::exception_ptr captured;
            {
                std::lock_guard<std::mutex> lock(connectionMutex);
                try {
                    for (;;) {
                        const int taken = connection->await_notification(0, 10);
                        if (taken <= 0) break;
                        processed += taken;
                    }
                } catch (...) {
                    drainFailure = std::current_exception();
                }
                // The slot is written only under this mutex.
                if (errorFlag) captured = errorSlot;
            }
            if (processed > 0) logger->debug("Postgres notifications processed: {}", processed);
            // The changes of this drain are applied even when one of its
            // notifications failed.
            if (!applyPendingChanges()) return;
            if (drainFailure) {
                logger->error("Postgres notification listener stopped: {}", describe(drainFailure));
                return;
            }
            if (captured) {
                logger->error("Postgres notification listener stopped: {}", describe(captured));
                return;
            }
        }
    } catch (...) {
        try {
            logger->error("Postgres notification listener stopped: {}", describe(std::current_exception()));
        } catch (...) {
        }
    }
}

}  // namespace Quillane
