// Rows of the persistent stores that earlier builds and peers could write
// but that are not quantised unit vectors of this build's making: a float
// row longer than unit loads, lists, searches and is removed like any
// other, compared as its direction; a row the load leaves out (random
// bits) is removed when asked, and the call says so.  Every test runs in a
// process of its own, so each builds the process-wide matcher afresh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "matcher_factory.h"
#include "pg_sync_members.h"
#include "stored_backend.h"

namespace Quillane {
namespace {

using namespace StoredTest;

std::vector<float> scaled(std::vector<float> values, float factor) {
    for (float& value : values) value *= factor;
    return values;
}

Faceprint custom(std::vector<float> values) {
    Faceprint faceprint;
    faceprint.feature_vector = std::move(values);
    faceprint.model_name = "custom";
    faceprint.sdk_version = "0.30.12705";
    return faceprint;
}

// The rows of the collection, read by a store of its own: identity to UUID.
std::unordered_multimap<std::string, std::string> rowsOf(const Backend& backend, const std::string& name) {
    std::unordered_multimap<std::string, std::string> listed;
    EXPECT_TRUE(backend.connectedStore(kRightKey)->getCollectionIdentities(name, listed));
    return listed;
}

class StoredRows : public EachStore {};

// Rows as a peer or an earlier build wrote them with plain SQL, one of them
// 1.0006 times unit length and one 30 times: all load and list; each is
// found as itself at a similarity of at most 1 and never outscores the
// genuine match of a probe; a removal takes the row and the record.  This
// build enrols such a vector again and finds it after a reload.
TEST_P(StoredRows, RowsLongerThanUnitAreUsableAsTheirDirection) {
    Backend backend(GetParam(), "ql_long_rows");
    StoredCase c{};
    c.model = "custom";
    c.metadataRow = true;
    c.metadataSize = 128;
    c.rows = {{"ann", unit(1, 128)}, {"near", scaled(unit(2, 128), 1.0006f)}, {"far", scaled(unit(3, 128), 30.f)}};
    backend.writeEarlier("people", c, kRightKey);
    const std::string near = "00000000-0000-4000-8000-000000000001";
    const std::string far = "00000000-0000-4000-8000-000000000002";

    Matcher* matcher = MatcherFactory::getMatcher(backend.options(kRightKey), PgTest::logger());
    ASSERT_EQ(matcher->createDatabaseConnection(backend.connection()), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    std::unordered_multimap<std::string, std::string> inMemory;
    ASSERT_EQ(matcher->getCollectionIdentities("people", inMemory), ErrorCode::NO_ERROR);
    EXPECT_EQ(inMemory.size(), 3u);
    EXPECT_TRUE(PgTest::sink().matching(spdlog::level::warn, "is left out of memory").empty());

    const auto best = [&](const std::vector<float>& probe, float threshold = 0.5f) {
        Candidate candidate;
        bool found = false;
        EXPECT_EQ(matcher->identifyTopCandidate(custom(probe), candidate, found, threshold), ErrorCode::NO_ERROR);
        return found ? candidate : Candidate{};
    };
    for (const auto& [seed, UUID] : {std::pair<unsigned, std::string>{2, near}, {3, far}}) {
        const Candidate found = best(unit(seed, 128));
        EXPECT_EQ(found.UUID, UUID);
        EXPECT_NEAR(found.similarity_measure, 1.f, 1e-5f);
        EXPECT_LE(found.similarity_measure, 1.f);
    }
    // A probe between ann and far, nearer ann: ann wins, as far counts for
    // no more than its direction.
    std::vector<float> between = unit(1, 128);
    for (std::size_t i = 0; i < between.size(); ++i) between[i] = 0.8f * between[i] + 0.2f * unit(3, 128)[i];
    EXPECT_EQ(best(between, -1.f).identity, "ann");

    ASSERT_EQ(matcher->removeByUUID(far), ErrorCode::NO_ERROR);
    EXPECT_EQ(rowsOf(backend, "people").count("far"), 0u);
    EXPECT_EQ(best(unit(3, 128), 0.9f).UUID, "");

    std::string enrolled;
    ASSERT_EQ(matcher->enrollIdentity(custom(scaled(unit(4, 128), 7.f)), "seven", enrolled), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    EXPECT_EQ(best(unit(4, 128)).UUID, enrolled);
    EXPECT_EQ(rowsOf(backend, "people").size(), 3u);
}

// The load leaves a row of random bytes out of memory and names it; its
// owner's removal by UUID deletes the row and answers NO_ERROR, with an
// INFO line saying memory did not hold it.  Asked again, nothing is left:
// NO_RECORD_FOUND.
TEST_P(StoredRows, RemovingARowTheLoadLeftOutDeletesItAndSaysSo) {
    Backend backend(GetParam(), "ql_left_out");
    Matcher* matcher = MatcherFactory::getMatcher(backend.options(kRightKey), PgTest::logger());
    ASSERT_EQ(matcher->createDatabaseConnection(backend.connection()), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->createCollection("people"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    std::string ann;
    ASSERT_EQ(matcher->enrollIdentity(custom(unit(1, 128)), "ann", ann), ErrorCode::NO_ERROR);
    std::mt19937 random(7);
    const std::string garbage = "00000000-0000-4000-8000-0000000000ff";
    backend.writeRandomRow("people", garbage, 128, random);
    ASSERT_EQ(matcher->loadCollection("people"), ErrorCode::NO_ERROR);
    ASSERT_EQ(PgTest::sink().matching(spdlog::level::warn, "Record " + garbage).size(), 1u);
    ASSERT_EQ(rowsOf(backend, "people").size(), 2u);

    EXPECT_EQ(matcher->removeByUUID(garbage), ErrorCode::NO_ERROR);
    EXPECT_EQ(rowsOf(backend, "people").size(), 1u);
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::info, "Removed 1 row(s) for UUID " + garbage).size(), 1u);
    EXPECT_EQ(matcher->removeByUUID(garbage), ErrorCode::NO_RECORD_FOUND);
    std::unordered_multimap<std::string, std::string> inMemory;
    ASSERT_EQ(matcher->getCollectionIdentities("people", inMemory), ErrorCode::NO_ERROR);
    EXPECT_EQ(inMemory.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoredRows, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

// A peer's enrolment of a vector 1.0006 times unit length reaches this
// process's memory through its listener and is found as itself.
TEST(ListenedLongRows, APeersRowLongerThanUnitIsApplied) {
    if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    const std::string database = "ql_listened_long";
    PgTest::dropDatabase(database);
    PgTest::ensureDatabase(database);
    PgSync::Member listener(true);
    listener.join(database, "people");
    const std::string ann = listener.enrol(PgTest::faceprint(1), "ann");
    PgSync::HandPeer peer(database, "people", true);
    Faceprint near = PgTest::faceprint(2);
    near.feature_vector = scaled(near.feature_vector, 1.0006f);
    const std::string nearUUID = peer.insert(near, "near");
    const PgSync::Listing expected{{ann, "ann"}, {nearUUID, "near"}};
    EXPECT_EQ(listener.awaitMemory(expected), expected);
    float similarity = 0.f;
    EXPECT_EQ(listener.best(PgTest::faceprint(2), 0.9f, &similarity), nearUUID);
    EXPECT_NEAR(similarity, 1.f, 1e-5f);
}

}  // namespace
}  // namespace Quillane
