// PostgresDbManager: the listening session, on which the receivers of the
// loaded collection's channel and of the load tokens listen: opening it,
// opening it anew when it is lost, and closing it when nobody will read it.
//
// Notifications arrive on a session of their own, which only the listener
// reads.  On the session of the store's statements the server would send
// its whole backlog of notifications ahead of a statement's answer, and the
// database library would keep every one of them until the next drain: a
// storm of NOTIFYs would grow this process without bound whenever it runs
// a statement.
//
// A session that only waits is the one that the server's idle timeout, a
// connection pooler or a network failure ends, and nothing that the caller
// runs would notice.  So the listener notices: the server's goodbye makes
// the socket readable and the drain fails; a peer that vanished without a
// word is found out by the kernel's keepalives.  It then opens a new session
// by itself, retrying with a growing pause, and resynchronises memory with
// the table, since what was announced while nobody listened is lost.
//
// A session that listens but is never read is worse than none: the server
// keeps every notification for it in a queue that all its sessions share,
// and once that queue is full every NOTIFY fails, and with it every
// enrolment and removal of every process.  So whenever no listener will read
// the session (the collection deleted, a load that failed after listening,
// a listener that ended on a failure) the session is closed.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <pqxx/pqxx>

#include "postgres_db_manager.h"
#include "util/encoding/log_text.h"

namespace Quillane {

namespace {

// Put before the caller's connection string, whose own values come later
// and win.  Keepalives: a session whose server vanished without a word (a
// network failure) is found out in about a minute rather than never, as
// the listening session sends nothing by itself.  The connection timeout
// bounds an attempt to open the session, which the listener's stop has to
// wait for.
const char kListeningSettings[] =
    "keepalives=1 keepalives_idle=30 keepalives_interval=10 keepalives_count=3 connect_timeout=5 ";

// The first server release that ends idle sessions by itself.
constexpr int kIdleTimeoutRelease = 140000;

std::unique_ptr<pqxx::connection> openListeningSession(const std::string& connectionString) {
    auto session = std::make_unique<pqxx::connection>(kListeningSettings + connectionString);
    // The session waits for the server by design: exempt from the idle
    // timeout that a server may set for forgotten sessions, it is not ended
    // (and resynchronised) every time the timeout passes.
    if (session->server_version() >= kIdleTimeoutRelease) {
        pqxx::nontransaction work(*session);
        work.exec("SET idle_session_timeout = 0");
        work.commit();
    }
    return session;
}

}  // namespace

std::chrono::milliseconds PostgresDbManager::RetryPause::next() {
    const std::chrono::milliseconds pause = coming;
    coming = std::min(coming * 2, kLongest);
    return pause;
}

void PostgresDbManager::listenOnLocked(const std::string& name) {
    // The previous listener has reported its error when it ended.
    errorSlot = nullptr;
    errorFlag = false;
    // A session found lost is replaced: the database library would take a
    // LISTEN on it as done, and open a session by itself when it next used
    // it, under the connection mutex.  Taking what has arrived finds out,
    // without waiting, a session that the server has ended since the
    // listener last looked.
    if (listenConnection) {
        try {
            listenConnection->get_notifs();
        } catch (const pqxx::broken_connection&) {
        }
        if (!listenConnection->is_open()) closeListeningLocked();
    }
    if (!listenConnection) installListeningLocked(openListeningSession(listenConnectionString));
    // The new receiver exists before the old one goes, so a reload of the
    // same collection never stops listening on its channel.  LISTEN runs
    // outside a transaction and takes effect at once.  The library passes
    // over a LISTEN that finds the session lost: the listener finds it so
    // at its first drain and opens a new one.
    notificationReceiver =
        std::make_unique<QuillaneNotificationReceiver>(*listenConnection, name, *this, logger, errorSlot, errorFlag);
    if (!markerReceiver)
        markerReceiver =
            std::make_unique<PostgresLoadMarker>(*listenConnection, markerChannel, expectedMarker, markerPending);
}

void PostgresDbManager::installListeningLocked(std::unique_ptr<pqxx::connection> session) {
    listenConnection = std::move(session);
    listenFarewell = std::make_unique<PostgresServerFarewell>(*listenConnection);
}

void PostgresDbManager::closeListeningLocked() {
    // Closed first, so that the receivers' ends send no UNLISTEN to a
    // session that may be broken.
    if (listenConnection) listenConnection->disconnect();
    notificationReceiver.reset();
    markerReceiver.reset();
    listenFarewell.reset();
    listenConnection.reset();
}

void PostgresDbManager::endListening() {
    std::lock_guard<std::mutex> guard(listenerMutex);
    stopListenerLocked();
    pendingChanges.clear();
    std::lock_guard<std::mutex> lock(connectionMutex);
    markerPending = false;
    closeListeningLocked();
}

void PostgresDbManager::listenBeforeReading(const std::string& name) {
    std::lock_guard<std::mutex> guard(listenerMutex);
    stopListenerLocked();
    std::lock_guard<std::mutex> lock(connectionMutex);
    listenOnLocked(name);
    // What has arrived by now was committed before the read that follows,
    // which covers it.
    listenConnection->get_notifs();
    pendingChanges.clear();
    // The read sends a new token; until it arrives the listener applies
    // after every drain.
    expectedMarker = senderPrefix + "load-" + std::to_string(++loadsMarked);
    markerPending = true;
}

bool PostgresDbManager::reopenListening(Util::TimerKiller& timer, int& socket) {
    std::string connectionString;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        closeListeningLocked();
        connectionString = listenConnectionString;
    }
    RetryPause pause;
    for (int attempt = 1;; ++attempt) {
        std::string reason;
        try {
            // Connecting takes no lock: the store's callers go on meanwhile.
            std::unique_ptr<pqxx::connection> session = openListeningSession(connectionString);
            std::lock_guard<std::mutex> lock(connectionMutex);
            const std::string name = loadedName();
            // The collection was deleted meanwhile: nothing to listen to.
            if (name.empty() || killed(timer)) return false;
            installListeningLocked(std::move(session));
            listenOnLocked(name);
            if (listenConnection->is_open()) {
                socket = listenConnection->sock();
                logger->info("Postgres listening session reopened for collection {} at attempt {}",
                             Util::logText(name), attempt);
                return true;
            }
            reason = "the session was lost while it began to listen";
            closeListeningLocked();
        } catch (const std::exception& error) {
            reason = error.what();
            std::lock_guard<std::mutex> lock(connectionMutex);
            closeListeningLocked();
        }
        const std::chrono::milliseconds wait = pause.next();
        logger->warn("Postgres listening session not reopened at attempt {}: {}; next attempt in {} ms", attempt,
                     Util::logText(reason), wait.count());
        if (!timer.wait_for(wait)) return false;
    }
}

}  // namespace Quillane
