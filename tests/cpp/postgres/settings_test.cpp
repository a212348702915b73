// What the PostgreSQL store and the process-wide matcher over it refuse:
// storing under encryption the matcher cannot give, a wrong key at load,
// changes after a failed load, vectors that may not be compared, and what
// they still accept
// from earlier releases: collections named "..._metadata" and metadata
// tables left without their collection.  Each test runs in a process of
// its own, so each builds the process-wide matcher afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "matcher_factory.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"

namespace Quillane {
namespace {

using Strings = std::vector<std::string>;

const char kWrongKey[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

class PostgresSettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::dropDatabase(database);
        PgTest::ensureDatabase(database);
        PgTest::sink().clear();
    }

    std::unique_ptr<PostgresDbManager> connectedStore(bool encryption = false, const std::string& key = "k") {
        auto store = std::make_unique<PostgresDbManager>(PgTest::logger(), PgTest::options(encryption, key));
        EXPECT_TRUE(store->createConnection(PgTest::connectionString(database)));
        return store;
    }

    // An encrypted collection "faces" with `count` sound rows written under
    // key "k1"; their UUIDs.
    Strings encryptedFaces(int count) {
        auto writer = connectedStore(true, "k1");
        DbManager::CollectionMetadataInternal metadata;
        std::vector<DbManager::Record> none;
        EXPECT_TRUE(writer->createCollection(metadata, "faces"));
        EXPECT_TRUE(writer->loadCollection(none, metadata, "faces"));
        metadata = DbManager::CollectionMetadataInternal{128, "lite", ModelOptions{}, true};
        EXPECT_TRUE(writer->writeCollectionMetadata(metadata));
        Strings UUIDs;
        for (int i = 0; i < count; ++i) {
            std::string UUID;
            EXPECT_TRUE(writer->enrollIdentity(PgTest::faceprint(i), "person number " + std::to_string(i), UUID));
            UUIDs.push_back(UUID);
        }
        return UUIDs;
    }

    std::string database = "ql_settings";
};

// A later SDK that asks for encryption the matcher does not give is refused
// what would store; its searches, listings and removals are served.
TEST_F(PostgresSettings, EncryptionTheMatcherDoesNotGiveRefusesStoringAndServesTheRest) {
    Matcher* plain = MatcherFactory::getMatcher(PgTest::options(false), PgTest::logger());
    ASSERT_EQ(plain->createDatabaseConnection(PgTest::connectionString(database)), ErrorCode::NO_ERROR);
    ASSERT_EQ(plain->createCollection("faces"), ErrorCode::NO_ERROR);
    ASSERT_EQ(plain->loadCollection("faces"), ErrorCode::NO_ERROR);
    std::string ann;
    ASSERT_EQ(plain->enrollIdentity(PgTest::faceprint(1), "ann", ann), ErrorCode::NO_ERROR);

    const std::string refused = PgTest::runtimeErrorOf(
        [] { MatcherFactory::getMatcherToStore(PgTest::options(true, "secret"), PgTest::logger()); });
    EXPECT_EQ(refused.rfind("Error, the process's matcher was built by another SDK with other settings: it does not "
                            "encrypt the database",
                            0),
              0u)
        << refused;
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::err, "built by another SDK").size(), 1u);
    Matcher* second = MatcherFactory::getMatcher(PgTest::options(true, "secret"), PgTest::logger());
    ASSERT_EQ(second, plain);
    Candidate best;
    bool found = false;
    ASSERT_EQ(second->identifyTopCandidate(PgTest::faceprint(1), best, found, 0.4f), ErrorCode::NO_ERROR);
    EXPECT_TRUE(found);
    EXPECT_EQ(best.UUID, ann);
    Strings names;
    ASSERT_EQ(second->getCollectionNames(names), ErrorCode::NO_ERROR);
    EXPECT_EQ(names, Strings{"faces"});
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM faces"), Strings{"1"});
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "other settings (encrypt_database)").size(), 1u);

    // Options that differ otherwise keep this matcher, with one WARN line.
    ConfigurationOptions other = PgTest::options(false);
    other.fr_model = FacialRecognitionModel::ZED5;
    EXPECT_EQ(MatcherFactory::getMatcher(other, PgTest::logger()), plain);
    EXPECT_EQ(MatcherFactory::getMatcher(other, PgTest::logger()), plain);
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "other settings (fr_model)").size(), 1u);
}

TEST_F(PostgresSettings, AnotherKeyThanTheMatchersIsRefusedForStoring) {
    Matcher* matcher = MatcherFactory::getMatcher(PgTest::options(true, "k1"), PgTest::logger());
    for (const std::string key : {"k2", "k1 "}) {
        SCOPED_TRACE(key);
        const std::string refused = PgTest::runtimeErrorOf(
            [&] { MatcherFactory::getMatcherToStore(PgTest::options(true, key), PgTest::logger()); });
        EXPECT_NE(refused.find("it encrypts with another key"), std::string::npos) << refused;
        EXPECT_EQ(MatcherFactory::getMatcher(PgTest::options(true, key), PgTest::logger()), matcher);
    }
    EXPECT_EQ(MatcherFactory::getMatcherToStore(PgTest::options(true, "k1"), PgTest::logger()), matcher);
}

// Rows read through another key (or the right one with a trailing blank)
// are refused as a whole; the right key loads them, even beside one odd
// row such as an earlier release could write.
TEST_F(PostgresSettings, AWrongKeyIsRefusedAtLoadAndTheRightKeyLoads) {
    const Strings UUIDs = encryptedFaces(3);
    {
        auto writer = connectedStore(true, "k1");
        std::vector<DbManager::Record> loaded;
        DbManager::CollectionMetadataInternal metadata;
        ASSERT_TRUE(writer->loadCollection(loaded, metadata, "faces"));
        Faceprint odd = PgTest::faceprint(9);
        odd.feature_vector[0] = std::nanf("");
        std::string UUID;
        ASSERT_TRUE(writer->enrollIdentity(odd, "the odd one out", UUID));
    }
    for (const std::string key : {"k2", "k1 "}) {
        SCOPED_TRACE(key);
        auto reader = connectedStore(true, key);
        std::vector<DbManager::Record> records;
        DbManager::CollectionMetadataInternal metadata;
        EXPECT_EQ(PgTest::runtimeErrorOf([&] { reader->loadCollection(records, metadata, "faces"); }), kWrongKey);
        std::unordered_multimap<std::string, std::string> identities;
        EXPECT_EQ(PgTest::runtimeErrorOf([&] { reader->getCollectionIdentities("faces", identities); }), kWrongKey);
    }
    auto reader = connectedStore(true, "k1");
    std::vector<DbManager::Record> records;
    DbManager::CollectionMetadataInternal metadata;
    ASSERT_TRUE(reader->loadCollection(records, metadata, "faces"));
    ASSERT_EQ(records.size(), 3u);  // the odd one stays out of memory
    std::unordered_multimap<std::string, std::string> identities;
    ASSERT_TRUE(reader->getCollectionIdentities("faces", identities));
    EXPECT_EQ(identities.count("person number 2"), 1u);
    EXPECT_EQ(identities.count("the odd one out"), 1u);  // its row is kept
    EXPECT_EQ(records[0].identity, "person number 0");
    EXPECT_EQ(records[0].feature_vector, PgTest::faceprint(0).feature_vector);
    EXPECT_EQ(
        PgTest::sink().matching(spdlog::level::warn, "is left out of memory: its template looks like random").size(),
        1u);
}

// After a refused load nothing is loaded: removals are refused and leave
// the rows; identities that are not UTF-8 and non-finite vectors are
// refused at enrolment and write nothing; a vector longer than unit is
// stored as it was given.
TEST_F(PostgresSettings, ChangesAfterAFailedLoadAndBadInputsTouchNoRow) {
    const Strings UUIDs = encryptedFaces(2);
    Matcher* matcher = MatcherFactory::getMatcher(PgTest::options(false), PgTest::logger());
    ASSERT_EQ(matcher->createDatabaseConnection(PgTest::connectionString(database)), ErrorCode::NO_ERROR);
    EXPECT_EQ(PgTest::runtimeErrorOf([&] { matcher->loadCollection("faces"); }),
              "Error, trying to load encrypted database. Must enable encryption in SDK.");
    const std::string kRemove =
        "Error: createLoadCollection must be called before removing faceprint from collection";
    unsigned removed = 0;
    EXPECT_EQ(PgTest::runtimeErrorOf([&] { matcher->removeByUUID(UUIDs[0]); }), kRemove);
    EXPECT_EQ(PgTest::runtimeErrorOf([&] { matcher->removeByIdentity("person number 1", removed); }), kRemove);
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM faces"), Strings{"2"});

    ASSERT_EQ(matcher->createCollection("plain"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("plain"), ErrorCode::NO_ERROR);
    std::string UUID;
    Faceprint infinite = PgTest::faceprint(2);
    infinite.feature_vector[3] = INFINITY;
    EXPECT_EQ(PgTest::runtimeErrorOf([&] { matcher->enrollIdentity(infinite, "ann", UUID); }),
              "[Error] Faceprint feature vector holds NaN or infinity; it cannot be compared, enrolled or searched");
    Faceprint huge = PgTest::faceprint(2);
    for (float& value : huge.feature_vector) value *= 30.f;
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM plain"), Strings{"0"});
    ASSERT_EQ(matcher->enrollIdentity(huge, "mallory", UUID), ErrorCode::NO_ERROR);
    EXPECT_EQ(PgTest::query(database, "SELECT octet_length(template) FROM plain"),
              Strings{std::to_string(4 * huge.feature_vector.size())});
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM plain"), Strings{"1"});
    // Identities are bytes to the matcher.  The notification that announces
    // an enrolment carries the identity as text, which a UTF-8 database
    // refuses for other bytes: the store then reports the enrolment failed
    // and writes nothing.  (Rows with binary identities that earlier builds
    // wrote load and list; see the table of stored collections.)
    EXPECT_EQ(matcher->enrollIdentity(PgTest::faceprint(1), "caf\xe9", UUID), ErrorCode::ENROLLMENT_ERROR);
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM plain"), Strings{"1"});
    ASSERT_EQ(matcher->enrollIdentity(PgTest::faceprint(1), "caf\xc3\xa9", UUID), ErrorCode::NO_ERROR);
}

// Tables as earlier releases left them, made with plain SQL: a collection
// named "visits_metadata" and a metadata table of the old layout without
// its collection.
TEST_F(PostgresSettings, CollectionsOfEarlierReleasesLoadListAndDelete) {
    const char kCollection[] =
        "(id BIGSERIAL PRIMARY KEY NOT NULL, uuid TEXT NOT NULL, identity bytea NOT NULL, sdk_version TEXT, "
        "template bytea NOT NULL)";
    PgTest::query(database, std::string("CREATE TABLE visits_metadata ") + kCollection);
    PgTest::query(database,
                  "CREATE TABLE visits_metadata_metadata (id BIGSERIAL PRIMARY KEY NOT NULL, template_size INT NOT "
                  "NULL, model_name TEXT NOT NULL, model_options TEXT NOT NULL, encryption BOOLEAN NOT NULL)");
    PgTest::query(database,
                  "CREATE TABLE ghost_metadata (id BIGSERIAL PRIMARY KEY NOT NULL, template_size INT NOT NULL, "
                  "model_name TEXT NOT NULL, model_options TEXT NOT NULL)");
    PgTest::query(database, "INSERT INTO ghost_metadata (template_size, model_name, model_options) "
                            "VALUES (512, 'vav4', 'none')");

    auto store = connectedStore();
    DbManager::CollectionMetadataInternal metadata;
    std::vector<DbManager::Record> records;
    // As createLoadCollection does: the existing collection is answered.
    ASSERT_TRUE(store->createCollection(metadata, "visits_metadata"));
    ASSERT_TRUE(store->loadCollection(records, metadata, "visits_metadata"));
    metadata = DbManager::CollectionMetadataInternal{128, "lite", ModelOptions{}, false};
    ASSERT_TRUE(store->writeCollectionMetadata(metadata));
    std::string UUID;
    ASSERT_TRUE(store->enrollIdentity(PgTest::faceprint(3), "ann", UUID));
    ASSERT_TRUE(store->loadCollection(records, metadata, "visits_metadata"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].UUID, UUID);
    CollectionMetadata described;
    ASSERT_TRUE(store->getCollectionMetadata("visits_metadata", described));
    EXPECT_EQ(described.num_faceprints, 1u);
    std::unordered_multimap<std::string, std::string> identities;
    ASSERT_TRUE(store->getCollectionIdentities("visits_metadata", identities));
    EXPECT_EQ(identities.size(), 1u);
    Strings names;
    ASSERT_TRUE(store->getCollectionNames(names));
    EXPECT_TRUE(names.empty());  // names ending in "_metadata" are never listed

    // New collections of such names are refused; a metadata table is not a
    // collection, whatever it is asked for.
    EXPECT_FALSE(store->createCollection(metadata, "new_metadata"));
    EXPECT_FALSE(store->loadCollection(records, metadata, "visits_metadata_metadata"));
    EXPECT_FALSE(store->deleteCollection("ghost_metadata"));

    // The leftover metadata table is taken over by its collection.
    ASSERT_TRUE(store->createCollection(metadata, "ghost"));
    EXPECT_EQ(metadata.template_size, 0u);
    ASSERT_TRUE(store->loadCollection(records, metadata, "ghost"));
    EXPECT_EQ(metadata.template_size, 0u);  // the stale row is gone
    metadata = DbManager::CollectionMetadataInternal{128, "lite", ModelOptions{}, false};
    ASSERT_TRUE(store->writeCollectionMetadata(metadata));
    ASSERT_TRUE(store->getCollectionMetadata("ghost", described));
    ASSERT_TRUE(store->getCollectionNames(names));
    EXPECT_EQ(names, Strings{"ghost"});

    // A stray table "visits" beside the collection "visits_metadata" (a
    // create that half failed): each deletes, and drops only its own tables.
    PgTest::query(database, std::string("CREATE TABLE visits ") + kCollection);
    EXPECT_TRUE(store->deleteCollection("visits"));
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM visits_metadata"), Strings{"1"});
    PgTest::query(database, std::string("CREATE TABLE visits ") + kCollection);
    EXPECT_TRUE(store->deleteCollection("visits_metadata"));
    EXPECT_EQ(PgTest::query(database, "SELECT tablename FROM pg_tables WHERE tablename LIKE 'visits%'"),
              Strings{"visits"});
    EXPECT_TRUE(store->deleteCollection("visits"));
    EXPECT_EQ(PgTest::query(database, "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'visits%'"),
              Strings{"0"});
}

}  // namespace
}  // namespace Quillane
