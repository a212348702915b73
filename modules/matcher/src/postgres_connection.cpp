// PostgresDbManager: the connection string, connecting, and creating the
// database when it is missing.
//
// A missing database is created from a session on the server's template
// database, which CREATE DATABASE copies; the server refuses the copy while
// any other session is connected there ("source database "template1" is
// being accessed by other users"), after waiting up to 5 seconds for them
// to leave.  Several processes that connect first at once are such
// sessions to each other.  So a process creates only when it finds itself
// alone there; otherwise, or when it is refused all the same, it leaves,
// waits a random while and tries again, for a bounded time.  A database
// that another process created meanwhile is the one asked for.
#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <pqxx/pqxx>

#include "postgres_db_manager.h"
#include "postgres_work.h"

namespace Quillane {

namespace {

// SQLSTATEs of CREATE DATABASE: the name exists (another process created
// it since our test), another session holds the template database, and a
// concurrent creation of the same name that committed first.
const char kDuplicateDatabase[] = "42P04";
const char kObjectInUse[] = "55006";
const char kUniqueViolation[] = "23505";

// How long creation is retried; after that the creation is tried even with
// company, so that the server's own refusal reaches the caller.
constexpr std::chrono::seconds kCreationPatience(60);
// The longest pause between two attempts.
constexpr std::chrono::milliseconds kLongestPause(1000);

bool databaseExistsOn(pqxx::connection& connection, const std::string& databaseName) {
    PostgresWork work(connection);
    const pqxx::result rows =
        work.exec("SELECT datname FROM pg_catalog.pg_database WHERE datname=" + work.quote(databaseName));
    work.commit();
    return !rows.empty();
}

// Sessions on the database of `connection` other than its own.
bool othersConnected(pqxx::connection& connection) {
    PostgresWork work(connection);
    const pqxx::result rows = work.exec(
        "SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid()");
    work.commit();
    return rows.at(0).at(0).as<long>() != 0;
}

void createDatabaseOn(pqxx::connection& connection, const std::string& databaseName) {
    // CREATE DATABASE cannot run inside a transaction block.
    pqxx::nontransaction work(connection);
    work.exec("CREATE DATABASE " + work.quote_name(databaseName));
    work.commit();
}

}  // namespace

std::string PostgresDbManager::parseConnectionString(const std::string& connectionString) {
    std::string previousKey;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = connectionString.find(' ', start);
        const std::string token =
            connectionString.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto equals = token.find('=');
        if (equals == std::string::npos) {
            // A token right after "password=..." is most likely the rest of
            // a password that contains a blank; it must not travel in a
            // message that callers log.
            const std::string shown = previousKey == "password" ? std::string("<hidden>") : token;
            throw std::runtime_error("Error, poorly formed database connection string: " + shown);
        }
        const std::string key = token.substr(0, equals);
        if (key == "dbname") return token.substr(equals + 1);
        previousKey = key;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    throw std::runtime_error("Error, must specify database name");
}

void PostgresDbManager::createDatabaseIfMissing(const std::string& connectionString,
                                                const std::string& databaseName) {
    const auto deadline = std::chrono::steady_clock::now() + kCreationPatience;
    std::minstd_rand random(std::random_device{}());
    std::chrono::milliseconds pause(100);
    for (;;) {
        try {
            // The server's template database is reachable with the caller's
            // other parameters (the later dbname wins).  The session ends
            // with this block, before any pause.
            pqxx::connection templateConnection(connectionString + " dbname=template1");
            if (databaseExistsOn(templateConnection, databaseName)) return;
            const bool patient = std::chrono::steady_clock::now() < deadline;
            if (!patient || !othersConnected(templateConnection)) {
                createDatabaseOn(templateConnection, databaseName);
                return;
            }
        } catch (const pqxx::sql_error& error) {
            const std::string state = error.sqlstate();
            if (state == kDuplicateDatabase) return;
            // A unique violation: the other creation committed first, and
            // the next test finds its database.
            const bool contended = state == kObjectInUse || state == kUniqueViolation;
            if (!contended || std::chrono::steady_clock::now() >= deadline) throw;
        }
        // A random share of the pause, so that contenders spread out.
        std::uniform_int_distribution<long> share(pause.count() / 4, pause.count());
        std::this_thread::sleep_for(std::chrono::milliseconds(share(random)));
        pause = std::min(pause * 2, kLongestPause);
    }
}

bool PostgresDbManager::createConnection(const std::string& connectionString) {
    {
        std::lock_guard<std::mutex> guard(listenerMutex);
        stopListenerLocked();
        std::lock_guard<std::mutex> lock(connectionMutex);
        closeListeningLocked();
    }
    // Whatever the listener had queued belongs to the forgotten collection.
    pendingChanges.clear();
    {
        std::lock_guard<std::mutex> lock(namesMutex);
        collectionName.clear();
    }

    const std::string databaseName = parseConnectionString(connectionString);
    if (!acceptDatabaseName(databaseName)) return false;
    createDatabaseIfMissing(connectionString, databaseName);

    // Only a successful final connection replaces the current one, so a
    // failure leaves the store as it was (never on the template database).
    auto target = std::make_unique<pqxx::connection>(connectionString);
    std::unique_ptr<pqxx::connection> previous;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        previous = std::move(connection);
        connection = std::move(target);
        listenConnectionString = connectionString;
        connected = true;
    }
    previous.reset();  // closed outside the mutex
    return true;
}

bool PostgresDbManager::doesDatabaseExist(const std::string& databaseName) {
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    return databaseExistsOn(*connection, databaseName);
}

bool PostgresDbManager::createDatabase(const std::string& databaseName) {
    if (!acceptDatabaseName(databaseName)) return false;
    std::lock_guard<std::mutex> lock(connectionMutex);
    if (!connection) throw std::runtime_error("Error, must connect to database first");
    createDatabaseOn(*connection, databaseName);
    return true;
}

}  // namespace Quillane
