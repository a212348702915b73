// The process-wide matcher.  This is the only test that touches it; the
// test runner gives every discovered test a process of its own.
#include <gtest/gtest.h>

#include "matcher_factory.h"
#include "matcher_test_support.h"

namespace Quillane {
namespace {

TEST(MatcherFactory, FirstSuccessfulRequestBuildsTheOneMatcher) {
    Testing::CapturedLog log;
    ConfigurationOptions options = Testing::memoryOptions();

    // Refused constructions leave no matcher behind; the next request retries.
    options.encrypt_database.enable_encryption = true;
    EXPECT_EQ(Testing::runtimeErrorOf([&] { MatcherFactory::getMatcher(options, log.logger); }),
              "Must provide encryption key if encryption is enabled");
    options.encrypt_database = EncryptDatabase{};
    options.dbms = static_cast<DatabaseManagementSystem>(7);
    try {
        MatcherFactory::getMatcher(options, log.logger);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unsupported database management system");
    }

    options.dbms = DatabaseManagementSystem::NONE;
    Matcher* first = MatcherFactory::getMatcher(options, log.logger);
    ASSERT_NE(first, nullptr);
    std::string uuid;
    ASSERT_EQ(first->enrollIdentity(Testing::floatFaceprint({1.f, 0.f}), "ann", uuid), ErrorCode::NO_ERROR);

    // Later requests get the same matcher whatever their options.
    ConfigurationOptions other;
    other.dbms = static_cast<DatabaseManagementSystem>(9);
    other.fr_vector_compression = true;
    Matcher* second = MatcherFactory::getMatcher(other, nullptr);
    EXPECT_EQ(first, second);
    std::unordered_multimap<std::string, std::string> identities;
    ASSERT_EQ(second->getCollectionIdentities("", identities), ErrorCode::NO_ERROR);
    EXPECT_EQ(identities.find("ann")->second, uuid);

    // A memory-only matcher stores nothing, so no caller is refused storing.
    ConfigurationOptions encrypted = Testing::memoryOptions();
    encrypted.encrypt_database.enable_encryption = true;
    encrypted.encrypt_database.key = "k";
    EXPECT_EQ(MatcherFactory::getMatcherToStore(encrypted, nullptr), first);
}

}  // namespace
}  // namespace Quillane
