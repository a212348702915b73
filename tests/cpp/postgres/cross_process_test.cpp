// Two processes sharing one collection: the changes of each reach the other
// at its listener's next drain (up to 30 seconds later), its own are not
// applied twice, identities arrive exactly (white space and NUL bytes
// included), a removal by identity removes only the records whose rows are
// gone, and a malformed notification is logged without its content and
// skipped while the listener goes on.
//
// All changes are made right after both processes have loaded the
// collection, so they normally land in one drain of each listener, the one
// that follows the drain at its load by 30 seconds.
// On a busy machine they may take longer than the listener's period and be
// split over two drains, so the checks add up the counts of the drains and
// wait for the changes to be applied (a drain logs its count first) in
// both processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <pqxx/pqxx>

#include "matcher_factory.h"
#include "pg_test_support.h"

namespace Quillane {
namespace {

using Listing = std::multimap<std::string, std::string>;  // identity -> UUID

// The drain that takes the last change comes at most one listener period
// (30 seconds) after it; the rest is slack for a starved listener thread.
constexpr auto kDrainWait = std::chrono::seconds(40);
// Applying the changes of a drain: a few statements and lock turns.
constexpr auto kApplyWait = std::chrono::seconds(20);
const char kDrained[] = "Postgres notifications processed: ";

Listing inMemory(Matcher& matcher, const std::string& name) {
    std::unordered_multimap<std::string, std::string> identities;
    EXPECT_EQ(matcher.getCollectionIdentities(name, identities), ErrorCode::NO_ERROR);
    return Listing(identities.begin(), identities.end());
}

Listing ofPeer(PgTest::Peer& peer) {
    peer.call("list");
    Listing listing;
    for (const auto& line : peer.readUntilEnd()) {
        const auto blank = line.find(' ');
        listing.emplace(PgTest::fromHex(line.substr(blank + 1)), line.substr(0, blank));
    }
    return listing;
}

// Waits until `listing()` equals `expected` (or the time is up); the last
// listing read.
template <typename Read>
Listing awaitListing(Read listing, const Listing& expected) {
    const auto deadline = std::chrono::steady_clock::now() + kApplyWait;
    Listing now = listing();
    while (now != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = listing();
    }
    return now;
}

std::string enrolByPeer(PgTest::Peer& peer, unsigned seed, const std::string& identity) {
    const std::string reply = peer.call("enroll " + std::to_string(seed) + " " + PgTest::toHex(identity));
    EXPECT_EQ(reply.substr(0, 2), "0 ") << identity;
    return reply.substr(2);
}

std::string enrolHere(Matcher& matcher, unsigned seed, const std::string& identity) {
    std::string UUID;
    EXPECT_EQ(matcher.enrollIdentity(PgTest::faceprint(seed), identity, UUID), ErrorCode::NO_ERROR);
    return UUID;
}

TEST(PostgresCrossProcess, ChangesReachTheOtherProcessAtItsNextDrain) {
    if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
    const std::string database = "ql_cross";
    PgTest::dropDatabase(database);
    Matcher& matcher = *MatcherFactory::getMatcher(PgTest::options(), PgTest::logger());
    ASSERT_EQ(matcher.createDatabaseConnection(PgTest::connectionString(database)), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher.createCollection("shared"), ErrorCode::NO_ERROR);
    ASSERT_EQ(matcher.loadCollection("shared"), ErrorCode::NO_ERROR);
    PgTest::Peer peer;
    ASSERT_EQ(peer.call("connect " + database), "0");
    ASSERT_EQ(peer.call("load shared"), "0");
    PgTest::sink().clear();

    // This process: two Faceprints of one identity, one removed by UUID and
    // one by identity; and two identities that the payload of a removal by
    // identity of the peer's could be mistaken for.
    const std::string alice1 = enrolHere(matcher, 1, "alice");
    const std::string alice2 = enrolHere(matcher, 2, "alice");
    ASSERT_EQ(matcher.removeByUUID(enrolHere(matcher, 3, "gone")), ErrorCode::NO_ERROR);
    enrolHere(matcher, 4, "erin");
    unsigned removed = 0;
    ASSERT_EQ(matcher.removeByIdentity("erin", removed), ErrorCode::NO_ERROR);
    const std::string hereA = enrolHere(matcher, 5, "a");
    const std::string hereXY = enrolHere(matcher, 6, "x y");

    // The other process, with a malformed notification from a third party
    // in the middle of its changes.
    const std::string nulB = std::string("a\0b", 3);
    const std::string bob = enrolByPeer(peer, 101, "bob");
    const std::string blanks = enrolByPeer(peer, 102, "  two  blanks\tand tab ");
    const std::string empty = enrolByPeer(peer, 103, "");
    const std::string withNul = enrolByPeer(peer, 107, nulB);
    {
        pqxx::connection third(PgTest::connectionString(database));
        pqxx::nontransaction work(third);
        work.exec("NOTIFY shared, 'garbage payload'");
    }
    enrolByPeer(peer, 104, "carol");
    enrolByPeer(peer, 105, "carol");
    EXPECT_EQ(peer.call("remove_uuid " + enrolByPeer(peer, 106, "dave")), "0");
    EXPECT_EQ(peer.call("remove_identity " + PgTest::toHex("carol")), "0 2");
    enrolByPeer(peer, 108, "x  y");
    EXPECT_EQ(peer.call("remove_identity " + PgTest::toHex("x  y")), "0 1");
    enrolByPeer(peer, 109, std::string("a\0c", 3));
    EXPECT_EQ(peer.call("remove_identity " + PgTest::toHex(std::string("a\0c", 3))), "0 1");

    // Both listeners take each of the 22 notifications (their own included)
    // exactly once and apply the others' changes; the malformed one is
    // skipped.
    ASSERT_EQ(PgTest::sink().waitForSum(spdlog::level::debug, kDrained, 22, kDrainWait), 22);
    ASSERT_EQ(peer.call("wait_sum " + std::to_string(kDrainWait.count()) + " debug " + PgTest::toHex(kDrained) +
                        " 22"),
              "22");
    const std::string malformed =
        "Error: Postgres notification payload of incorrect size, contains: 2 words, 15 bytes, operation unknown "
        "(skipped; its content is not logged)";
    EXPECT_EQ(PgTest::sink().matching(spdlog::level::err, malformed).size(), 1u);
    EXPECT_EQ(peer.call("count_log err " + PgTest::toHex(malformed)), "1");
    EXPECT_TRUE(PgTest::sink().matching(spdlog::level::err, "garbage").empty());
    EXPECT_TRUE(PgTest::sink().matching(spdlog::level::err, "listener stopped").empty());
    EXPECT_EQ(peer.call("count_log err " + PgTest::toHex("listener stopped")), "0");

    // Here: own changes once, the peer's applied in order, identities exact,
    // and the look-alikes of the peer's removals kept.
    const Listing expectedHere{{"alice", alice1}, {"alice", alice2}, {"a", hereA},    {"x y", hereXY},
                               {"bob", bob},      {"  two  blanks\tand tab ", blanks},
                               {"", empty},       {nulB, withNul}};
    EXPECT_EQ(awaitListing([&] { return inMemory(matcher, "shared"); }, expectedHere), expectedHere);
    // The template arrived bit for bit.
    Candidate best;
    bool found = false;
    ASSERT_EQ(matcher.identifyTopCandidate(PgTest::faceprint(101), best, found, 0.5f), ErrorCode::NO_ERROR);
    ASSERT_TRUE(found);
    EXPECT_EQ(best.UUID, bob);
    EXPECT_NEAR(best.similarity_measure, 1.0f, 1e-5f);

    // There: the same.
    EXPECT_EQ(awaitListing([&] { return ofPeer(peer); }, expectedHere), expectedHere);

    // A new load starts a listener with a clean error slot, and both
    // processes read the same rows from the table.
    ASSERT_EQ(matcher.loadCollection("shared"), ErrorCode::NO_ERROR);
    ASSERT_EQ(peer.call("load shared"), "0");
    EXPECT_EQ(inMemory(matcher, "shared"), ofPeer(peer));
    EXPECT_EQ(inMemory(matcher, "shared"), expectedHere);
}

}  // namespace
}  // namespace Quillane
