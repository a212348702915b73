// The listener under real load: a removal this process makes is final even
// when the listener read the removed row just before; a row that cannot be
// read is skipped and the listener goes on; and past the bound of what it
// holds it drops the hints and resynchronises memory with the table.  The
// "processes" are matchers of their own in this test process, each with its
// own store and connection (pg_sync_members.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pqxx/pqxx>

#include "pg_sync_members.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"

namespace Quillane {
namespace {

using PgSync::HandPeer;
using PgSync::letters;
using PgSync::Member;
using PgSync::awaitTable;
using PgSync::memoryUUIDs;
using PgSync::tableUUIDs;
using PgSync::UUIDs;

struct RaceCase {
    bool encryption;
    bool byIdentity;
};

std::string raceName(const ::testing::TestParamInfo<RaceCase>& info) {
    return std::string(info.param.encryption ? "Encrypted" : "Plain") +
           (info.param.byIdentity ? "ByIdentity" : "ByUUID");
}

class PostgresRemovalRace : public ::testing::TestWithParam<RaceCase> {
protected:
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::dropDatabase(database);
        PgTest::ensureDatabase(database);
    }
    // Removes what the peer enrolled, by UUID or by its identity.
    void remove(Member& here, const std::string& UUID, const std::string& identity) {
        if (GetParam().byIdentity) {
            unsigned removed = 0;
            here.removeByIdentity(identity, removed);
        } else {
            here.removeByUUID(UUID);
        }
    }

    std::string database = "ql_removal_race";
};

// The listener reads a peer's new row, and before it applies it this
// process removes the row: the row's reader is held in the database by a
// table lock while the removal queues behind it.  Then a peer enrols
// without pause while this process removes each record shortly after.
// Either way memory ends equal to the table: no removed person returns.
TEST_P(PostgresRemovalRace, ARemovalHereIsNeverUndoneByAnInsertionReadBeforeIt) {
    const bool encryption = GetParam().encryption;
    const std::string name = "race";
    Member peer(encryption);
    peer.join(database, name);
    Member here(encryption);
    here.store().setListenerPeriod(std::chrono::milliseconds(300));
    here.join(database, name);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string identity = "held " + std::to_string(round);
        pqxx::connection locker(PgTest::connectionString(database));
        pqxx::work lock(locker);
        const std::string UUID = peer.enrol(PgTest::faceprint(100 + round), identity);
        lock.exec("LOCK TABLE " + name + " IN ACCESS EXCLUSIVE MODE");
        // The listener's read of the new row waits for the lock.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (PgTest::query(database, "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                       "WHERE c.relname = '" + name + "' AND NOT l.granted") ==
                   std::vector<std::string>{"0"} &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::thread removal([&] { remove(here, UUID, identity); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lock.commit();
        removal.join();
        EXPECT_EQ(awaitTable(here, database, name), tableUUIDs(database, name));
        // Several periods later it has not come back.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(memoryUUIDs(here), tableUUIDs(database, name));
        if (tableUUIDs(database, name).count(UUID) == 0) {
            EXPECT_EQ(here.best(PgTest::faceprint(100 + round), 0.9f), "");
        }
    }

    // A peer enrolling without pause, this process removing each record
    // about 100 ms after its enrolment.
    std::mutex mutex;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::pair<std::string, std::string>>> enrolled;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (unsigned i = 0; !stop; ++i) {
            const std::string identity = "flow " + std::to_string(i);
            const std::string UUID = peer.enrol(PgTest::faceprint(1000 + i), identity);
            std::lock_guard<std::mutex> guard(mutex);
            enrolled.push_back({std::chrono::steady_clock::now(), {UUID, identity}});
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        std::pair<std::string, std::string> next;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (enrolled.empty() ||
                std::chrono::steady_clock::now() - enrolled.front().first < std::chrono::milliseconds(100)) {
                next.first.clear();
            } else {
                next = enrolled.front().second;
                enrolled.pop_front();
            }
        }
        if (next.first.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        remove(here, next.first, next.second);
    }
    stop = true;
    writer.join();
    const UUIDs table = tableUUIDs(database, name);
    EXPECT_EQ(awaitTable(here, database, name), table);
    EXPECT_EQ(awaitTable(peer, database, name), table);
}

INSTANTIATE_TEST_SUITE_P(, PostgresRemovalRace,
                         ::testing::Values(RaceCase{false, false}, RaceCase{false, true}, RaceCase{true, false},
                                           RaceCase{true, true}),
                         raceName);

class PostgresListener : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::dropDatabase(database);
        PgTest::ensureDatabase(database);
        PgTest::sink().clear();
    }
    std::string database = "ql_listener";
};

TEST_F(PostgresListener, AnUnreadableRowIsSkippedWithAWarnAndLaterChangesArrive) {
    Member here(false);
    here.join(database, "odd");
    HandPeer peer(database, "odd", false);
    // A row whose template is 5 bytes, announced as a 2-float template.
    const std::string bad = DbManager::generateUUID();
    {
        pqxx::work work(peer.connection);
        work.exec("INSERT INTO odd (uuid, identity, sdk_version, template) VALUES (" + work.quote(bad) +
                  ", 'x', '0.30', '\\x0102030405'::bytea)");
        work.exec("NOTIFY odd, " + work.quote("forger insert_template " + bad + " " + letters({1.f, 2.f}) + " x"));
        work.commit();
    }
    ASSERT_TRUE(PgTest::sink().waitFor(spdlog::level::warn, bad, std::chrono::seconds(10)));
    const std::string later = peer.insert(PgTest::faceprint(7), "later");
    const PgSync::Listing expected{{later, "later"}};
    EXPECT_EQ(here.awaitMemory(expected), expected);
    EXPECT_TRUE(PgTest::sink().matching(spdlog::level::err, "listener stopped").empty());
}

// Notifications arrive on a session of their own.  Once no listener reads
// it (the listener ended on a failure, or the loaded collection was
// deleted) it is closed: a session that listens unread holds up the
// server's notification queue for everyone.
TEST_F(PostgresListener, AnUnreadListeningSessionIsClosed) {
    // The store's sessions, counted from one session of the test's own (a
    // session just closed may linger a moment on the server).
    pqxx::connection counter(PgTest::connectionString(database));
    const auto sessions = [&] {
        pqxx::nontransaction work(counter);
        return work.exec1("SELECT count(*) FROM pg_stat_activity WHERE datname = " + work.quote(database) +
                          " AND pid <> pg_backend_pid()")[0]
            .as<int>();
    };
    const auto awaitSessions = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int seen = sessions();
        while (seen != count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = sessions();
        }
        return seen;
    };
    // No matcher: the first change from elsewhere is a failure that ends
    // the listener.
    PostgresDbManager store(PgTest::logger(), PgTest::options());
    store.setListenerPeriod(PgSync::kPeriod);
    ASSERT_TRUE(store.createConnection(PgTest::connectionString(database)));
    DbManager::CollectionMetadataInternal metadata;
    ASSERT_TRUE(store.createCollection(metadata, "lone"));
    std::vector<DbManager::Record> records;
    ASSERT_TRUE(store.loadCollection(records, metadata, "lone"));
    EXPECT_EQ(awaitSessions(2), 2);
    {
        pqxx::connection other(PgTest::connectionString(database));
        pqxx::nontransaction work(other);
        work.exec("NOTIFY lone, 'other delete_by_uuid u-1'");
    }
    ASSERT_TRUE(PgTest::sink().waitFor(spdlog::level::err, "listener stopped", std::chrono::seconds(10)));
    EXPECT_EQ(awaitSessions(1), 1);

    // A load listens again; deleting the loaded collection ends it.
    ASSERT_TRUE(store.loadCollection(records, metadata, "lone"));
    EXPECT_EQ(awaitSessions(2), 2);
    ASSERT_TRUE(store.deleteCollection("lone"));
    EXPECT_EQ(awaitSessions(1), 1);
}

// Changes committed while a load reads the rows are not in what it read;
// their notifications come before the load's token, and the listener
// applies them right after the load, not a period later, however many.
TEST_F(PostgresListener, ChangesCommittedDuringALoadsReadAreAppliedAtOnce) {
    const std::string name = "backlog";
    Member loader(false);
    loader.store().setListenerPeriod(std::chrono::seconds(120));
    loader.join(database, name);
    {
        pqxx::connection connection(PgTest::connectionString(database));
        pqxx::nontransaction work(connection);
        work.exec("INSERT INTO " + name + " (uuid, identity, sdk_version, template) SELECT md5(g::text), "
                  "convert_to('fill' || g, 'UTF8'), '0.30', decode(repeat('0000803d', 64), 'hex') FROM "
                  "generate_series(1, 300000) g");
    }
    // 2,000 insertions in one transaction, committed while the load reads.
    pqxx::connection writer(PgTest::connectionString(database));
    pqxx::work late(writer);
    const std::string sender = DbManager::generateUUID() + "-7";
    const std::string templateLetters = letters(PgTest::faceprint(1).feature_vector);
    for (int i = 0; i < 2000; ++i) {
        const std::string UUID = DbManager::generateUUID();
        late.exec_params("INSERT INTO " + name + " (uuid, identity, sdk_version, template) VALUES ($1, $2, '0.30', $3)",
                         UUID, pqxx::binarystring(std::string("late")),
                         pqxx::binarystring(PgTest::faceprint(1).feature_vector.data(), 128 * sizeof(float)));
        late.exec("NOTIFY " + name + ", " + late.quote(sender + " insert_template " + UUID + " " + templateLetters +
                                                       " late"));
    }
    const std::string reading = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                                "' AND state = 'active' AND query LIKE 'SELECT uuid, identity, template FROM%'";
    std::thread load([&] { EXPECT_EQ(loader.loadCollection(name), ErrorCode::NO_ERROR); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (PgTest::query(database, reading) != std::vector<std::string>{"1"} && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    late.commit();
    const bool duringRead = PgTest::query(database, reading) == std::vector<std::string>{"1"};
    load.join();
    if (!duringRead) GTEST_SKIP() << "the load's read ended before the insertions were committed";

    const std::size_t rows = 302000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t held = 0;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::unordered_multimap<std::string, std::string> identities;
        ASSERT_EQ(loader.getCollectionIdentities(name, identities), ErrorCode::NO_ERROR);
        held = identities.size();
    } while (held < rows && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(held, rows);
    EXPECT_EQ(memoryUUIDs(loader), tableUUIDs(database, name));
}

// More hints than the listener holds: it drops them and reads the table's
// UUIDs instead, adding and removing only what differs, which also catches
// a change that no notification announced.
TEST_F(PostgresListener, PastItsBoundTheListenerResynchronisesWithTheTable) {
    for (const bool encryption : {false, true}) {
        SCOPED_TRACE(encryption ? "encrypted" : "plain");
        const std::string name = encryption ? "storm_secret" : "storm_plain";
        Member here(encryption);
        here.store().setChangeBound(64 << 10);
        here.join(database, name);
        HandPeer peer(database, name, encryption);
        std::vector<std::string> kept;
        for (unsigned i = 0; i < 20; ++i)
            kept.push_back(peer.insert(PgTest::faceprint(i), "kept " + std::to_string(i)));
        ASSERT_EQ(awaitTable(here, database, name).size(), 20u);
        PgTest::sink().clear();

        // Silently, then announced, then a storm of forged removals.
        {
            pqxx::work work(peer.connection);
            work.exec("DELETE FROM " + name + " WHERE uuid = " + work.quote(kept[0]));
            work.commit();
        }
        const std::string added = peer.insert(PgTest::faceprint(50), "added");
        peer.removeByUUID(kept[1]);
        {
            pqxx::nontransaction work(peer.connection);
            const std::string identity(2000, 'z');
            std::string storm;
            for (int i = 0; i < 400; ++i)
                storm += "NOTIFY " + name + ", " +
                         work.quote("forger delete_by_identity " + std::to_string(i) + identity) + ";";
            work.exec(storm);
        }
        const UUIDs table = tableUUIDs(database, name);
        ASSERT_EQ(table.size(), 19u);
        ASSERT_EQ(table.count(added), 1u);
        EXPECT_EQ(awaitTable(here, database, name), table);
        EXPECT_TRUE(PgTest::sink().waitFor(spdlog::level::warn, "resynchronising", std::chrono::seconds(5)));
        // The resynchronised memory answers as a loaded one would.
        EXPECT_EQ(here.best(PgTest::faceprint(50), 0.9f), added);
        EXPECT_EQ(here.best(PgTest::faceprint(0), 0.9f), "");
        EXPECT_EQ(here.best(PgTest::faceprint(5), 0.9f), kept[5]);
    }
}

}  // namespace
}  // namespace Quillane
