// What the matcher refuses to take in (non-finite vectors, identities that
// are not UTF-8) and how a store tells records decrypted with a wrong key.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "faceprint_checks.h"
#include "matcher_test_support.h"

namespace Quillane {
namespace {

using Testing::CapturedLog;
using Testing::floatFaceprint;
using Testing::memoryOptions;
using Testing::runtimeErrorOf;
using Testing::ScriptedStore;
using Testing::TestMatcher;

const char kNotFinite[] =
    "[Error] Faceprint feature vector holds NaN or infinity; it cannot be compared, enrolled or searched";
const char kNotUtf8[] = "Error, identity is not valid UTF-8 text; it cannot be enrolled";
const char kWrongKey[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

TEST(FaceprintChecks, Utf8) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"ann o'neil", true},
        {"Zo\xc3\xab", true},               // two bytes
        {"\xe6\x9d\x8e", true},             // three bytes
        {"\xf0\x9f\x98\x80", true},         // four bytes
        {std::string("a\0b", 3), true},     // NUL is text
        {"\xff", false},                    // never a lead byte
        {"\x80", false},                    // stray continuation
        {"\xc3", false},                    // cut short
        {"\xc0\xaf", false},                // overlong "/"
        {"\xe0\x80\xaf", false},            // overlong, three bytes
        {"\xed\xa0\x80", false},            // surrogate
        {"\xf4\x90\x80\x80", false},        // above U+10FFFF
        {"\xc3\x28", false},                // bad continuation
    };
    for (const auto& c : cases) EXPECT_EQ(FaceprintChecks::isValidUtf8(c.text), c.valid) << c.text;
}

// NaN and both infinities are refused by comparison, enrolment and both
// searches, and nothing reaches the store; packed 16-bit vectors, whose
// slots may look like NaN as floats, are not judged as floats.
TEST(FaceprintChecks, NonFiniteVectorsAreRefusedEverywhere) {
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float bad : values) {
        SCOPED_TRACE(bad);
        CapturedLog log;
        TestMatcher matcher(memoryOptions(), log.logger);
        ScriptedStore* store = matcher.useScriptedStore();
        const Faceprint good = floatFaceprint({1.f, 0.f, 0.f});
        const Faceprint odd = floatFaceprint({bad, 0.f, 0.f});
        std::string uuid;
        ASSERT_EQ(matcher.enrollIdentity(good, "ann", uuid), ErrorCode::NO_ERROR);
        const size_t calls = store->calls.size();

        float similarity = 0.f;
        EXPECT_EQ(runtimeErrorOf([&] { Matcher::getSimilarity(good.feature_vector, odd.feature_vector, similarity, false); }),
                  kNotFinite);
        EXPECT_EQ(runtimeErrorOf([&] { Matcher::getSimilarity(odd.feature_vector, good.feature_vector, similarity, false); }),
                  kNotFinite);
        EXPECT_EQ(runtimeErrorOf([&] { matcher.enrollIdentity(odd, "bob", uuid); }), kNotFinite);
        Candidate candidate;
        std::vector<Candidate> candidates;
        bool found = false;
        EXPECT_EQ(runtimeErrorOf([&] { matcher.identifyTopCandidate(odd, candidate, found, 0.f); }), kNotFinite);
        EXPECT_EQ(runtimeErrorOf([&] { matcher.identifyTopCandidates(odd, candidates, found, 3, 0.f); }),
                  kNotFinite);
        EXPECT_EQ(store->calls.size(), calls);
    }
    // Two packed 16-bit values 0x7fc0 and 0x7fc0 make a float NaN.
    Faceprint packed = Testing::packedFaceprint({0x7fc0, 0x7fc0});
    ASSERT_TRUE(std::isnan(packed.feature_vector[0]));
    float similarity = 0.f;
    EXPECT_EQ(Matcher::getSimilarity(packed.feature_vector, packed.feature_vector, similarity, true),
              ErrorCode::NO_ERROR);
}

// A metadata definition is not made by a refused Faceprint either.
TEST(FaceprintChecks, RefusedFaceprintsDefineNoMetadata) {
    CapturedLog log;
    TestMatcher matcher(memoryOptions(), log.logger);
    ScriptedStore* store = matcher.useScriptedStore();
    std::string uuid;
    EXPECT_EQ(runtimeErrorOf([&] {
                  matcher.enrollIdentity(floatFaceprint({std::nanf(""), 0.f}), "ann", uuid);
              }),
              kNotFinite);
    EXPECT_EQ(runtimeErrorOf([&] { matcher.enrollIdentity(floatFaceprint({1.f, 0.f}), "\xff\xfe", uuid); }),
              kNotUtf8);
    EXPECT_TRUE(log.contains("error|" + std::string(kNotUtf8)));
    EXPECT_EQ(matcher.metadata().template_size, 0u);
    EXPECT_TRUE(store->calls.empty());
    ASSERT_EQ(matcher.enrollIdentity(floatFaceprint({1.f, 0.f}), "Zo\xc3\xab", uuid), ErrorCode::NO_ERROR);
}

DbManager::CollectionMetadataInternal zed5(size_t size, bool packed = false) {
    DbManager::CollectionMetadataInternal metadata;
    metadata.template_size = size;
    metadata.model_name = "zed5";
    metadata.model_options.fr_vector_compression = packed;
    metadata.encryption = true;
    return metadata;
}

DbManager::Record unitRecord(size_t size, const std::string& identity) {
    return DbManager::Record{Testing::unitProbe(size), identity, DbManager::generateUUID()};
}

// What a wrong key makes of a record: random bytes of the same lengths.
DbManager::Record garbled(size_t size, size_t identityBytes, std::mt19937& random) {
    DbManager::Record record;
    record.feature_vector.resize(size);
    for (float& value : record.feature_vector) {
        const uint32_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
    }
    for (size_t i = 0; i < identityBytes; ++i) record.identity.push_back(static_cast<char>(random()));
    record.UUID = DbManager::generateUUID();
    return record;
}

TEST(FaceprintChecks, PlausibleRecords) {
    const auto metadata = zed5(128);
    EXPECT_TRUE(FaceprintChecks::isPlausibleRecord(unitRecord(128, "ann"), metadata));
    EXPECT_FALSE(FaceprintChecks::isPlausibleRecord(unitRecord(64, "ann"), metadata));        // length
    // Identities of any bytes, as earlier releases enrolled them: the vector
    // decides where the model's vectors have unit length, else the identity.
    EXPECT_TRUE(FaceprintChecks::isPlausibleRecord(unitRecord(128, "\xff"), metadata));
    auto custom = metadata;
    custom.model_name = "custom";
    EXPECT_FALSE(FaceprintChecks::isPlausibleRecord(unitRecord(128, "\xff"), custom));
    DbManager::Record nan = unitRecord(128, "ann");
    nan.feature_vector[5] = std::nanf("");
    EXPECT_FALSE(FaceprintChecks::isPlausibleRecord(nan, metadata));
    DbManager::Record huge = unitRecord(128, "ann");
    huge.feature_vector[5] = 1e20f;
    EXPECT_FALSE(FaceprintChecks::isPlausibleRecord(huge, metadata));
    // A model whose vectors are not known to be normalised: any finite size.
    EXPECT_TRUE(FaceprintChecks::isPlausibleRecord(huge, custom));
    // Packed values of a unit vector.
    std::vector<int16_t> values(128, 0);
    values[0] = 32767;
    const Faceprint packed = Testing::packedFaceprint(values);
    EXPECT_TRUE(FaceprintChecks::isPlausibleRecord(DbManager::Record{packed.feature_vector, "ann", "u"},
                                                   zed5(64, true)));

    std::mt19937 random(7);
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(FaceprintChecks::isPlausibleRecord(garbled(128, 0, random), metadata));
        EXPECT_FALSE(FaceprintChecks::isPlausibleRecord(garbled(64, 0, random), zed5(64, true)));
    }
}

// The judgement over a collection: a wrong key garbles every record and is
// refused; one odd record among sound ones is only counted.
TEST(FaceprintChecks, RecordsAreJudgedTogether) {
    CapturedLog log;
    const auto metadata = zed5(128);
    std::mt19937 random(11);
    std::vector<DbManager::Record> records;
    for (int i = 0; i < 5; ++i) records.push_back(garbled(128, 6, random));
    EXPECT_EQ(runtimeErrorOf([&] { FaceprintChecks::requireRecordsDecrypt(records, 0, metadata, *log.logger); }),
              kWrongKey);
    // Only the records from `first` on are judged.
    EXPECT_EQ(runtimeErrorOf([&] { FaceprintChecks::requireRecordsDecrypt(records, 5, metadata, *log.logger); }),
              "(no exception)");

    std::vector<DbManager::Record> sound;
    for (int i = 0; i < 3; ++i) sound.push_back(unitRecord(128, "p" + std::to_string(i)));
    sound.push_back(garbled(128, 6, random));  // written by an earlier release, say
    EXPECT_EQ(runtimeErrorOf([&] { FaceprintChecks::requireRecordsDecrypt(sound, 0, metadata, *log.logger); }),
              "(no exception)");
    EXPECT_TRUE(log.contains("warning|1 of 4 records do not look like enrolled Faceprints once decrypted"));
}

}  // namespace
}  // namespace Quillane
