// The SQLite store and the process-wide matcher over it: a wrong key at
// load, encryption the matcher cannot give, changes after a failed load,
// and collections as earlier releases left them.  Each test runs in a
// process of its own, so each builds the process-wide matcher afresh.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "matcher_factory.h"
#include "sqlite_db_manager.h"
#include "sqlite_test_support.h"

using Quillane::CollectionMetadata;
using Quillane::DbManager;
using Quillane::ErrorCode;
using Quillane::SqliteDbManager;
using namespace sqlite_test;
using Strings = std::vector<std::string>;

namespace {

const char kWrongKey[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

// A "lite" Faceprint of unit length, as the recognizer makes them.
Quillane::Faceprint unitFaceprint(unsigned seed, size_t size = 128) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    Quillane::Faceprint print = faceprint(size, 0.f);
    double norm = 0;
    for (float& value : print.feature_vector) {
        value = normal(random);
        norm += double(value) * value;
    }
    for (float& value : print.feature_vector) value = float(value / std::sqrt(norm));
    return print;
}

std::string collectionSql(const std::string& name) {
    return "CREATE TABLE " + name +
           "( id                INTEGER PRIMARY KEY         ,uuid              TEXT                NOT "
           "NULL,identity          TEXT                NOT NULL,sdk_version       TEXT                NOT "
           "NULL,template          BLOB                NOT NULL)";
}

// The metadata layout of earlier releases, without the encryption column.
std::string oldMetadataSql(const std::string& table) {
    return "CREATE TABLE " + table +
           "( id                INTEGER PRIMARY KEY         ,template_size     INTEGER             NOT "
           "NULL,model_name        TEXT                NOT NULL,model_options     TEXT                NOT NULL)";
}

class SqliteSettings : public ::testing::Test {
protected:
    TempDir dir;
    CapturedLogger log;
    std::string path = dir.file("collections.db");

    std::unique_ptr<SqliteDbManager> open(bool encrypted = false, const std::string& key = "s3cret") {
        auto store = std::make_unique<SqliteDbManager>(log.logger, storeOptions(encrypted, key));
        EXPECT_TRUE(store->createConnection(path));
        return store;
    }
};

// Rows read through another key (or the right one with a trailing blank)
// are refused as a whole, and the store's memory gets none of them; the
// right key loads them, even beside one odd row of an earlier release.
TEST_F(SqliteSettings, AWrongKeyIsRefusedAtLoadAndTheRightKeyLoads) {
    {
        auto writer = open(true, "k1");
        DbManager::CollectionMetadataInternal metadata;
        std::vector<DbManager::Record> records;
        ASSERT_TRUE(writer->createCollection(metadata, "faces"));
        ASSERT_TRUE(writer->loadCollection(records, metadata, "faces"));
        ASSERT_TRUE(writer->writeCollectionMetadata({128, "lite", {}, true}));
        std::string uuid;
        for (unsigned i = 0; i < 3; ++i)
            ASSERT_TRUE(writer->enrollIdentity(unitFaceprint(i), "person number " + std::to_string(i), uuid));
        Quillane::Faceprint odd = unitFaceprint(9);
        odd.feature_vector[0] = std::nanf("");
        ASSERT_TRUE(writer->enrollIdentity(odd, "the odd one out", uuid));
    }
    for (const std::string key : {"k2", "k1 "}) {
        SCOPED_TRACE(key);
        auto reader = open(true, key);
        DbManager::CollectionMetadataInternal metadata;
        std::vector<DbManager::Record> records;
        EXPECT_EQ(runtimeErrorOf([&] { reader->loadCollection(records, metadata, "faces"); }), kWrongKey);
        std::unordered_multimap<std::string, std::string> identities;
        EXPECT_EQ(runtimeErrorOf([&] { reader->getCollectionIdentities("faces", identities); }), kWrongKey);
    }
    auto reader = open(true, "k1");
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    ASSERT_TRUE(reader->loadCollection(records, metadata, "faces"));
    ASSERT_EQ(records.size(), 3u);  // the odd one stays out of memory
    std::unordered_multimap<std::string, std::string> identities;
    ASSERT_TRUE(reader->getCollectionIdentities("faces", identities));
    EXPECT_EQ(identities.count("person number 2"), 1u);
    EXPECT_EQ(identities.count("the odd one out"), 1u);  // its row is kept
    EXPECT_EQ(records[1].identity, "person number 1");
    EXPECT_EQ(records[1].feature_vector, unitFaceprint(1).feature_vector);
    const Strings warnings = log.sink->at(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("of collection \"faces\" is left out of memory: its template looks like random bits"),
              std::string::npos)
        << warnings[0];
}

// A later SDK that asks for encryption the matcher does not give is refused
// what would store (enrolment, creation) before anything is written; its
// searches, listings and removals are served, with one WARN line.
TEST_F(SqliteSettings, EncryptionTheMatcherDoesNotGiveRefusesStoringAndServesTheRest) {
    Quillane::Matcher* plain = Quillane::MatcherFactory::getMatcher(storeOptions(false), log.logger);
    ASSERT_EQ(plain->createDatabaseConnection(path), ErrorCode::NO_ERROR);
    ASSERT_EQ(plain->createCollection("faces"), ErrorCode::NO_ERROR);
    ASSERT_EQ(plain->loadCollection("faces"), ErrorCode::NO_ERROR);
    std::string ann;
    ASSERT_EQ(plain->enrollIdentity(unitFaceprint(1), "ann", ann), ErrorCode::NO_ERROR);
    for (int i = 0; i < 2; ++i) {
        const std::string refused = runtimeErrorOf(
            [&] { Quillane::MatcherFactory::getMatcherToStore(storeOptions(true), log.logger); });
        EXPECT_EQ(refused.rfind("Error, the process's matcher was built by another SDK with other settings: it "
                                "does not encrypt the database",
                                0),
                  0u)
            << refused;
    }
    Quillane::Matcher* second = Quillane::MatcherFactory::getMatcher(storeOptions(true), log.logger);
    ASSERT_EQ(second, plain);
    Quillane::Candidate best;
    bool found = false;
    ASSERT_EQ(second->identifyTopCandidate(unitFaceprint(1), best, found, 0.4f), ErrorCode::NO_ERROR);
    EXPECT_TRUE(found);
    EXPECT_EQ(best.UUID, ann);
    Strings names;
    ASSERT_EQ(second->getCollectionNames(names), ErrorCode::NO_ERROR);
    EXPECT_EQ(names, Strings{"faces"});
    EXPECT_EQ(log.sink->at(spdlog::level::warn),
              Strings{"The process's matcher was built by another SDK with other settings (encrypt_database); this "
                      "SDK's are not used for collections"});
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM faces"), "1");
    EXPECT_EQ(second->removeByUUID(ann), ErrorCode::NO_ERROR);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM faces"), "0");
}

// After a load that throws (here an encrypted collection opened without
// encryption), removals are refused and every row stays.
TEST_F(SqliteSettings, RemovalAfterAFailedLoadTouchesNoRow) {
    std::string first;
    {
        auto writer = open(true);
        DbManager::CollectionMetadataInternal metadata;
        std::vector<DbManager::Record> records;
        ASSERT_TRUE(writer->createCollection(metadata, "faces"));
        ASSERT_TRUE(writer->loadCollection(records, metadata, "faces"));
        ASSERT_TRUE(writer->writeCollectionMetadata({128, "lite", {}, true}));
        ASSERT_TRUE(writer->enrollIdentity(unitFaceprint(1), "ann", first));
    }
    Quillane::Matcher* matcher = Quillane::MatcherFactory::getMatcher(storeOptions(false), log.logger);
    ASSERT_EQ(matcher->createDatabaseConnection(path), ErrorCode::NO_ERROR);
    EXPECT_EQ(runtimeErrorOf([&] { matcher->loadCollection("faces"); }),
              "Error, trying to load encrypted database. Must enable encryption in SDK.");
    const std::string kRemove = "Error: createLoadCollection must be called before removing faceprint from collection";
    unsigned removed = 0;
    EXPECT_EQ(runtimeErrorOf([&] { matcher->removeByUUID(first); }), kRemove);
    EXPECT_EQ(runtimeErrorOf([&] { matcher->removeByIdentity("ann", removed); }), kRemove);
    RawDb raw(path);
    EXPECT_EQ(raw.column("SELECT uuid FROM faces"), Strings{first});
}

// Made with plain SQL as earlier releases could leave them: collections
// "visits_metadata" and "staff_Metadata", and a metadata table of the old
// layout whose collection is gone.
TEST_F(SqliteSettings, CollectionsOfEarlierReleasesLoadListAndDelete) {
    {
        RawDb raw(path);
        raw.exec(collectionSql("visits_metadata"));
        raw.exec(oldMetadataSql("visits_metadata_metadata"));
        raw.exec("INSERT INTO visits_metadata_metadata (template_size, model_name, model_options) "
                 "VALUES (128, 'lite', 'none')");
        raw.insertRow("visits_metadata", "u-visit", "ann", unitFaceprint(1).feature_vector);
        raw.exec(collectionSql("staff_Metadata"));
        raw.exec(oldMetadataSql("staff_Metadata_metadata"));
        raw.exec("INSERT INTO staff_Metadata_metadata (template_size, model_name, model_options) "
                 "VALUES (128, 'lite', 'none')");
        raw.insertRow("staff_Metadata", "u-staff", "bob", unitFaceprint(2).feature_vector);
        raw.exec(oldMetadataSql("ghost_metadata"));
        raw.exec("INSERT INTO ghost_metadata (template_size, model_name, model_options) VALUES (512, 'vav4', 'none')");
    }
    Quillane::Matcher* matcher = Quillane::MatcherFactory::getMatcher(storeOptions(false), log.logger);
    ASSERT_EQ(matcher->createDatabaseConnection(path), ErrorCode::NO_ERROR);

    // Listed as the names say ("_metadata" exactly is never listed), and
    // each loads and answers searches under the name the listing gives.
    Strings names;
    ASSERT_EQ(matcher->getCollectionNames(names), ErrorCode::NO_ERROR);
    EXPECT_EQ(names, Strings{"staff_Metadata"});
    const struct {
        const char* name;
        unsigned seed;
        const char* uuid;
    } stored[] = {{"visits_metadata", 1, "u-visit"}, {"staff_Metadata", 2, "u-staff"}};
    for (const auto& collection : stored) {
        SCOPED_TRACE(collection.name);
        // As createLoadCollection does: the existing collection is answered.
        ASSERT_EQ(matcher->createCollection(collection.name), ErrorCode::NO_ERROR);
        ASSERT_EQ(matcher->loadCollection(collection.name), ErrorCode::NO_ERROR);
        Quillane::Candidate best;
        bool found = false;
        ASSERT_EQ(matcher->identifyTopCandidate(unitFaceprint(collection.seed), best, found, 0.9f),
                  ErrorCode::NO_ERROR);
        EXPECT_TRUE(found);
        EXPECT_EQ(best.UUID, collection.uuid);
        CollectionMetadata described;
        ASSERT_EQ(matcher->getCollectionMetadata(collection.name, described), ErrorCode::NO_ERROR);
        EXPECT_EQ(described.num_faceprints, 1u);
    }

    // New collections of such names are refused; a metadata table is not a
    // collection, whatever it is asked for.
    for (const std::string name : {"new_metadata", "New_METADATA", "sqlite_new"})
        EXPECT_EQ(matcher->createCollection(name), ErrorCode::COLLECTION_CREATION_ERROR) << name;
    EXPECT_EQ(matcher->loadCollection("visits_metadata_metadata"), ErrorCode::NO_COLLECTION_FOUND);
    EXPECT_EQ(matcher->deleteCollection("ghost_metadata"), ErrorCode::COLLECTION_DELETION_ERROR);

    // The leftover metadata table is taken over: its stale row is gone and
    // it gets today's layout, so the first enrolment's metadata is kept.
    ASSERT_EQ(matcher->createCollection("ghost"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("ghost"), ErrorCode::NO_ERROR);
    std::string uuid;
    ASSERT_EQ(matcher->enrollIdentity(unitFaceprint(3), "cy", uuid), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("ghost"), ErrorCode::NO_ERROR);
    CollectionMetadata described;
    ASSERT_EQ(matcher->getCollectionMetadata("ghost", described), ErrorCode::NO_ERROR);
    EXPECT_EQ(described.model_name, "lite");
    EXPECT_EQ(described.feature_vector_size_bytes, 128);

    // A stray table "visits" beside the collection "visits_metadata" (a
    // create that half failed): each deletes, and drops only its own tables.
    RawDb raw(path);
    raw.exec(collectionSql("visits"));
    EXPECT_EQ(matcher->deleteCollection("visits"), ErrorCode::NO_ERROR);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM visits_metadata"), "1");
    raw.exec(collectionSql("visits"));
    EXPECT_EQ(matcher->deleteCollection("visits_metadata"), ErrorCode::NO_ERROR);
    EXPECT_EQ(matcher->deleteCollection("visits"), ErrorCode::NO_ERROR);
    EXPECT_EQ(matcher->deleteCollection("staff_Metadata"), ErrorCode::NO_ERROR);
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (Strings{"ghost", "ghost_metadata"}));
}

// Identities are bytes: any bytes enrol, plain and encrypted, and come
// back unchanged from memory, a load and a listing.
TEST_F(SqliteSettings, BinaryIdentitiesAreEnrolledAndReadBack) {
    Quillane::Matcher* matcher = Quillane::MatcherFactory::getMatcher(storeOptions(true), log.logger);
    ASSERT_EQ(matcher->createDatabaseConnection(path), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->createCollection("faces"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("faces"), ErrorCode::NO_ERROR);
    const Strings identities{"caf\xe9", "\xff", "ok\xc3", std::string("a\0b", 3)};
    std::vector<std::string> uuids(identities.size());
    for (size_t i = 0; i < identities.size(); ++i)
        ASSERT_EQ(matcher->enrollIdentity(unitFaceprint(unsigned(i)), identities[i], uuids[i]), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("faces"), ErrorCode::NO_ERROR);
    for (size_t i = 0; i < identities.size(); ++i) {
        Quillane::Candidate best;
        bool found = false;
        ASSERT_EQ(matcher->identifyTopCandidate(unitFaceprint(unsigned(i)), best, found, 0.9f), ErrorCode::NO_ERROR);
        EXPECT_EQ(best.identity, identities[i]);
    }
    auto store = open(true);
    std::unordered_multimap<std::string, std::string> listed;
    ASSERT_TRUE(store->getCollectionIdentities("faces", listed));
    for (size_t i = 0; i < identities.size(); ++i) {
        ASSERT_EQ(listed.count(identities[i]), 1u);
        EXPECT_EQ(listed.find(identities[i])->second, uuids[i]);
    }
}

// A fork while another thread is inside a store call (here waiting out the
// busy timeout on a file that another connection holds): the fork waits
// for the call, and the child's store is usable at once.
TEST_F(SqliteSettings, ForkDuringAStoreCallLeavesTheChildAUsableStore) {
    auto store = open();
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    ASSERT_TRUE(store->createCollection(metadata, "faces"));
    ASSERT_TRUE(store->loadCollection(records, metadata, "faces"));
    RawDb holder(path);
    holder.exec("BEGIN EXCLUSIVE");
    std::atomic<bool> started{false};
    std::thread writer([&] {
        started = true;
        std::string uuid;
        store->enrollIdentity(unitFaceprint(1), "ann", uuid);  // waits for the holder, then fails
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // inside the busy wait by now
    const pid_t child = fork();
    if (child == 0) _exit(store->isCollectionInitialized() ? 0 : 1);
    ASSERT_GT(child, 0);
    // The child's exit code, or -1 when it still runs after ten seconds.
    int code = -1;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (code == -1 && std::chrono::steady_clock::now() < end) {
        if (waitpid(child, &status, WNOHANG) == child)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (code == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    writer.join();
    holder.exec("ROLLBACK");
    EXPECT_EQ(code, 0);
}

}  // namespace
