// Processes that share a collection keep their memory equal to the table.
// A notification is only a hint that anyone who can connect may send; a
// process that speaks the payload format (built here by hand: a row and its
// plain payload in one transaction) and ours apply each other's changes,
// with encryption off and on; and a load misses nothing committed while it
// reads.  The "processes" of ours are matchers of their own in this test
// process (each with its own store, connection and sender identifier),
// their listeners draining every 100 ms (pg_sync_members.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pqxx/pqxx>

#include "cpp_matcher.h"
#include "pg_sync_members.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"
#include "util/encoding/ap_encoding.h"

namespace Quillane {
namespace {

using PgSync::HandPeer;
using PgSync::letters;
using PgSync::Listing;
using PgSync::Member;

using PgTest::PayloadLog;

// A payload read as the format describes it: words at white space, the
// identity the words from the fifth (third for a removal by identity) on,
// joined by single blanks.
struct ReadPayload {
    std::string sender, operation, UUID, identity;
    std::vector<float> featureVector;
};

ReadPayload readPayload(const std::string& payload) {
    std::vector<std::string> words;
    std::string word;
    for (char c : payload + " ") {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    ReadPayload read;
    read.sender = words.at(0);
    read.operation = words.at(1);
    std::size_t rest = 2;
    if (read.operation != "delete_by_identity") read.UUID = words.at(rest++);
    if (read.operation == "insert_template") {
        const std::vector<uint8_t> bytes = Util::apDecodeToVector(words.at(rest++));
        read.featureVector.resize(bytes.size() / 4);
        std::memcpy(read.featureVector.data(), bytes.data(), bytes.size());
    }
    for (std::size_t i = rest; i < words.size(); ++i) read.identity += (i > rest ? " " : "") + words[i];
    return read;
}

class PostgresSync : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
        PgTest::dropDatabase(database);
        PgTest::ensureDatabase(database);
    }
    static std::string nameFor(const std::string& stem, bool encryption) {
        return stem + (encryption ? "_secret" : "_plain");
    }

    std::string database = "ql_sync";
};

TEST_F(PostgresSync, ForgedNotificationsChangeNothing) {
    for (const bool encryption : {false, true}) {
        SCOPED_TRACE(encryption ? "encrypted" : "plain");
        const std::string name = nameFor("forged", encryption);
        Member writer(encryption);
        writer.join(database, name);
        const std::string victim = writer.enrol(PgTest::faceprint(1), "victim");
        Member listener(encryption);
        listener.join(database, name);
        const std::string walter = writer.enrol(PgTest::faceprint(2), "walter");
        const std::string zed = writer.enrol(PgTest::faceprint(3), "zed");
        ASSERT_EQ(writer.removeByUUID(zed), ErrorCode::NO_ERROR);
        const Listing legitimate{{victim, "victim"}, {walter, "walter"}};
        ASSERT_EQ(listener.awaitMemory(legitimate), legitimate);

        // Plain NOTIFY statements, no rows behind them: the victim removed
        // and put back with the attacker's face, a stranger added, walter
        // removed, and zed's captured insertion replayed.
        HandPeer forger(database, name, encryption);
        const Faceprint attacker = PgTest::faceprint(99);
        forger.notifyOnly("forger delete_by_uuid " + victim);
        forger.notifyOnly("forger insert_template " + victim + " " + letters(attacker.feature_vector) + " victim");
        forger.notifyOnly("forger insert_template " + DbManager::generateUUID() + " " +
                          letters(PgTest::faceprint(98).feature_vector) + " mallory");
        forger.notifyOnly("forger delete_by_identity walter");
        forger.notifyOnly(writer.store().getFingerprint() + " insert_template " + zed + " " +
                          letters(PgTest::faceprint(3).feature_vector) + " zed");
        // A real change after them: once it is in memory, they were handled.
        const std::string sentinel = forger.insert(PgTest::faceprint(50), "sentinel");

        Listing expected = legitimate;
        expected.emplace(sentinel, "sentinel");
        for (Member* member : {&listener, &writer}) {
            EXPECT_EQ(member->awaitMemory(expected), expected);
            EXPECT_EQ(member->best(attacker, 0.9f), "");
            float similarity = 0;
            EXPECT_EQ(member->best(PgTest::faceprint(1), 0.9f, &similarity), victim);
            EXPECT_NEAR(similarity, 1.0f, 1e-5f);
        }
    }
}

TEST_F(PostgresSync, APeerOfThePayloadFormatAndOursApplyEachOthersChanges) {
    for (const bool encryption : {false, true}) {
        SCOPED_TRACE(encryption ? "encrypted" : "plain");
        const std::string name = nameFor("mixed", encryption);
        Member ours(encryption);
        ours.join(database, name);
        HandPeer peer(database, name, encryption);
        PayloadLog heard(peer.connection, name);

        // The peer's changes reach ours, rows decrypted as at load.
        const std::string pia = peer.insert(PgTest::faceprint(10), "pia");
        const std::string blanks = peer.insert(PgTest::faceprint(11), "  two  blanks ");
        const std::string quinn = peer.insert(PgTest::faceprint(12), "quinn");
        peer.removeByUUID(blanks);
        if (encryption) {
            peer.removeByUUID(quinn);  // equal identities differ when stored encrypted
        } else {
            peer.insert(PgTest::faceprint(13), "quinn");
            peer.removeByIdentity("quinn");
        }
        const Listing expected{{pia, "pia"}};
        EXPECT_EQ(ours.awaitMemory(expected), expected);
        float similarity = 0;
        EXPECT_EQ(ours.best(PgTest::faceprint(10), 0.9f, &similarity), pia);
        EXPECT_NEAR(similarity, 1.0f, 1e-5f);

        // Ours reach the peer in the format it reads: plain template and
        // identity whatever the setting.
        // The peer hears its own changes first.
        const std::size_t before = encryption ? 5 : 6;
        ASSERT_EQ(heard.await(before).size(), before);
        const std::string olga = ours.enrol(PgTest::faceprint(20), "olga");
        const std::string gone = ours.enrol(PgTest::faceprint(21), "gone");
        ASSERT_EQ(ours.removeByUUID(gone), ErrorCode::NO_ERROR);
        const auto& payloads = heard.await(before + 3);
        ASSERT_EQ(payloads.size(), before + 3);
        const ReadPayload inserted = readPayload(payloads[before]);
        EXPECT_EQ(inserted.sender, ours.store().getFingerprint());
        EXPECT_EQ(inserted.operation, "insert_template");
        EXPECT_EQ(inserted.UUID, olga);
        EXPECT_EQ(inserted.identity, "olga");
        EXPECT_EQ(inserted.featureVector, PgTest::faceprint(20).feature_vector);
        const ReadPayload removed = readPayload(payloads[before + 2]);
        EXPECT_EQ(removed.operation, "delete_by_uuid");
        EXPECT_EQ(removed.UUID, gone);
        if (!encryption) {
            ours.enrol(PgTest::faceprint(22), "ivan");
            unsigned count = 0;
            ASSERT_EQ(ours.removeByIdentity("ivan", count), ErrorCode::NO_ERROR);
            const ReadPayload byIdentity = readPayload(heard.await(before + 5).at(before + 4));
            EXPECT_EQ(byIdentity.operation, "delete_by_identity");
            EXPECT_EQ(byIdentity.identity, "ivan");
        }
    }
}

TEST_F(PostgresSync, ALongIdentityWithA512ValueTemplateArrives) {
    for (const bool encryption : {false, true}) {
        SCOPED_TRACE(encryption ? "encrypted" : "plain");
        const std::string name = nameFor("wide", encryption);
        Member writer(encryption);
        writer.join(database, name);
        Member listener(encryption);
        listener.join(database, name);
        // 3,000 bytes of varied characters, quotes and blanks included.
        std::string identity;
        for (int i = 0; identity.size() < 3000; ++i) identity += "o'Neil \\" + std::to_string(i) + " ";
        identity.resize(3000);
        const Faceprint print = PgTest::faceprint(30, 512);
        const std::string UUID = writer.enrol(print, identity);
        ASSERT_EQ(UUID.size(), 36u);
        const Listing expected{{UUID, identity}};
        EXPECT_EQ(listener.awaitMemory(expected), expected);
        float similarity = 0;
        EXPECT_EQ(listener.best(print, 0.9f, &similarity), UUID);
        EXPECT_NEAR(similarity, 1.0f, 1e-5f);
    }
}

// A load of a collection that does not exist leaves memory empty; changes
// to the collection loaded before it, still heard, stay out of memory.
TEST_F(PostgresSync, AFailedLoadKeepsTheEarlierCollectionsChangesOutOfMemory) {
    Member writer(false);
    writer.join(database, "kept");
    Member loser(false);
    loser.join(database, "kept");
    const std::string early = writer.enrol(PgTest::faceprint(40), "early");
    const auto deadline = std::chrono::steady_clock::now() + PgSync::kSettle;
    while (loser.best(PgTest::faceprint(40), 0.9f) != early && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(loser.best(PgTest::faceprint(40), 0.9f), early);
    ASSERT_EQ(loser.loadCollection("missing"), ErrorCode::NO_COLLECTION_FOUND);
    writer.enrol(PgTest::faceprint(41), "late");
    // Several listener periods: enough for a drain to have applied it.
    std::this_thread::sleep_for(10 * PgSync::kPeriod);
    EXPECT_EQ(loser.best(PgTest::faceprint(41), 0.9f), "");
    EXPECT_EQ(loser.best(PgTest::faceprint(40), 0.9f), "");
}

// The loading process switches between two collections while others write
// into one of them; after the writers stop, its memory equals the table
// without a reload.  The table is large enough that each load's read takes
// a while, during which the writers commit.
TEST_F(PostgresSync, SwitchingCollectionsUnderWritersLeavesMemoryEqualToTheTable) {
    const std::string x = "switch_x", y = "switch_y";
    Member loader(false);
    loader.join(database, y);
    ASSERT_EQ(loader.createCollection(x), ErrorCode::NO_ERROR);
    {
        pqxx::connection connection(PgTest::connectionString(database));
        pqxx::nontransaction work(connection);
        work.exec("INSERT INTO " + x + " (uuid, identity, sdk_version, template) SELECT md5(g::text), "
                  "convert_to('fill' || g, 'UTF8'), '0.30', decode(repeat('0000803d', 128), 'hex') FROM "
                  "generate_series(1, 30000) g");
    }
    std::vector<std::unique_ptr<Member>> writers;
    for (int i = 0; i < 4; ++i) {
        writers.push_back(std::make_unique<Member>(false));
        writers.back()->join(database, x);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < writers.size(); ++w)
        threads.emplace_back([&, w] {
            std::vector<std::string> mine;
            for (unsigned i = 0; !stop; ++i) {
                std::string UUID;
                if (writers[w]->enrollIdentity(PgTest::faceprint(1000 * w + i), "w" + std::to_string(w), UUID) ==
                    ErrorCode::NO_ERROR)
                    mine.push_back(UUID);
                if (i % 3 == 2 && !mine.empty()) {
                    writers[w]->removeByUUID(mine.front());
                    mine.erase(mine.begin());
                }
            }
        });
    for (const std::string& name : {x, y, x, y, x}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(loader.loadCollection(name), ErrorCode::NO_ERROR);
    }
    loader.loaded = x;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (auto& thread : threads) thread.join();

    Listing table;
    for (const auto& line :
         PgTest::query(database, "SELECT uuid || ' ' || convert_from(identity, 'UTF8') FROM " + x))
        table.emplace(line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1));
    ASSERT_GT(table.size(), 30010u);
    const Listing memory = loader.awaitMemory(table);
    EXPECT_EQ(memory.size(), table.size());
    EXPECT_TRUE(memory == table) << "memory differs from the table";
}

}  // namespace
}  // namespace Quillane
