// Decoding notification payloads, and what the receiver does with the ones
// it cannot use.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <pqxx/pqxx>

#include "matcher_factory.h"
#include "pg_test_support.h"
#include "postgres_db_manager.h"
#include "quillane_notification_receiver.h"
#include "util/encoding/ap_encoding.h"

namespace Quillane {
namespace {

using Words = std::vector<std::string>;

// Encodes the raw bytes of the floats with apEncodeToString, the form that insert_template
// payloads carry; a 128-float Faceprint gives the encoding of 512 bytes.
std::string letters(const std::vector<float>& values) {
    return Util::apEncodeToString(values.data(), values.size() * sizeof(float));
}

// Leading and trailing blanks produce no empty words, and text made only of white space gives no
// words at all.
TEST(PostgresPayload, SplitsAtRunsOfWhiteSpace) {
    EXPECT_EQ(QuillaneNotificationReceiver::splitWords("  s  delete_by_identity \t two  \n words \r"),
              (Words{"s", "delete_by_identity", "two", "words"}));
    EXPECT_EQ(QuillaneNotificationReceiver::splitWords(" \t\n"), Words{});
}

// The first word is the sender. After delete_by_identity, everything past the single following
// space is the identity, with inner and trailing blanks kept, while an insertion carries only its
// UUID and leaves identity empty.
TEST(PostgresPayload, RemovalsAndEmptyIdentities) {
    struct Case {
        std::string payload;
        PostgresChange::Kind kind;
        std::string UUID;
        std::string identity;
    } cases[] = {
        {"s delete_by_uuid u-2", PostgresChange::Kind::RemoveByUUID, "u-2", ""},
        {"s delete_by_identity ann  o'neil ", PostgresChange::Kind::RemoveByIdentity, "", "ann  o'neil "},
        // An empty identity leaves a trailing blank, or nothing at all.
        {"s delete_by_identity ", PostgresChange::Kind::RemoveByIdentity, "", ""},
        {"s delete_by_identity", PostgresChange::Kind::RemoveByIdentity, "", ""},
        // An insertion names its row; the row gives template and identity.
        {"s insert_template u-3 aaaaaaaa ", PostgresChange::Kind::Insert, "u-3", ""},
        {"s insert_template u-4 " + letters(PgTest::faceprint(7).feature_vector) + "  any  identity",
         PostgresChange::Kind::Insert, "u-4", ""},
    };
    for (const auto& c : cases) {
        const auto change = QuillaneNotificationReceiver::decode(c.payload);
        ASSERT_TRUE(change) << c.payload;
        EXPECT_EQ(change->kind, c.kind);
        EXPECT_EQ(change->UUID, c.UUID);
        EXPECT_EQ(change->identity, c.identity) << c.payload;
    }
    // A command the receiver does not act on decodes to nullptr instead of throwing.
    EXPECT_EQ(QuillaneNotificationReceiver::decode("s update_metadata x"), nullptr);
}

// Each payload is missing a word its command needs, adds one, or has a template encoding whose
// length fits no whole number of floats, and each must throw std::invalid_argument.
TEST(PostgresPayload, MalformedPayloadsAreRefused) {
    const std::string malformed[] = {
        "s",
        "s delete_by_uuid",
        "s delete_by_uuid u extra",
        "s insert_template u",
        "s insert_template u aaaaaaaaaaaa id",  // 12 letters: one and a half floats
        "s insert_template u aaaaaaaaa id",     // odd
    };
    for (const auto& payload : malformed)
        EXPECT_THROW(QuillaneNotificationReceiver::decode(payload), std::invalid_argument) << payload;
}

// The receiver itself, registered on a real connection and called the way
// the library calls it.
class PostgresReceiver : public ::testing::Test {
protected:
    // Connects to the server's own postgres database, since a receiver only needs a connection to
    // register on.
    void SetUp() override {
        if (!PgTest::serverConfigured()) GTEST_SKIP() << "QL_PG_PORT names no test server";
        connection = std::make_unique<pqxx::connection>(PgTest::connectionString("postgres"));
        PgTest::sink().clear();
    }

    // slot and flag are shared with the receiver, which stores a captured exception in slot and
    // sets flag; the tests reset flag between payloads.
    std::unique_ptr<QuillaneNotificationReceiver> receiverFor(PostgresDbManager& store) {
        return std::make_unique<QuillaneNotificationReceiver>(*connection, "faces", store, PgTest::logger(),
                                                              slot, flag);
    }

    // Rethrows a captured exception to recover its what() text, so tests can compare messages.
    static std::string message(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::unique_ptr<pqxx::connection> connection;
    std::exception_ptr slot;
    std::atomic<bool> flag{false};
};

TEST_F(PostgresReceiver, SkipsMalformedPayloadsAndLogsNoContent) {
    const bool encryption[] = {false, true};
    // Runs once without and once with encryption on the store; the matcher uses default options in
    // both rounds.
    for (bool encrypted : encryption) {
        PostgresDbManager store(PgTest::logger(), PgTest::options(encrypted));
        store.registerMatcher(MatcherFactory::getMatcher(PgTest::options(), PgTest::logger()));
        auto receiver = receiverFor(store);
        const std::string secret = "secret-identity";
        // Dropping the first four letters with substr(4) gives this template encoding the wrong
        // length.
        const std::string template128 = letters(PgTest::faceprint(3).feature_vector);
        // Shapes nobody can parse.
        const std::vector<std::string> texts = {"garbage", "other insert_template u-2 abc " + secret,
                                                "other delete_by_uuid a b " + secret,
                                                "other insert_template u-3 " + template128.substr(4) + " " + secret};
        for (const auto& payload : texts) {
            PgTest::sink().clear();
            flag = false;
            EXPECT_NO_THROW((*receiver)(payload, 0));
            // Skipped, not captured: the listener goes on.
            EXPECT_FALSE(flag) << payload;
            // Exactly one error line per payload, and that line must contain neither the identity,
            // nor the short template "abc", nor the opening of the real template.
            const auto lines = PgTest::sink().matching(
                spdlog::level::err, "Error: Postgres notification payload of incorrect size, contains: ");
            ASSERT_EQ(lines.size(), 1u) << payload;
            EXPECT_EQ(lines[0].find(secret), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].find("abc"), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].find(template128.substr(0, 16)), std::string::npos) << lines[0];
        }
    }
}

TEST_F(PostgresReceiver, SkipsOwnChangesAndRefusesAMissingMatcher) {
    PostgresDbManager store(PgTest::logger(), PgTest::options());
    auto receiver = receiverFor(store);

    // Our own notification is never looked at beyond its sender word.
    (*receiver)(store.getFingerprint() + " delete_by_uuid u-1 extra", 0);
    // The trailing "extra" would make this payload malformed, so a false flag shows that the
    // sender word alone caused the skip.
    EXPECT_FALSE(flag);

    // No matcher registered: captured without a log line.
    (*receiver)("other delete_by_uuid u-1", 0);
    EXPECT_TRUE(flag);
    // The message comes from the exception the receiver stored in slot.
    EXPECT_EQ(message(slot), "Matcher class if of wrong type");
    EXPECT_TRUE(PgTest::sink().lines().empty());
}

// Example: with pid 4242 the fingerprint has 36 + 1 + 4 = 41 characters and ends in "-4242"; two
// stores in one process must still differ.
TEST(PostgresFingerprint, PrefixIsAUUIDFollowedByTheProcessId) {
    PostgresDbManager first(PgTest::logger(), PgTest::options());
    PostgresDbManager second(PgTest::logger(), PgTest::options());
    const std::string pid = std::to_string(getpid());
    const std::string fingerprint = first.getFingerprint();
    ASSERT_EQ(fingerprint.size(), 37 + pid.size());
    EXPECT_EQ(fingerprint.substr(36), "-" + pid);
    EXPECT_NE(fingerprint, second.getFingerprint());
}

}  // namespace
}  // namespace Quillane
