// Processes that start at once: first connections to a database that does
// not exist yet, creations of one collection, and first loads of a table
// that an earlier build made (without the uuid index).  Each call succeeds
// as it would alone.  Each "process" here is a store with a connection of
// its own, its calls released together from threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pqxx/pqxx>

#include "pg_test_support.h"
#include "postgres_db_manager.h"

namespace Quillane {
namespace {

using Strings = std::vector<std::string>;

// The number of stores that race in each test; kAllOk expects one "ok" per store.
constexpr std::size_t kContenders = 8;

// Runs call(i) for every store at the same moment; "ok", "false" or the
// message of what the call threw, per store.
Strings atOnce(std::vector<std::unique_ptr<PostgresDbManager>>& stores,
               const std::function<bool(PostgresDbManager&)>& call) {
    // Each thread writes only its own slot, so outcomes needs no lock, and every thread is joined
    // before outcomes is read.
    Strings outcomes(stores.size());
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < stores.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread counts itself in and spins until all have started, so the calls begin as
            // close together as the scheduler allows rather than in creation order.
            ++ready;
            while (ready < stores.size()) std::this_thread::yield();
            // An exception that left the thread function would call std::terminate; caught here,
            // it becomes that store's outcome.
            try {
                outcomes[i] = call(*stores[i]) ? "ok" : "false";
            } catch (const std::exception& error) {
                outcomes[i] = error.what();
            }
        });
    for (auto& thread : threads) thread.join();
    return outcomes;
}

// An empty database name leaves the stores unconnected, so a test can race their first
// connections; a failed connection is recorded by EXPECT_TRUE, and the store is still returned.
std::vector<std::unique_ptr<PostgresDbManager>> makeStores(const std::string& database) {
    std::vector<std::unique_ptr<PostgresDbManager>> stores;
    for (std::size_t i = 0; i < kContenders; ++i) {
        stores.push_back(std::make_unique<PostgresDbManager>(PgTest::logger(), PgTest::options()));
        if (!database.empty()) {
            EXPECT_TRUE(stores.back()->createConnection(PgTest::connectionString(database)));
        }
    }
    return stores;
}

const Strings kAllOk(kContenders, "ok");

class PostgresRace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    }
};

// Dropping the database first makes all eight createConnection calls meet a missing database; the
// count query then shows that the collection table exists in that one database.
TEST_F(PostgresRace, FirstConnectionsToAMissingDatabaseAllSucceed) {
    const std::string database = "ql_race_first";
    PgTest::dropDatabase(database);
    auto stores = makeStores("");
    const std::string connection = PgTest::connectionString(database);
    EXPECT_EQ(atOnce(stores, [&](PostgresDbManager& store) { return store.createConnection(connection); }), kAllOk);
    // Every store works in the one database.
    DbManager::CollectionMetadataInternal metadata;
    EXPECT_EQ(atOnce(stores, [&](PostgresDbManager& store) { return store.createCollection(metadata, "faces"); }),
              kAllOk);
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM faces"), Strings{"0"});
}

TEST_F(PostgresRace, CreationsOfOneCollectionAllSucceed) {
    const std::string database = "ql_race";
    PgTest::dropDatabase(database);
    PgTest::ensureDatabase(database);
    auto stores = makeStores(database);
    // Each round uses a fresh name, so every round races on creation rather than on an existing
    // table, and exactly two tables must result: the collection and its _metadata table.
    for (int round = 0; round < 6; ++round) {
        const std::string name = "race_" + std::to_string(round);
        EXPECT_EQ(atOnce(stores,
                         [&](PostgresDbManager& store) {
                             DbManager::CollectionMetadataInternal metadata;
                             return store.createCollection(metadata, name);
                         }),
                  kAllOk)
            << name;
        EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM pg_tables WHERE tablename IN (" +
                                              PgTest::literal(name) + ", " + PgTest::literal(name + "_metadata") +
                                              ")"),
                  Strings{"2"});
    }
}

TEST_F(PostgresRace, FirstLoadsOfATableWithoutTheIndexAllSucceed) {
    const std::string database = "ql_race_index";
    PgTest::dropDatabase(database);
    PgTest::ensureDatabase(database);
    {
        // Built by hand in the older layout, with no encryption column and no uuid index, and
        // filled with 20000 rows.
        pqxx::connection connection(PgTest::connectionString(database));
        pqxx::nontransaction work(connection);
        work.exec(
            "CREATE TABLE earlier_metadata (id BIGSERIAL PRIMARY KEY NOT NULL, template_size INT NOT NULL, model_name "
            "TEXT NOT NULL, model_options TEXT NOT NULL, encryption BOOLEAN NOT NULL);"
            "CREATE TABLE earlier (id BIGSERIAL PRIMARY KEY NOT NULL, uuid TEXT NOT NULL, identity bytea NOT NULL, "
            "sdk_version TEXT, template bytea NOT NULL);"
            "INSERT INTO earlier (uuid, identity, sdk_version, template) SELECT md5(g::text), 'x', '0.30', "
            "decode(repeat('0000803d', 128), 'hex') FROM generate_series(1, 20000) g");
    }
    auto stores = makeStores(database);
    // Atomic because every thread may increment it; it counts stores that received every row, not
    // just those that returned true.
    std::atomic<std::size_t> loaded{0};
    EXPECT_EQ(atOnce(stores,
                     [&](PostgresDbManager& store) {
                         std::vector<DbManager::Record> records;
                         DbManager::CollectionMetadataInternal metadata;
                         const bool done = store.loadCollection(records, metadata, std::string("earlier"));
                         if (records.size() == 20000) ++loaded;
                         return done;
                     }),
              kAllOk);
    EXPECT_EQ(loaded, kContenders);
    // The pattern matches only indexes on the uuid column alone, which leaves out the primary-key
    // index; exactly one row means the racing loads left a single index, named earlier-uuid.
    EXPECT_EQ(PgTest::query(database, "SELECT indexname FROM pg_indexes WHERE tablename = 'earlier' AND indexdef LIKE "
                                      "'%(uuid)' ORDER BY 1"),
              Strings{"earlier-uuid"});
}

}  // namespace
}  // namespace Quillane
