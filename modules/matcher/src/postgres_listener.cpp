// PostgresDbManager: the listener thread that takes other processes'
// change notifications, and starting and stopping it.
//
// The listener waits on the socket of its own session (listenConnection).
// Whenever the server sends something it takes the connection mutex and
// drains what has arrived; the receiver decodes each notification into the
// change queue.  Once per period, after releasing the mutex, it applies the
// queue through the matcher (postgres_change_apply.cpp).  Reading as the
// data comes keeps the database library from buffering a backlog of its
// own, and the queue is bounded; applying once per period keeps the
// matcher's exclusive holds few, one per batch.  After a load the listener
// applies after every drain until it has the load's token: the backlog of
// the load is applied at once, not a period later.
//
// Nothing that a database failure does ends the listener.  A drain that
// fails has lost the session: the listener opens a new one and applies at
// once, which resynchronises memory with the table
// (postgres_listening_session.cpp).  An application that fails (its rows
// could not be read) is tried again after a growing pause.  An error that
// the receiver captured, or a failure that is not the database's, ends it
// after that drain's changes are applied, and closes its session.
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
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "cpp_matcher.h"
#include "postgres_db_manager.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// How many notifications one hold of the connection mutex takes at most,
// so that a storm never keeps the store's callers out for long.
constexpr long long kDrainPerHold = 4096;
// The wait between drains while a load's backlog is being applied.
constexpr std::chrono::milliseconds kCatchUpPause(20);
// How long the listener applies after every drain when the load's token
// does not come (it always does, unless the session is lost).
constexpr std::chrono::seconds kCatchUpLimit(300);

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
    // destroyed.  The store itself joined the registry when it was made
    // (registerStore); taking the registry's lock here, where a load holds
    // its collection lock, would invert the order in which a fork takes the
    // two (the registry's lock first).
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&PostgresDbManager::stopListenersAtExit); });
}

void PostgresDbManager::unregisterForExit() {
    LiveStores& live = liveStores();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.stores.erase(this);
}

std::string PostgresDbManager::getFingerprint() const { return senderPrefix + std::to_string(getpid()); }

void PostgresDbManager::stopListenerLocked() {
    if (timerKiller) timerKiller->kill();
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }
    if (listenerThread && listenerThread->joinable()) listenerThread->join();
    if (wakeFd >= 0) {
        close(wakeFd);
        wakeFd = -1;
    }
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
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        listenerThread = std::make_unique<std::thread>(&PostgresDbManager::waitOnNotification, this);
    }
    registerForExit();
}

void PostgresDbManager::awaitActivity(int socket, std::chrono::milliseconds timeout) {
    pollfd watched[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    const long long ms = timeout.count() < 0 ? 0 : timeout.count();
    (void)poll(watched, count, static_cast<int>(ms > 1000000 ? 1000000 : ms));
}

bool PostgresDbManager::drainPending(long long limit, long long& processed, std::exception_ptr& failure,
                                     std::exception_ptr& captured) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    bool more = false;
    const long long tokensBefore = markerReceiver ? markerReceiver->taken : 0;
    try {
        // A lost session is never used again: the database library would
        // open a new one by itself, here, under the connection mutex.
        if (!listenConnection || !listenConnection->is_open())
            throw pqxx::broken_connection("The listening session is closed");
        for (;;) {
            const int taken = listenConnection->await_notification(0, 10);
            if (taken <= 0) break;
            processed += taken;
            if (processed >= limit) {
                more = true;
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
        // The database library tells only that the session broke.
        if (listenFarewell && !listenFarewell->last.empty())
            failure = std::make_exception_ptr(pqxx::broken_connection(listenFarewell->last));
    }
    if (markerReceiver) processed -= markerReceiver->taken - tokensBefore;
    // The slot is written only under this mutex.
    if (errorFlag) captured = errorSlot;
    return more;
}

void PostgresDbManager::waitOnNotification() {
    Util::TimerKiller& timer = *timerKiller;
    // A failure must end this thread, never the process.
    try {
        const std::chrono::milliseconds period = listenerPeriod;
        int socket = -1;
        {
            std::lock_guard<std::mutex> lock(connectionMutex);
            if (listenConnection) socket = listenConnection->sock();
        }
        using Clock = std::chrono::steady_clock;
        // The first drain comes at once: it takes what was committed while
        // the load read the rows, which the load listened for.
        auto nextApply = Clock::now();
        const auto catchUpEnd = Clock::now() + kCatchUpLimit;
        bool catchingUp = markerPending;
        bool more = false;
        // Notifications taken since the last application, logged with it.
        long long taken = 0;
        RetryPause applyPause;
        for (;;) {
            if (!more) {
                const auto wait = catchingUp ? kCatchUpPause
                                             : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   nextApply - Clock::now() + std::chrono::milliseconds(1));
                if (wait.count() > 0) awaitActivity(socket, wait);
            }
            if (killed(timer)) return;
            long long processed = 0;
            std::exception_ptr drainFailure;
            std::exception_ptr captured;
            more = drainPending(kDrainPerHold, processed, drainFailure, captured);
            taken += processed;
            // While catching up, the token tells when the backlog is in.
            const bool caughtUp = catchingUp && (!markerPending || Clock::now() >= catchUpEnd);
            // A listener about to end applies what it has taken first.
            const bool due = catchingUp || Clock::now() >= nextApply || drainFailure || captured;
            if (taken > 0 && due) {
                logger->debug("Postgres notifications processed: {}", taken);
                taken = 0;
            }
            if (due) {
                // The changes of this drain are applied even when one of
                // its notifications failed.
                try {
                    if (!applyPendingChanges()) return;
                    applyPause.reset();
                    nextApply = Clock::now() + period;
                } catch (const pqxx::failure& error) {
                    // The rows could not be read (the store's session was
                    // lost, the table altered): what is queued, or the
                    // resynchronisation owed, waits for the next attempt,
                    // and the session goes on being read meanwhile.
                    const std::chrono::milliseconds pause = applyPause.next();
                    logger->warn("Postgres changes of other processes not applied: {}; next attempt in {} ms",
                                 Util::logText(error.what()), pause.count());
                    nextApply = Clock::now() + pause;
                    catchingUp = false;
                }
            }
            if (caughtUp) catchingUp = false;
            if (captured) {
                logger->error("Postgres notification listener stopped: {}", Util::logText(describe(captured)));
                break;
            }
            if (drainFailure) {
                logger->warn("Postgres listening session lost: {}; opening a new one",
                             Util::logText(describe(drainFailure)));
                if (!reopenListening(timer, socket)) return;
                // What was announced while no session listened is lost, and
                // with it the load's token, if it had not come yet.
                pendingChanges.dropAll("Postgres listening session was lost");
                markerPending = false;
                catchingUp = false;
                more = false;
                nextApply = Clock::now();
            }
        }
    } catch (...) {
        try {
            logger->error("Postgres notification listener stopped: {}",
                          Util::logText(describe(std::current_exception())));
        } catch (...) {
        }
    }
    // Ended (on a failure, or stopped while it reopened its session with
    // the collection deleted): nobody reads the session any more.
    try {
        std::lock_guard<std::mutex> lock(connectionMutex);
        closeListeningLocked();
    } catch (...) {
    }
}

// Forked children.  pthread_atfork runs the child handler in the child's
// only thread, the forking one; every lock of a store may have been held
// by a thread the child does not have, so each is built anew, and what
// belongs to the parent's session is let go without a word to the server.

namespace {

void beforeFork() { liveStores().mutex.lock(); }
void inParent() { liveStores().mutex.unlock(); }
void inChild() {
    LiveStores& live = liveStores();
    new (&live.mutex) std::mutex();
    for (PostgresDbManager* store : live.stores) store->forgetParentSessionAfterFork();
}

}  // namespace

void PostgresDbManager::installForkHandlers() {
    static const bool installed = (pthread_atfork(beforeFork, inParent, inChild), true);
    (void)installed;
}

void PostgresDbManager::registerStore() {
    installForkHandlers();
    LiveStores& live = liveStores();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.stores.insert(this);
}

void PostgresDbManager::forgetParentSessionAfterFork() {
    new (&connectionMutex) std::mutex();
    new (&listenerMutex) std::mutex();
    new (&namesMutex) std::mutex();
    pendingChanges.resetAfterFork();
    if (getpid() == ownerPid) return;
    releaseParentSession();
    if (wakeFd >= 0) close(wakeFd);  // the child's own descriptor only
    wakeFd = -1;
    statementsPrepared = false;
    connected = false;
    markerPending = false;
    errorFlag = false;
    ownerPid = getpid();
}

}  // namespace Quillane
