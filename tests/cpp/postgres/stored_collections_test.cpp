// Encrypted collections as operators keep them, in both persistent stores:
// written by this build through the matcher, or with plain SQL the way
// earlier builds wrote them (same layouts, same encrypted forms).  Each
// loads, lists and searches with the right key; real Faceprints of every
// model, compressed or not, are refused with a key one letter off.  Every
// test runs in a process of its own, so each builds the process-wide
// matcher afresh.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "matcher_factory.h"
#include "pg_sync_members.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"
#include "ql_sdk.h"
#include "sqlite_db_manager.h"
#include "stored_backend.h"
#include "util/cryptography/sha256.h"
#include "util/cryptography/template_crypto.h"

namespace Quillane {
namespace {

using namespace StoredTest;

// The cases are built by position, so each initialiser must follow StoredCase's field order. A
// case's index is its place in this list and appears in test names, so inserting a case renames
// every later test. Each call rebuilds the whole list, JSON Faceprints included.
std::vector<StoredCase> storedCases() {
    // Kept in locals so the compressed case can use the same vectors both as stored rows and as
    // its probe.
    const Faceprint annJson = packedFromJson(256, 0), bobJson = packedFromJson(256, 3);
    return {
        {"zed5 all-zero vectors", "zed5", false, true, 512, nullptr, 0, {}, "",
         {{"ann", std::vector<float>(512, 0.f)}, {"bob", std::vector<float>(512, 0.f)}},
         true, true, {"ann", "bob"}, std::vector<float>(512, 0.f), "zed5", -0.5f, "ann"},
        {"zed5 vectors of length 1e-4", "zed5", false, true, 4, nullptr, 0, {}, "",
         {{"ann", axis(4, 0, 1e-4f)}, {"bob", axis(4, 1, 1e-4f)}},
         true, true, {"ann", "bob"}, axis(4, 1), "zed5", 0.f, "bob"},
        {"a record of [2000,0,0,0] beside a unit one", "zed5", false, true, 4, nullptr, 0, {}, "",
         {{"mallory", axis(4, 0, 2000.f)}, {"ann", axis(4, 1)}}, true, true, {"mallory", "ann"},
         {0.6f, 0.8f, 0.f, 0.f}, "zed5", 0.5f, "ann"},
        {"compressed Faceprints built from JSON", "zed5", true, true, 256, nullptr, 0, {}, "",
         {{"ann", annJson.feature_vector}, {"bob", bobJson.feature_vector}}, true, true, {"ann", "bob"},
         bobJson.feature_vector, "zed5", 0.05f, "bob"},
        {"a custom model with binary identities", "custom", false, true, 128, nullptr, 0, {}, "",
         {{"\xff\xfe", unit(1, 128)}, {"\x80" "abc", unit(2, 128)}}, true, false, {"\xff\xfe", "\x80" "abc"},
         unit(2, 128), "custom", 0.9f, "\x80" "abc"},
        {"a custom model with empty and one-letter identities", "custom", false, true, 128, nullptr, 0, {}, "",
         {{"", unit(3, 128)}, {"a", unit(4, 128)}, {"b", unit(5, 128)}}, true, true, {"", "a", "b"}, unit(4, 128),
         "custom", 0.9f, "a"},
        {"no metadata row and binary identities", "zed5", false, false, 0, nullptr, 0, {}, "",
         {{"\xc3", unit(6, 512)}, {"\xe9t\xe9", unit(7, 512)}}, false, false, {"\xc3", "\xe9t\xe9"}, unit(7, 512),
         "zed5", 0.9f, "\xe9t\xe9"},
        {"a 128-value lite Faceprint in a collection of 512", "vav4", false, true, 512,
         "lite", 128, unit(10, 128), "lite",
         {{"ann", unit(8, 512)}, {"bob", unit(9, 512)}, {"lite", unit(10, 128)}}, false, false,
         {"ann", "bob", "lite"}, unit(9, 512), "vav4", 0.9f, "bob"},
        {"zed5 with binary identities", "zed5", false, true, 512, nullptr, 0, {}, "",
         {{"\xff", unit(11, 512)}, {"ok", unit(12, 512)}},
         true, false, {"\xff", "ok"}, unit(11, 512), "zed5", 0.9f, "\xff"},
    };
}

// Takes its argument by value and returns it sorted, so listings from unordered containers compare
// regardless of order. Duplicates are kept.
Strings sorted(Strings values) {
    std::sort(values.begin(), values.end());
    return values;
}

// Collects only the keys, which are identities, so UUIDs play no part in the comparison. An
// identity stored twice appears twice.
Strings identitiesOf(const std::unordered_multimap<std::string, std::string>& listed) {
    Strings identities;
    for (const auto& entry : listed) identities.push_back(entry.first);
    return sorted(identities);
}

using StoredParam = std::tuple<Store, int, Writer>;

class StoredCollections : public ::testing::TestWithParam<StoredParam> {
protected:
    // Postgres runs need a configured server, while Sqlite runs never skip.
    void SetUp() override {
        if (std::get<0>(GetParam()) == Store::Postgres && !PgTest::serverConfigured())
            GTEST_SKIP() << "QL_PG_PORT names no test server";
        // Clearing the log sink here means the WARN count at the end of the test counts only lines
        // this test produced.
        PgTest::sink().clear();
    }
};

// Loads, lists (loaded and not) and searches with the right key.
TEST_P(StoredCollections, LoadListAndSearchWithTheRightKey) {
    const auto [store, index, writer] = GetParam();
    // The case is copied by the index stored in the parameter, the same index storedName puts in
    // the test name.
    const StoredCase c = storedCases()[std::size_t(index)];
    SCOPED_TRACE(c.name);
    Backend backend(store, "ql_stored");
    const std::string name = "people";
    // The matcher is shared by the whole process. Its options carry the right key and the case's
    // compression flag.
    Matcher* matcher = MatcherFactory::getMatcher(backend.options(kRightKey, c.compressed), PgTest::logger());
    ASSERT_EQ(matcher->createDatabaseConnection(backend.connection()), ErrorCode::NO_ERROR);
    // Every written row is expected in the table listing, including rows the load leaves out of
    // memory. Memory is checked against c.loaded instead.
    Strings stored;
    for (const Row& row : c.rows) stored.push_back(row.identity);
    if (writer == Writer::ThisBuild) {
        // The collection is loaded before enrolment because enrolments go into the loaded
        // collection.
        ASSERT_EQ(matcher->createCollection(name), ErrorCode::NO_ERROR);
        ASSERT_EQ(matcher->loadCollection(name), ErrorCode::NO_ERROR);
        for (const Row& row : c.rows) {
            Faceprint faceprint;
            faceprint.feature_vector = row.values;
            faceprint.model_name = c.model;
            faceprint.model_options.fr_vector_compression = c.compressed;
            faceprint.sdk_version = "0.30.12705";
            std::string UUID;
            ASSERT_EQ(matcher->enrollIdentity(faceprint, row.identity, UUID), ErrorCode::NO_ERROR);
        }
    } else {
        // Rows and metadata are written with plain SQL in the earlier layout and encrypted with
        // the same key.
        backend.writeEarlier(name, c, kRightKey);
    }

    // Listed before any load, by a store of its own.
    std::unordered_multimap<std::string, std::string> listed;
    // The listing uses a store of its own, before the matcher loads anything, so it reflects the
    // table and not memory.
    ASSERT_TRUE(backend.connectedStore(kRightKey)->getCollectionIdentities(name, listed));
    EXPECT_EQ(identitiesOf(listed), sorted(stored));

    ASSERT_EQ(matcher->loadCollection(name), ErrorCode::NO_ERROR);
    std::unordered_multimap<std::string, std::string> inMemory;
    ASSERT_EQ(matcher->getCollectionIdentities(name, inMemory), ErrorCode::NO_ERROR);
    EXPECT_EQ(identitiesOf(inMemory), sorted(c.loaded));

    // The later probe applies only on Sqlite. In the lite case on Sqlite, the probe is unit(10,
    // 128) of model "lite" and "lite" is expected. On Postgres, it is unit(9, 512) of model "vav4"
    // and "bob" is expected.
    const bool later = c.laterModel != nullptr && store == Store::Sqlite;
    Faceprint probe;
    probe.feature_vector = later ? c.laterProbe : c.probe;
    probe.model_name = later ? c.laterModel : c.probeModel;
    probe.model_options.fr_vector_compression = c.compressed;
    Candidate best;
    bool found = false;
    ASSERT_EQ(matcher->identifyTopCandidate(probe, best, found, c.threshold), ErrorCode::NO_ERROR);
    const std::string expected = later ? c.laterFound : c.found;
    // An empty expected identity means no match is expected. For that reason, an empty stored
    // identity can never be a case's expected match.
    EXPECT_EQ(found, !expected.empty());
    if (found) {
        EXPECT_EQ(best.identity, expected);
    }
    // Records left out are named, each once; nothing else is said.
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "is left out of memory").size(),
              c.rows.size() - c.loaded.size());
}

std::string storedName(const ::testing::TestParamInfo<StoredParam>& info) {
    // For example, Postgres with case 3 written by SQL becomes "Postgres_case3_EarlierBuildSql".
    return std::string(std::get<0>(info.param) == Store::Sqlite ? "Sqlite" : "Postgres") + "_case" +
           std::to_string(std::get<1>(info.param)) +
           (std::get<2>(info.param) == Writer::ThisBuild ? "_ThisBuild" : "_EarlierBuildSql");
}

// Every case as an earlier build's SQL wrote it, and, where this build can
// write such rows at all, as this build enrols it.
std::vector<StoredParam> storedParams() {
    const std::vector<StoredCase> cases = storedCases();
    std::vector<StoredParam> params;
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (int index = 0; index < int(cases.size()); ++index) {
            const StoredCase& c = cases[std::size_t(index)];
            // On Sqlite, a ThisBuild run needs only thisBuildWrites. On Postgres, it also needs
            // thisBuildWritesPostgres. A case with the flags true and false therefore runs both
            // ways on Sqlite but only as earlier SQL on Postgres.
            if (store == Store::Sqlite ? c.thisBuildWrites : c.thisBuildWrites && c.thisBuildWritesPostgres)
                params.emplace_back(store, index, Writer::ThisBuild);
            // Every case runs at least once in each store as earlier SQL.
            params.emplace_back(store, index, Writer::EarlierBuildSql);
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredCollections, ::testing::ValuesIn(storedParams()), storedName);

class RealFaceprints : public EachStore {};

// Every model, compressed or not: a key one letter off is refused at load
// and in the listing; the right key loads and lists every record.
TEST_P(RealFaceprints, AKeyOneLetterOffIsRefused) {
    Backend backend(GetParam(), "ql_real");
    // Four models, each written plain and compressed, give eight collections in one database.
    const struct {
        FacialRecognitionModel model;
        const char* name;
    } models[] = {{FacialRecognitionModel::LITE, "lite"},
                  {FacialRecognitionModel::LITE_V2, "lite_v2"},
                  {FacialRecognitionModel::FULL, "vav4"},
                  {FacialRecognitionModel::ZED5, "zed5"}};
    for (const auto& model : models) {
        for (bool compressed : {false, true}) {
            // For example, "zed5_packed". Each combination gets its own collection name, so none
            // sees another's rows.
            const std::string name = std::string(model.name) + (compressed ? "_packed" : "_plain");
            SCOPED_TRACE(name);
            const std::vector<Faceprint> faceprints = realFaceprints(model.model, compressed);
            // Without this check, an empty set of Faceprints would pass every later check
            // vacuously.
            ASSERT_FALSE(faceprints.empty());
            {
                auto writer = backend.connectedStore(kRightKey);
                DbManager::CollectionMetadataInternal metadata;
                std::vector<DbManager::Record> none;
                ASSERT_TRUE(writer->createCollection(metadata, name));
                // The empty collection is loaded before its metadata and enrolments are written,
                // the same create, load, write order the matcher follows.
                ASSERT_TRUE(writer->loadCollection(none, metadata, name));
                // The metadata is taken from the first Faceprint: its length, model name and
                // options.
                ASSERT_TRUE(writer->writeCollectionMetadata({faceprints[0].feature_vector.size(),
                                                             faceprints[0].model_name, faceprints[0].model_options,
                                                             true}));
                for (std::size_t i = 0; i < faceprints.size(); ++i) {
                    std::string UUID;
                    ASSERT_TRUE(writer->enrollIdentity(faceprints[i], "face " + std::to_string(i), UUID));
                }
            }
            auto wrong = backend.connectedStore(kWrongKey);
            std::vector<DbManager::Record> records;
            DbManager::CollectionMetadataInternal metadata;
            std::unordered_multimap<std::string, std::string> listed;
            // A wrong key must throw a runtime error carrying kWrongKeyError, both when loading
            // and when listing. A quietly empty result would not match.
            EXPECT_EQ(PgTest::runtimeErrorOf([&] { wrong->loadCollection(records, metadata, name); }),
                      kWrongKeyError);
            EXPECT_EQ(PgTest::runtimeErrorOf([&] { wrong->getCollectionIdentities(name, listed); }), kWrongKeyError);
            auto right = backend.connectedStore(kRightKey);
            // The outputs are cleared so the counts below reflect only the right-key calls.
            records.clear();
            listed.clear();
            ASSERT_TRUE(right->loadCollection(records, metadata, name));
            // Every enrolled record loads with the right key, so the count equals the number of
            // Faceprints written.
            EXPECT_EQ(records.size(), faceprints.size());
            ASSERT_TRUE(right->getCollectionIdentities(name, listed));
            EXPECT_EQ(listed.size(), faceprints.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, RealFaceprints, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

class GarbageRows : public EachStore {};

// Four genuine encrypted records and one row of random bytes: the load
// leaves the row out of memory (named in a WARN line) and keeps it in the
// table; no stranger and no genuine person gets it.
TEST_P(GarbageRows, ARandomRowAnswersNoSearch) {
    Backend backend(GetParam(), "ql_garbage");
    Matcher* matcher = MatcherFactory::getMatcher(backend.options(kRightKey), PgTest::logger());
    ASSERT_EQ(matcher->createDatabaseConnection(backend.connection()), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->createCollection("people"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    std::vector<std::string> genuine(4);
    // Person i is unit(100 + i, 128) of model lite. The same call rebuilds the same vector later
    // as a probe.
    const auto person = [](unsigned i) {
        Faceprint faceprint;
        faceprint.feature_vector = unit(100 + i, 128);
        faceprint.model_name = "lite";
        faceprint.sdk_version = "0.30.12705";
        return faceprint;
    };
    for (unsigned i = 0; i < genuine.size(); ++i)
        ASSERT_EQ(matcher->enrollIdentity(person(i), "person " + std::to_string(i), genuine[i]), ErrorCode::NO_ERROR);
    // A fixed seed gives the same random row on every run.
    std::mt19937 random(3);
    // A fixed UUID lets the WARN line be found by its text.
    const std::string garbage = "00000000-0000-4000-8000-0000000000ff";
    backend.writeRandomRow("people", garbage, 128, random);

    // The reload is what reads the random row. Until then, memory holds only the four enrolments.
    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    const std::string named = "Record " + garbage + " of collection \"people\" is left out";
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, named).size(), 1u);
    for (unsigned i = 0; i < genuine.size(); ++i) {
        Candidate best;
        bool found = false;
        // Each person finds their own UUID at threshold 0.4, so the left-out row does not disturb
        // genuine matches.
        ASSERT_EQ(matcher->identifyTopCandidate(person(i), best, found, 0.4f), ErrorCode::NO_ERROR);
        EXPECT_TRUE(found);
        EXPECT_EQ(best.UUID, genuine[i]);
    }
    for (unsigned i = 0; i < 40; ++i) {
        // Strangers use seeds 1100 to 1139, far from the enrolled seeds 100 to 103.
        Faceprint stranger = person(1000 + i);
        std::vector<Candidate> candidates;
        bool found = false;
        // Threshold -1 lets any record in memory qualify, and up to five are asked for. Exactly
        // four come back, so the random row is not in memory.
        ASSERT_EQ(matcher->identifyTopCandidates(stranger, candidates, found, 5, -1.f), ErrorCode::NO_ERROR);
        EXPECT_EQ(candidates.size(), genuine.size());
        for (const Candidate& candidate : candidates) EXPECT_NE(candidate.UUID, garbage);
    }
    std::unordered_multimap<std::string, std::string> listed;
    ASSERT_TRUE(backend.connectedStore(kRightKey)->getCollectionIdentities("people", listed));
    // The listing reads the table, which still has four genuine rows plus the random one.
    EXPECT_EQ(listed.size(), 5u);  // the row is untouched
}

INSTANTIATE_TEST_SUITE_P(Stores, GarbageRows, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

// Another process's rows reach memory through the same judgement: a row of
// random bytes, announced as an insertion, stays out; a genuine one
// arrives, and so does one longer than unit, compared as its direction.
TEST(ListenedRows, RowsThatMayNotBeComparedStayOutOfMemory) {
    if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    const std::string database = "ql_listened";
    // The database is dropped first so every run starts from an empty one.
    PgTest::dropDatabase(database);
    PgTest::ensureDatabase(database);
    PgSync::Member listener(true);
    listener.join(database, "people");
    // Ann is enrolled through the listener's own matcher. Mallory, noise and bob arrive only as
    // another process's insertions.
    const std::string ann = listener.enrol(PgTest::faceprint(1), "ann");
    PgSync::HandPeer peer(database, "people", true);
    Faceprint huge = PgTest::faceprint(2);
    // Scaling leaves the direction unchanged, which is what the search compares.
    for (float& value : huge.feature_vector) value *= 1e30f;
    const std::string mallory = peer.insert(huge, "mallory");
    Faceprint random = PgTest::faceprint(3);
    std::mt19937 bits(9);
    // Raw 32-bit patterns reinterpreted as floats may give NaN, infinities or subnormals.
    for (float& value : random.feature_vector) {
        const uint32_t word = bits();
        std::memcpy(&value, &word, sizeof value);
    }
    const std::string noise = peer.insert(random, "noise");
    // Bob is inserted after the noise row, so the listener must keep applying notifications after
    // refusing one.
    const std::string bob = peer.insert(PgTest::faceprint(4), "bob");
    const PgSync::Listing expected{{ann, "ann"}, {mallory, "mallory"}, {bob, "bob"}};
    // Noise is absent from the expected listing. Memory must settle on ann, mallory and bob only.
    EXPECT_EQ(listener.awaitMemory(expected), expected);
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "Record " + mallory).size(), 0u);
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::warn, "Record " + noise).size(), 1u);
    // Faceprint(5) matches no one at 0.4, so the scaled row does not attract unrelated probes.
    EXPECT_EQ(listener.best(PgTest::faceprint(5), 0.4f), "");
    float similarity = 0.f;
    // Mallory's own direction finds mallory at a similarity near 1, not inflated by the length.
    EXPECT_EQ(listener.best(PgTest::faceprint(2), 0.4f, &similarity), mallory);
    EXPECT_NEAR(similarity, 1.f, 1e-5f);
}

}  // namespace
}  // namespace Quillane
