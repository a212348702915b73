// The store and other processes or connections sharing its file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unordered_map>

#include "sqlite_db_manager.h"
#include "sqlite_test_support.h"

using Quillane::DbManager;
using Quillane::SqliteDbManager;
using namespace sqlite_test;

namespace {

struct ProbeResult {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs the probe program as a separate process and collects its output.
// The arguments are the tests' own texts, free of single quotes.
ProbeResult runProbe(const std::vector<std::string>& arguments) {
    std::string command = std::string("'") + QL_SQLITE_PROBE + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    ProbeResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        result.lines.push_back(line);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProbeResult probe(const std::string& file, const std::string& collection, const std::string& key = "") {
    std::vector<std::string> arguments{file, collection};
    if (!key.empty()) arguments.push_back(key);
    return runProbe(arguments);
}

std::unique_ptr<SqliteDbManager> loadedStore(const std::string& path, CapturedLogger& log, bool encrypted) {
    auto store = std::make_unique<SqliteDbManager>(log.logger, storeOptions(encrypted, "key 1"));
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    EXPECT_TRUE(store->createConnection(path));
    EXPECT_TRUE(store->createCollection(metadata, "faces"));
    EXPECT_TRUE(store->loadCollection(records, metadata, "faces"));
    EXPECT_TRUE(store->writeCollectionMetadata({4, "lite", {}, encrypted}));
    return store;
}

// An enrolment that reported success is committed: another process sees it
// while this store still holds the file open, plain and encrypted alike.
TEST(SqliteProcesses, AnotherProcessReadsEnrolledRows) {
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        TempDir dir;
        CapturedLogger log;
        const std::string path = dir.file("shared.db");
        auto store = loadedStore(path, log, encrypted);
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) {
            std::string uuid;
            ASSERT_TRUE(store->enrollIdentity(faceprint(4, float(i)), "person" + std::to_string(i), uuid));
            expected.push_back(uuid + " person" + std::to_string(i) + " 4 " + std::to_string(float(i) / 1024.f));
        }
        const ProbeResult result = probe(path, "faces", encrypted ? "key 1" : "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.lines, expected);
        EXPECT_EQ(probe(path, "ghost").status, 1);
    }
}

// The row is committed before the other process reports success: its death
// right afterwards, with the database never closed, loses nothing.
TEST(SqliteProcesses, EnrolmentSurvivesTheDeathOfTheWritingProcess) {
    TempDir dir;
    CapturedLogger log;
    const std::string path = dir.file("crash.db");
    loadedStore(path, log, false);
    const ProbeResult written = runProbe({"--enroll", path, "faces", "ann"});
    ASSERT_EQ(written.status, 0);
    ASSERT_EQ(written.lines.size(), 1u);

    auto store = loadedStore(path, log, false);
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    ASSERT_TRUE(store->loadCollection(records, metadata, "faces"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].UUID, written.lines[0]);
    EXPECT_EQ(records[0].identity, "ann");
    EXPECT_EQ(records[0].feature_vector, (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f}));
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));  // nothing left half-written
}

// Another connection holds the write lock: the store waits out its busy
// timeout and answers false, then works again once the lock is gone.
TEST(SqliteProcesses, LockedDatabaseFailsAfterTheBusyTimeout) {
    TempDir dir;
    CapturedLogger log;
    const std::string path = dir.file("locked.db");
    auto store = loadedStore(path, log, false);
    RawDb other(path);

    struct Case {
        const char* begin;
        const char* operation;
    };
    for (const Case& c : {Case{"BEGIN IMMEDIATE", "enroll"}, Case{"BEGIN EXCLUSIVE", "names"}}) {
        SCOPED_TRACE(c.begin);
        other.exec(c.begin);  // IMMEDIATE stops writers, EXCLUSIVE readers too
        log.sink->clear();
        const auto start = std::chrono::steady_clock::now();
        bool answer = true;
        std::string uuid;
        std::vector<std::string> names;
        if (std::string(c.operation) == "enroll") {
            // Even a question that needs no database waits for the stalled
            // enrolment: the store runs one operation at a time, so the
            // loaded name is never read while another thread uses it.
            std::chrono::steady_clock::duration readerWaited{};
            bool readerAnswer = false;
            std::thread reader([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const auto readerStart = std::chrono::steady_clock::now();
                readerAnswer = store->isCollectionInitialized();
                readerWaited = std::chrono::steady_clock::now() - readerStart;
            });
            answer = store->enrollIdentity(faceprint(4, 1.f), "ann", uuid);
            reader.join();
            EXPECT_TRUE(readerAnswer);
            EXPECT_GE(readerWaited, std::chrono::milliseconds(SqliteDbManager::kBusyTimeoutMs / 2));
        } else {
            answer = store->getCollectionNames(names);
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(answer);
        EXPECT_GE(waited, std::chrono::milliseconds(SqliteDbManager::kBusyTimeoutMs - 100));
        EXPECT_TRUE(log.sink->lines().empty());  // a failed statement is not logged
        other.exec("ROLLBACK");
    }
    std::string uuid;
    EXPECT_TRUE(store->enrollIdentity(faceprint(4, 1.f), "ann", uuid));
    EXPECT_EQ(other.scalar("SELECT count(*) FROM faces"), "1");
}

// While another connection holds the database exclusively, one that has
// not read the schema yet cannot tell whether a collection exists: its
// questions about one fail after the busy timeout without a line, like any
// failed statement, and never claim that the collection does not exist.
TEST(SqliteProcesses, AnUnreadableSchemaIsNoMissingCollection) {
    TempDir dir;
    CapturedLogger log;
    const std::string path = dir.file("locked.db");
    loadedStore(path, log, false);  // makes the collection "faces"
    RawDb other(path);
    other.exec("BEGIN EXCLUSIVE");
    SqliteDbManager fresh(log.logger, storeOptions(false));
    ASSERT_TRUE(fresh.createConnection(path));
    log.sink->clear();
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    Quillane::CollectionMetadata described;
    std::unordered_multimap<std::string, std::string> identities;
    EXPECT_FALSE(fresh.loadCollection(records, metadata, "faces"));
    EXPECT_FALSE(fresh.getCollectionMetadata("faces", described));
    EXPECT_FALSE(fresh.getCollectionIdentities("faces", identities));
    EXPECT_FALSE(fresh.deleteCollection("faces"));
    EXPECT_TRUE(log.sink->lines().empty());
    other.exec("ROLLBACK");

    EXPECT_FALSE(fresh.loadCollection(records, metadata, "nobody"));
    EXPECT_EQ(log.sink->lines(), (std::vector<std::pair<spdlog::level::level_enum, std::string>>{
                                     {spdlog::level::warn, "Cannot load collection. Collection \"nobody\" does not exist!"}}));
    EXPECT_TRUE(fresh.loadCollection(records, metadata, "faces"));
}

}  // namespace
