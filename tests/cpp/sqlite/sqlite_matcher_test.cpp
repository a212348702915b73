// The SQLite store behind the process-wide matcher: the store is what dbms
// SQLITE builds, and its refusals come out as each operation's error code.
#include <gtest/gtest.h>

#include "matcher_factory.h"
#include "sqlite_db_manager.h"
#include "sqlite_test_support.h"
#include "store_factory.h"

using Quillane::ErrorCode;
using namespace sqlite_test;

namespace {

// createStore with storeOptions(false) must return a SqliteDbManager; the dynamic_cast gives null
// for any other store type, which fails the check.
TEST(SqliteMatcher, DbmsSqliteBuildsThisStore) {
    CapturedLogger log;
    auto store = Quillane::createStore(storeOptions(false), log.logger);
    EXPECT_NE(dynamic_cast<Quillane::SqliteDbManager*>(store.get()), nullptr);
}

TEST(SqliteMatcher, RoundTripAndRefusedNamesThroughTheMatcher) {
    TempDir dir;
    CapturedLogger log;
    Quillane::Matcher* matcher = Quillane::MatcherFactory::getMatcher(storeOptions(false), log.logger);
    ASSERT_EQ(matcher->createDatabaseConnection(dir.file("m.db")), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->createCollection("faces"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("faces"), ErrorCode::NO_ERROR);
    std::string uuid;
    // Enrols a 128-element template at value 0.5 under "ann"; uuid receives the new record's UUID,
    // used below to check that the search finds this very record.
    ASSERT_EQ(matcher->enrollIdentity(faceprint(128, 0.5f), "ann", uuid), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("faces"), ErrorCode::NO_ERROR);  // back from the file
    Quillane::Candidate best;
    bool found = false;
    // With threshold 0 any candidate counts, and the probe equals the enrolled template, so the
    // top candidate must be ann's record reloaded from the file.
    ASSERT_EQ(matcher->identifyTopCandidate(faceprint(128, 0.5f), best, found, 0.f), ErrorCode::NO_ERROR);
    EXPECT_TRUE(found);
    EXPECT_EQ(best.UUID, uuid);
    Quillane::CollectionMetadata metadata;
    ASSERT_EQ(matcher->getCollectionMetadata("faces", metadata), ErrorCode::NO_ERROR);
    EXPECT_EQ(metadata.num_faceprints, 1u);
    // Both numbers come from the one enrolment: one faceprint, and a size equal to the 128 passed
    // to faceprint.
    EXPECT_EQ(metadata.feature_vector_size_bytes, 128);

    // A name carrying an SQL statement: each operation answers with its own error code, and the
    // listing below shows that no table was added or dropped.
    const std::string hostile = "a; DROP TABLE faces";
    std::unordered_multimap<std::string, std::string> identities;
    EXPECT_EQ(matcher->createCollection(hostile), ErrorCode::COLLECTION_CREATION_ERROR);
    EXPECT_EQ(matcher->deleteCollection(hostile), ErrorCode::COLLECTION_DELETION_ERROR);
    EXPECT_EQ(matcher->getCollectionMetadata(hostile, metadata), ErrorCode::NO_COLLECTION_FOUND);
    EXPECT_EQ(matcher->getCollectionIdentities(hostile, identities), ErrorCode::NO_COLLECTION_FOUND);
    EXPECT_EQ(matcher->loadCollection(hostile), ErrorCode::NO_COLLECTION_FOUND);
    std::vector<std::string> names;
    ASSERT_EQ(matcher->getCollectionNames(names), ErrorCode::NO_ERROR);
    EXPECT_EQ(names, std::vector<std::string>{"faces"});
}

// Through the process-wide matcher: names are compared the way SQLite
// compares them, a name that is not a collection gets the operation's
// error code and harms nothing, and creating another collection keeps the
// loaded collection's kind.
TEST(SqliteMatcher, NamesAndKindOfTheLoadedCollection) {
    TempDir dir;
    CapturedLogger log;
    Quillane::Matcher* matcher = Quillane::MatcherFactory::getMatcher(storeOptions(false), log.logger);
    ASSERT_EQ(matcher->createDatabaseConnection(dir.file("names.db")), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->createCollection("faces"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("faces"), ErrorCode::NO_ERROR);
    Quillane::Faceprint full = faceprint(512, 0.5f);
    full.model_name = "full";
    std::string uuid;
    ASSERT_EQ(matcher->enrollIdentity(full, "ann", uuid), ErrorCode::NO_ERROR);

    // Names that clash with faces' metadata table, SQLite's schema table or SQL keywords: each is
    // refused.
    for (const std::string name : {"faces_metadata", "sqlite_master", "select", "order"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(matcher->createCollection(name), ErrorCode::COLLECTION_CREATION_ERROR);
        EXPECT_EQ(matcher->deleteCollection(name), ErrorCode::COLLECTION_DELETION_ERROR);
        EXPECT_EQ(matcher->loadCollection(name), ErrorCode::NO_COLLECTION_FOUND);
        // Reloading "faces" after each failed load shows that a refused name leaves the real
        // collection loadable.
        ASSERT_EQ(matcher->loadCollection("faces"), ErrorCode::NO_ERROR);
    }
    std::vector<std::string> names;
    ASSERT_EQ(matcher->getCollectionNames(names), ErrorCode::NO_ERROR);
    EXPECT_EQ(names, std::vector<std::string>{"faces"});

    // Another collection does not reset the loaded one's kind.
    ASSERT_EQ(matcher->createCollection("other"), ErrorCode::NO_ERROR);
    // Same size as full, but another model name: enrolment throws because the loaded collection
    // keeps the kind set by the first enrolment, even after createCollection("other").
    Quillane::Faceprint zed5 = faceprint(512, 0.5f);
    zed5.model_name = "zed5";
    EXPECT_THROW(matcher->enrollIdentity(zed5, "bob", uuid), std::runtime_error);
    ASSERT_EQ(matcher->loadCollection("faces"), ErrorCode::NO_ERROR);
    Quillane::Candidate best;
    bool found = false;
    // Reloading "faces" keeps the kind too, so a search with the other model throws as well.
    EXPECT_THROW(matcher->identifyTopCandidate(zed5, best, found, 0.5f), std::runtime_error);

    // "FACES" is faces to SQLite: memory follows the table.
    std::unordered_multimap<std::string, std::string> identities;
    // SQLite compares table names without regard to case, so "FACES" reaches the faces table and
    // its one identity.
    ASSERT_EQ(matcher->getCollectionIdentities("FACES", identities), ErrorCode::NO_ERROR);
    EXPECT_EQ(identities.size(), 1u);
    ASSERT_EQ(matcher->deleteCollection("FACES"), ErrorCode::NO_ERROR);
    // Deleting through "FACES" also clears the loaded collection in memory, so the enrolment below
    // throws instead of writing to a dropped table.
    EXPECT_EQ(matcher->getCollectionIdentities("faces", identities), ErrorCode::NO_COLLECTION_FOUND);
    EXPECT_THROW(matcher->enrollIdentity(full, "ann", uuid), std::runtime_error);
    names.clear();
    ASSERT_EQ(matcher->getCollectionNames(names), ErrorCode::NO_ERROR);
    // Only "other" is left; the refused names never became tables.
    EXPECT_EQ(names, std::vector<std::string>{"other"});
}

}  // namespace
