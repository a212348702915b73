// Collection requests of an SDK whose options ask for database encryption
// without a key are refused, also when another SDK has already built the
// process-wide matcher (every discovered test runs in a process of its own).
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ql_sdk.h"

using namespace Quillane;

namespace {

const char kNoKey[] = "Must provide encryption key if encryption is enabled";

template <typename Call>
std::string runtimeErrorOf(Call call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no exception>";
}

ConfigurationOptions memoryOnly() {
    ConfigurationOptions options;
    options.dbms = DatabaseManagementSystem::NONE;
    return options;
}

}  // namespace

TEST(SdkDatabaseKey, KeylessEncryptionIsRefusedWhoeverBuiltTheMatcher) {
    SDK plain(memoryOnly());
    ASSERT_EQ(plain.createCollection("people"), ErrorCode::NO_ERROR);  // builds the memory-only matcher

    ConfigurationOptions options = memoryOnly();
    options.encrypt_database.enable_encryption = true;
    SDK keyless(options);
    Faceprint faceprint;
    faceprint.feature_vector = {1.f, 0.f};
    faceprint.model_name = "zed5";
    std::string uuid;
    std::vector<std::string> names;
    EXPECT_EQ(runtimeErrorOf([&] { keyless.createCollection("people"); }), kNoKey);
    EXPECT_EQ(runtimeErrorOf([&] { keyless.loadCollection("people"); }), kNoKey);
    EXPECT_EQ(runtimeErrorOf([&] { keyless.enrollFaceprint(faceprint, "ann", uuid); }), kNoKey);
    EXPECT_EQ(runtimeErrorOf([&] { keyless.getCollectionNames(names); }), kNoKey);

    // With a key, the same options reach the matcher.
    options.encrypt_database.key = "secret";
    SDK keyed(options);
    EXPECT_EQ(keyed.getCollectionNames(names), ErrorCode::NO_ERROR);
}
