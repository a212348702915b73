// PostgresDbManager: the listener thread that applies other processes'
// changes to the matcher's records.
//
// Every 30 seconds the listener takes the connection mutex and drains the
// notifications pending on the connection; the receiver decodes each one
// into the change queue.  After releasing the mutex the listener applies
// the queue, oldest first, through the matcher's locking operations.  It
// reads the rows of the queued insertions first (the exact identities, and
// which rows are gone already), and for a removal by identity which of the
// matching records no longer have a row.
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
#include <vector>
#include <stdexcept>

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
// identity, cut the same way, equals it.
std::string cutAtNul(const std::string& identity) { return identity.substr(0, identity.find('\0')); }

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

void PostgresDbManager::launchNotificationHandler() {
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        stopListenerLocked();
        {
            std::lock_guard<std::mutex> lock(connectionMutex);
            // A new load starts with a clean slate: the previous listener
            // has reported its error when it ended.
            errorSlot = nullptr;
            errorFlag = false;
            // The new receiver exists before the old one goes, so a reload
            // of the same collection never stops listening on its channel.
            notificationReceiver = std::make_unique<QuillaneNotificationReceiver>(*connection, loadedName(), *this,
                                                                                  logger, errorSlot, errorFlag);
        }
        timerKiller = std::make_unique<Util::TimerKiller>();
        listenerThread = std::make_unique<std::thread>(&PostgresDbManager::waitOnNotification, this);
    }
    // Outside listenerMutex: the exit handler takes the registry's lock
    // first and then that mutex.
    registerForExit();
}

bool PostgresDbManager::applyPendingChanges() {
    Util::TimerKiller& timer = *timerKiller;
    auto* cppMatcher = dynamic_cast<CppMatcher*>(matcher);
    std::vector<CppMatcher::RemoteChange> run;
    // Applies `run` with bounded waits; false when stopped meanwhile.
    auto flush = [&] {
        if (run.empty()) return true;
        while (!cppMatcher->tryApplyRemoteChanges(run, kLockPatience))
            if (killed(timer)) return false;
        run.clear();
        return true;
    };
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

        // The rows of the insertions, read once for the batch: a row gives
        // the exact identity, and an insertion whose row is gone (removed
        // since) is not applied.
        std::vector<std::string> inserted;
        for (const auto& change : batch)
            if (ours(*change) && change->kind == PostgresChange::Kind::Insert) inserted.push_back(change->UUID);
        std::unordered_map<std::string, std::string> rows;
        if (!inserted.empty()) readRowIdentities(name, inserted, rows);
        if (killed(timer)) return false;

        for (const auto& change : batch) {
            if (!ours(*change)) continue;
            switch (change->kind) {
                case PostgresChange::Kind::Insert: {
                    const auto row = rows.find(change->UUID);
                    if (row == rows.end()) break;
                    CppMatcher::RemoteChange insert;
                    insert.featureVector = &change->featureVector;
                    insert.identity = row->second;
                    insert.UUID = change->UUID;
                    run.push_back(std::move(insert));
                    break;
                }
                case PostgresChange::Kind::RemoveByUUID: {
                    CppMatcher::RemoteChange remove;
                    remove.kind = CppMatcher::RemoteChange::Kind::Remove;
                    remove.UUID = change->UUID;
                    run.push_back(std::move(remove));
                    break;
                }
                case PostgresChange::Kind::RemoveByIdentity: {
                    // Memory as it stands after the changes before this one;
                    // then the rows decide which candidates went.
                    if (!flush()) return false;
                    std::vector<std::string> candidates;
                    const std::string& identity = change->identity;
                    const auto select = [&](const std::string& held) { return cutAtNul(held) == identity; };
                    while (!cppMatcher->tryCollectUUIDs(select, candidates, kLockPatience))
                        if (killed(timer)) return false;
                    std::unordered_map<std::string, std::string> remaining;
                    if (!candidates.empty()) readRowIdentities(name, candidates, remaining);
                    for (const auto& UUID : candidates) {
                        if (remaining.count(UUID) != 0) continue;
                        CppMatcher::RemoteChange remove;
                        remove.kind = CppMatcher::RemoteChange::Kind::Remove;
                        remove.UUID = UUID;
                        run.push_back(std::move(remove));
                    }
                    break;
                }
            }
        }
        if (!flush()) return false;
        for (const auto& change : batch) pendingChanges.popFront(change);
    }
}

void PostgresDbManager::waitOnNotification() {
    Util::TimerKiller& timer = *timerKiller;
    // A failure must end this thread, never the process.
    try {
        // What the loading thread's receiver queued after the load's read.
        if (!applyPendingChanges()) return;
        while (timer.wait_for(std::chrono::seconds(kListenerPeriodSeconds))) {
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
