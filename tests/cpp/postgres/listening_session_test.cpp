// The session on which a process listens for the others' changes: when the
// server ends it (an idle timeout, a pooler, an administrator), the process
// opens a new one by itself and brings memory back to the table; a load that
// fails leaves no session listening that nobody reads; and a
// resynchronisation whose row read fails leaves the removal journal closed
// and is tried again.  The "processes" are matchers of their own in this
// test process (pg_sync_members.h).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pqxx/pqxx>

#include "pg_sync_members.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"

namespace Quillane {
namespace {

using PgSync::awaitTable;
using PgSync::HandPeer;
using PgSync::Member;
using PgSync::tableUUIDs;
using Strings = std::vector<std::string>;

class PostgresListeningSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::dropDatabase(database);
        PgTest::ensureDatabase(database);
        PgTest::sink().clear();
    }
    void TearDown() override {
        if (PgTest::serverConfigured()) allowConnections(true);
    }

    // Run from the server's own database, which stays reachable while this
    // test's database refuses new sessions.
    Strings admin(const std::string& sql) { return PgTest::query("postgres", sql); }
    void allowConnections(bool allow) {
        admin("ALTER DATABASE " + database + " ALLOW_CONNECTIONS " + (allow ? "true" : "false"));
    }
    // Ends every session of the database that last ran LISTEN or UNLISTEN:
    // the sessions that only wait for notifications.  How many it ended.
    std::size_t endListeningSessions() {
        return admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database +
                     "' AND (query LIKE 'LISTEN %' OR query LIKE 'UNLISTEN %')")
            .size();
    }
    // Waits until `count` WARN lines contain `part`.
    bool awaitWarnings(const std::string& part, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + PgSync::kSettle;
        while (PgTest::sink().matching(spdlog::level::warn, part).size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::string database = "ql_session";
};

// Two processes have the collection loaded when their listening sessions
// are ended; nobody calls anything.  Once ended with the server reachable
// (the new sessions open at once), and once while the database refuses new
// sessions for a while, during which both processes go on enrolling and
// removing on their own sessions, announcing changes that nobody hears.
// Either way each memory ends equal to the table: the other's enrolments
// are found, its removals are gone.
TEST_F(PostgresListeningSession, ALostListeningSessionIsReopenedAndMemoryFollowsTheTableAgain) {
    const std::string name = "faces";
    Member a(false), b(false);
    a.join(database, name);
    b.join(database, name);
    const std::string keptA = a.enrol(PgTest::faceprint(1), "kept a");
    const std::string goneA = a.enrol(PgTest::faceprint(2), "gone a");
    const std::string goneB = b.enrol(PgTest::faceprint(3), "gone b");
    ASSERT_EQ(awaitTable(a, database, name), tableUUIDs(database, name));
    ASSERT_EQ(awaitTable(b, database, name), tableUUIDs(database, name));

    // Ended, and back at once.
    ASSERT_EQ(endListeningSessions(), 2u);
    const std::string early = b.enrol(PgTest::faceprint(10), "early b");
    ASSERT_EQ(a.removeByUUID(goneA), ErrorCode::NO_ERROR);
    EXPECT_EQ(awaitTable(a, database, name), tableUUIDs(database, name));
    EXPECT_EQ(awaitTable(b, database, name), tableUUIDs(database, name));
    EXPECT_EQ(a.best(PgTest::faceprint(10), 0.9f), early);
    EXPECT_EQ(b.best(PgTest::faceprint(2), 0.9f), "");
    // The WARN line gives the server's own reason.
    EXPECT_EQ(PgTest::sink()
                  .matching(spdlog::level::warn,
                            "Postgres listening session lost: FATAL:  terminating connection due to administrator")
                  .size(),
              2u);

    // Ended while no session can open: the processes retry with a growing
    // pause, saying so each time.
    PgTest::sink().clear();
    allowConnections(false);
    ASSERT_EQ(endListeningSessions(), 2u);
    ASSERT_TRUE(awaitWarnings("Postgres listening session not reopened", 4));
    const std::string unheard = b.enrol(PgTest::faceprint(20), "unheard b");
    ASSERT_EQ(b.removeByUUID(goneB), ErrorCode::NO_ERROR);
    const std::string late = a.enrol(PgTest::faceprint(21), "late a");
    std::this_thread::sleep_for(5 * PgSync::kPeriod);
    EXPECT_EQ(a.best(PgTest::faceprint(20), 0.9f), "") << "heard with no session listening";
    allowConnections(true);
    const PgSync::UUIDs table = tableUUIDs(database, name);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(awaitTable(a, database, name), table);
    EXPECT_EQ(awaitTable(b, database, name), table);
    EXPECT_EQ(a.best(PgTest::faceprint(20), 0.9f), unheard);
    EXPECT_EQ(a.best(PgTest::faceprint(3), 0.9f), "");
    EXPECT_EQ(b.best(PgTest::faceprint(21), 0.9f), late);
    EXPECT_EQ(b.best(PgTest::faceprint(1), 0.9f), keptA);
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::info, "Postgres listening session reopened").size(), 2u);
    EXPECT_TRUE(PgTest::sink().matching(spdlog::level::err, "listener stopped").empty());

    // The new sessions carry the changes as the first ones did.
    const std::string after = b.enrol(PgTest::faceprint(30), "after b");
    EXPECT_EQ(awaitTable(a, database, name), tableUUIDs(database, name));
    EXPECT_EQ(a.best(PgTest::faceprint(30), 0.9f), after);
}

// A server that ends idle sessions spares the listening session, which
// waits by design: ending it would cost a resynchronisation every time.
TEST_F(PostgresListeningSession, AServersIdleTimeoutSparesTheListeningSession) {
    admin("ALTER DATABASE " + database + " SET idle_session_timeout = '300ms'");
    Member here(false);
    here.join(database, "idle");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(PgTest::sink().matching(spdlog::level::warn, "Postgres listening session lost").empty());
    EXPECT_EQ(admin("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                    "' AND query LIKE 'LISTEN %'"),
              Strings{"1"});
}

// A load that fails after it began to listen on its collection's channel:
// a stored template of 510 bytes, and rows written under another key.
// Notifications on that channel, and on the channel of the collection
// loaded before, then find no session that listens without reading: the
// server's notification queue, which all its sessions share, stays empty.
// The next load listens again.
struct FailedLoad {
    const char* label;
    bool encryption;
    std::function<void(const std::string& database)> fill;  // fills collection "broken"
};

TEST_F(PostgresListeningSession, AFailedLoadLeavesNoSessionListeningUnread) {
    const std::vector<FailedLoad> cases = {
        {"a template of 510 bytes", false,
         [](const std::string& database) {
             PgTest::query(database,
                           "INSERT INTO broken (uuid, identity, sdk_version, template) VALUES ('u-510', 'x', "
                           "'0.30', decode(repeat('00', 510), 'hex'))");
         }},
        {"another key", true,
         [](const std::string& database) {
             PostgresDbManager writer(PgTest::logger(), PgTest::options(true, "another key"));
             ASSERT_TRUE(writer.createConnection(PgTest::connectionString(database)));
             DbManager::CollectionMetadataInternal metadata;
             std::vector<DbManager::Record> none;
             ASSERT_TRUE(writer.loadCollection(none, metadata, "broken"));
             metadata = DbManager::CollectionMetadataInternal{128, "lite", ModelOptions{}, true};
             ASSERT_TRUE(writer.writeCollectionMetadata(metadata));
             for (unsigned i = 0; i < 3; ++i) {
                 std::string UUID;
                 ASSERT_TRUE(writer.enrollIdentity(PgTest::faceprint(i), "person " + std::to_string(i), UUID));
             }
         }},
    };
    for (const FailedLoad& failed : cases) {
        SCOPED_TRACE(failed.label);
        PgTest::dropDatabase(database);
        PgTest::ensureDatabase(database);
        Member here(failed.encryption);
        here.join(database, "kept");
        ASSERT_EQ(here.createCollection("broken"), ErrorCode::NO_ERROR);
        failed.fill(database);
        EXPECT_ANY_THROW(here.loadCollection("broken"));

        // 28 MB of notifications on each channel: more than the socket's
        // buffers, which a session that nobody reads fills first.
        for (const std::string channel : {"broken", "kept"})
            PgTest::query(database, "SELECT count(pg_notify('" + channel +
                                        "', g || repeat('n', 7000))) FROM generate_series(1, 4000) g");
        EXPECT_EQ(admin("SELECT pg_notification_queue_usage()"), Strings{"0"});

        ASSERT_EQ(here.loadCollection("kept"), ErrorCode::NO_ERROR);
        HandPeer peer(database, "kept", failed.encryption);
        const std::string heard = peer.insert(PgTest::faceprint(50), "heard");
        EXPECT_EQ(awaitTable(here, database, "kept"), tableUUIDs(database, "kept"));
        EXPECT_EQ(here.best(PgTest::faceprint(50), 0.9f), heard);
    }
}

// A resynchronisation (the listener's queue overflowed) whose read of the
// missing rows fails, as the table's template column went by another name:
// the removal journal that the read opened is closed again, or it would
// record every later removal of this process; and the resynchronisation
// is owed, so that once the table reads again memory follows it without a
// call from anyone.
TEST_F(PostgresListeningSession, AResynchronisationWhoseReadFailsClosesTheJournalAndIsTriedAgain) {
    const std::string name = "journal";
    Member here(false);
    here.store().setChangeBound(64 << 10);
    here.join(database, name);
    HandPeer forger(database, name, false);
    const auto overflow = [&] {
        pqxx::nontransaction work(forger.connection);
        const std::string identity(2000, 'z');
        std::string storm;
        for (int i = 0; i < 400; ++i)
            storm += "NOTIFY " + name + ", " +
                     work.quote("forger delete_by_identity " + std::to_string(i) + identity) + ";";
        work.exec(storm);
    };
    const auto addSilently = [&](int first) {
        PgTest::query(database, "INSERT INTO " + name + " (uuid, identity, sdk_version, template) SELECT md5(g::text), "
                                "convert_to('silent' || g, 'UTF8'), '0.30', decode(repeat('0000803d', 128), 'hex') "
                                "FROM generate_series(" + std::to_string(first) + ", " + std::to_string(first + 2) +
                                ") g");
    };
    const auto renameTemplate = [&](const std::string& from, const std::string& to) {
        PgTest::query(database, "ALTER TABLE " + name + " RENAME COLUMN " + from + " TO " + to);
    };
    const std::string failure = "Postgres changes of other processes not applied";

    // Failing, then tried again once the table reads.
    addSilently(1);
    renameTemplate("template", "kept_aside");
    overflow();
    ASSERT_TRUE(awaitWarnings(failure, 1));
    EXPECT_FALSE(here.removalJournalOpen());
    renameTemplate("kept_aside", "template");
    EXPECT_EQ(awaitTable(here, database, name), tableUUIDs(database, name));
    EXPECT_EQ(tableUUIDs(database, name).size(), 3u);

    // Failing, then the listener stopped before it tries again.
    addSilently(10);
    renameTemplate("template", "kept_aside");
    overflow();
    ASSERT_TRUE(awaitWarnings(failure, 2));
    ASSERT_EQ(here.createDatabaseConnection(PgTest::connectionString(database)), ErrorCode::NO_ERROR);
    EXPECT_FALSE(here.removalJournalOpen());
}

}  // namespace
}  // namespace Quillane
