// What the matcher refuses to compare (vectors longer than unit, non-finite
// ones), what a store leaves out of memory, and how it tells a wrong key.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <cstring>
#include <cstdio>
#include <spdlog/sinks/null_sink.h>

#include "faceprint_checks.h"
#include "matcher_test_support.h"
#include "util/cryptography/template_crypto.h"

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
const char kLongerThanUnit[] =
    "[Error] Faceprint feature vector is longer than unit length; it would outscore every genuine match, so it "
    "cannot be compared, enrolled or searched";
const char kLooksRandom[] =
    "[Error] Faceprint feature vector holds values of 2^64 or more beside ordinary ones, as random bits do; a load "
    "could not tell its row from one written with another key, so it cannot be enrolled";
const char kWrongKey[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

using FaceprintChecks::Verdict;

// Random bytes of `slots` float slots, as a wrong key leaves a template.
std::vector<float> randomBits(size_t slots, std::mt19937& random) {
    std::vector<float> values(slots);
    for (float& value : values) {
        const uint32_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
    }
    return values;
}

std::vector<float> quantisedUnit(size_t values) {
    std::vector<int16_t> q(values, 0);
    for (size_t i = 0; i < values; ++i) q[i] = Testing::quantise(float(i % 2 ? 1 : -1) / std::sqrt(float(values)));
    return Testing::pack(q);
}

// Feature vectors that may not be compared (not finite, or packed values
// longer than unit) are refused by comparison (as FAILED, the similarity
// untouched), enrolment and both searches, and nothing reaches the store;
// shorter vectors, zero included, are taken.
TEST(FaceprintChecks, VectorsNotFiniteOrPackedLongerThanUnitAreRefusedEverywhere) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        Faceprint faceprint;
        const char* error;
    } cases[] = {
        {"NaN", floatFaceprint({nan, 0.f, 0.f}), kNotFinite},
        {"infinity", floatFaceprint({inf, 0.f, 0.f}), kNotFinite},
        {"minus infinity", floatFaceprint({-inf, 0.f, 0.f}), kNotFinite},
        {"NaN beside 1e30", floatFaceprint({1e30f, 1e30f, nan}), kNotFinite},
        {"packed at full scale", Testing::packedFaceprint({32767, 32767, 32767, 32767, 0, 0}), kLongerThanUnit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        TestMatcher matcher(memoryOptions(c.faceprint.model_options.fr_vector_compression), log.logger);
        ScriptedStore* store = matcher.useScriptedStore();
        Faceprint good = floatFaceprint({1.f, 0.f, 0.f});
        if (c.faceprint.model_options.fr_vector_compression) good = Testing::packedFaceprint({32767, 0, 0, 0, 0, 0});
        std::string uuid;
        ASSERT_EQ(matcher.enrollIdentity(good, "ann", uuid), ErrorCode::NO_ERROR);
        const size_t calls = store->calls.size();

        const bool packed = c.faceprint.model_options.fr_vector_compression;
        float similarity = -7.f;
        EXPECT_EQ(Matcher::getSimilarity(good.feature_vector, c.faceprint.feature_vector, similarity, packed),
                  ErrorCode::FAILED);
        EXPECT_EQ(Matcher::getSimilarity(c.faceprint.feature_vector, good.feature_vector, similarity, packed),
                  ErrorCode::FAILED);
        EXPECT_EQ(similarity, -7.f);
        EXPECT_EQ(runtimeErrorOf([&] { matcher.enrollIdentity(c.faceprint, "mallory", uuid); }), c.error);
        Candidate candidate;
        std::vector<Candidate> candidates;
        bool found = false;
        EXPECT_EQ(runtimeErrorOf([&] { matcher.identifyTopCandidate(c.faceprint, candidate, found, 0.f); }), c.error);
        EXPECT_EQ(runtimeErrorOf([&] { matcher.identifyTopCandidates(c.faceprint, candidates, found, 3, 0.f); }),
                  c.error);
        EXPECT_EQ(store->calls.size(), calls);
    }
    // Shorter vectors can only lose: taken, as is unit length up to rounding.
    for (const auto& values : {std::vector<float>{0.f, 0.f, 0.f}, std::vector<float>{1e-4f, 0.f, 0.f},
                               std::vector<float>{0.6f, 0.8f, 0.f}, std::vector<float>{1.0004f, 0.f, 0.f}}) {
        float similarity = 0.f;
        EXPECT_EQ(Matcher::getSimilarity(values, values, similarity, false), ErrorCode::NO_ERROR) << values[0];
    }
    // Two packed 16-bit values 0x7fc0 and 0x7fc0 make a float NaN; packed,
    // they are values below full scale.
    Faceprint packed = Testing::packedFaceprint({0x3fc0, 0x3fc0});
    float similarity = 0.f;
    EXPECT_EQ(Matcher::getSimilarity(packed.feature_vector, packed.feature_vector, similarity, true),
              ErrorCode::NO_ERROR);
}

std::vector<float> scaled(std::vector<float> values, float factor) {
    for (float& v : values) v *= factor;
    return values;
}

// A finite float vector longer than unit counts as the unit vector of its
// direction, as a probe, as a record and in a one-to-one comparison, so it
// never outscores a genuine match; the store is handed the vector as given.
TEST(FaceprintChecks, FloatVectorsLongerThanUnitCountAsTheirDirection) {
    const std::vector<float> ann{1.f, 0.f, 0.f}, mallory{0.6f, 0.8f, 0.f}, probe{0.96f, 0.28f, 0.f};
    for (const float length : {1.0006f, 30.f, 1e15f}) {
        SCOPED_TRACE(length);
        CapturedLog log;
        TestMatcher matcher(memoryOptions(), log.logger);
        ScriptedStore* store = matcher.useScriptedStore();
        std::string uuid;
        ASSERT_EQ(matcher.enrollIdentity(floatFaceprint(ann), "ann", uuid), ErrorCode::NO_ERROR);
        // Mallory's direction scores 0.8 against the probe, ann 0.96; at its
        // stored length mallory's score would be 0.8 times that length.
        ASSERT_EQ(matcher.enrollIdentity(floatFaceprint(scaled(mallory, length)), "mallory", uuid),
                  ErrorCode::NO_ERROR);
        EXPECT_EQ(store->enrolled.back(), scaled(mallory, length));
        for (const float probeLength : {1.f, length}) {
            const Faceprint asked = floatFaceprint(scaled(probe, probeLength));
            Candidate best;
            bool found = false;
            ASSERT_EQ(matcher.identifyTopCandidate(asked, best, found, 0.5f), ErrorCode::NO_ERROR);
            EXPECT_EQ(best.identity, "ann");
            EXPECT_NEAR(best.similarity_measure, 0.96f, 1e-5f);
            std::vector<Candidate> candidates;
            ASSERT_EQ(matcher.identifyTopCandidates(asked, candidates, found, 2, 0.5f), ErrorCode::NO_ERROR);
            ASSERT_EQ(candidates.size(), 2u);
            EXPECT_EQ(candidates[0].identity, "ann");
            EXPECT_EQ(candidates[1].identity, "mallory");
            EXPECT_NEAR(candidates[1].similarity_measure, 0.8f, 1e-5f);
        }
        float similarity = 0.f;
        ASSERT_EQ(Matcher::getSimilarity(scaled(probe, length), scaled(mallory, length), similarity, false),
                  ErrorCode::NO_ERROR);
        EXPECT_NEAR(similarity, 0.8f, 1e-5f);
    }
}

// A refused Faceprint defines no metadata; identities of any bytes are
// taken, as the store compares them as bytes.  A vector that a load would
// take for random bits (a value of 2^64 or more beside ordinary ones) is
// refused at enrolment, where its row would never load again, but compared
// as its direction as a probe.
TEST(FaceprintChecks, RefusedFaceprintsDefineNoMetadataAndIdentitiesAreBytes) {
    CapturedLog log;
    TestMatcher matcher(memoryOptions(), log.logger);
    ScriptedStore* store = matcher.useScriptedStore();
    std::string uuid;
    EXPECT_EQ(runtimeErrorOf([&] { matcher.enrollIdentity(floatFaceprint({std::nanf(""), 0.f}), "ann", uuid); }),
              kNotFinite);
    EXPECT_EQ(runtimeErrorOf([&] { matcher.enrollIdentity(floatFaceprint({1e30f, 0.f, 0.f, 0.f}), "ann", uuid); }),
              kLooksRandom);
    EXPECT_EQ(matcher.metadata().template_size, 0u);
    EXPECT_TRUE(store->calls.empty());
    for (const std::string& identity : {std::string("\xff\xfe"), std::string("a\0b", 3), std::string("caf\xe9")})
        EXPECT_EQ(matcher.enrollIdentity(floatFaceprint({1.f, 0.f, 0.f, 0.f}), identity, uuid), ErrorCode::NO_ERROR);
    Candidate best;
    bool found = false;
    ASSERT_EQ(matcher.identifyTopCandidate(floatFaceprint({1e30f, 0.f, 0.f, 0.f}), best, found, 0.5f),
              ErrorCode::NO_ERROR);
    EXPECT_TRUE(found);
}

// The verdict on one vector: random bits are told by what they produce,
// never by length or by a norm that can only lose.
TEST(FaceprintChecks, Verdicts) {
    std::mt19937 random(5);
    std::vector<float> bytesOfFloats = Testing::unitProbe(512);  // a float vector read as packed values
    for (size_t i = 0; i < bytesOfFloats.size(); ++i) bytesOfFloats[i] = (i % 2 ? 0.04f : -0.045f);
    const struct {
        const char* what;
        std::vector<float> values;
        bool packed;
        Verdict verdict;
    } cases[] = {
        {"unit", Testing::unitProbe(128), false, Verdict::Sound},
        {"zero", std::vector<float>(512, 0.f), false, Verdict::Sound},
        {"1e-4", {1e-4f, 0.f, 0.f, 0.f}, false, Verdict::Sound},
        {"one value", {1.f}, false, Verdict::Sound},
        {"2000", {2000.f, 0.f, 0.f, 0.f}, false, Verdict::LongerThanUnit},
        {"1.0006 x unit", Testing::withScore(128, 1.0006f), false, Verdict::LongerThanUnit},
        {"1e30 x ones", std::vector<float>(128, 1e30f), false, Verdict::LongerThanUnit},
        {"1e30 x ones and a NaN", {1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, std::nanf("")}, false,
         Verdict::Incomparable},
        {"all NaN", std::vector<float>(128, std::nanf("")), false, Verdict::Incomparable},
        {"random 128", randomBits(128, random), false, Verdict::RandomBits},
        {"random 512", randomBits(512, random), false, Verdict::RandomBits},
        {"packed unit", quantisedUnit(256), true, Verdict::Sound},
        {"packed zero", std::vector<float>(64, 0.f), true, Verdict::Sound},
        {"packed random 64 slots", randomBits(64, random), true, Verdict::RandomBits},
        {"packed random 256 slots", randomBits(256, random), true, Verdict::RandomBits},
        {"packed full scale", Testing::pack(std::vector<int16_t>(128, 32767)), true, Verdict::Incomparable},
        {"packed bytes of floats", bytesOfFloats, true, Verdict::Incomparable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(FaceprintChecks::judge(c.values, c.packed).verdict), int(c.verdict)) << c.what;
    // Every record of random floats or packed values of sizes the models
    // make shows it.
    for (int i = 0; i < 1000; ++i) {
        for (size_t size : {125, 128, 256, 512})
            for (bool packed : {false, true})
                ASSERT_EQ(int(FaceprintChecks::judge(randomBits(size, random), packed).verdict),
                          int(Verdict::RandomBits))
                    << size << " " << packed;
    }
}

DbManager::Record record(std::vector<float> values) {
    return DbManager::Record{std::move(values), "person", DbManager::generateUUID()};
}

// A load: random records and ones that may not be compared stay out of
// memory, each named in a WARN line; most records random with overwhelming
// evidence is a wrong key.
TEST(FaceprintChecks, LoadedRecordsAreScreened) {
    std::mt19937 random(11);
    {
        CapturedLog log;
        std::vector<DbManager::Record> records;
        for (int i = 0; i < 5; ++i) records.push_back(record(randomBits(128, random)));
        EXPECT_EQ(runtimeErrorOf([&] {
                      FaceprintChecks::screenLoadedRecords(records, 0, false, true, "faces", *log.logger);
                  }),
                  kWrongKey);
        // Read without a key, the same records are only left out.
        FaceprintChecks::screenLoadedRecords(records, 0, false, false, "faces", *log.logger);
        EXPECT_TRUE(records.empty());
    }
    {
        // Four genuine records, one random row, one NaN row and one huge
        // one; only the records from `first` on are judged.  The huge one
        // is kept as its direction.
        CapturedLog log;
        std::vector<DbManager::Record> records{record(randomBits(128, random))};
        for (int i = 0; i < 4; ++i) records.push_back(record(Testing::withScore(128, 0.1f * float(i))));
        const DbManager::Record garbage = record(randomBits(128, random));
        const DbManager::Record notFinite = record(std::vector<float>(128, std::nanf("")));
        const DbManager::Record huge = record(std::vector<float>(128, 1e30f));
        records.push_back(garbage);
        records.push_back(notFinite);
        records.push_back(huge);
        FaceprintChecks::screenLoadedRecords(records, 1, false, true, "faces", *log.logger);
        ASSERT_EQ(records.size(), 6u);
        for (const auto& kept : records) {
            EXPECT_NE(kept.UUID, garbage.UUID);
            EXPECT_NE(kept.UUID, notFinite.UUID);
        }
        EXPECT_EQ(records.back().UUID, huge.UUID);
        for (float value : records.back().feature_vector) EXPECT_NEAR(value, 1.0 / std::sqrt(128.0), 1e-7);
        EXPECT_TRUE(log.contains("warning|Record " + garbage.UUID +
                                 " of collection \"faces\" is left out of memory: its template looks like random bits "
                                 "(a row written without this key, or damaged); its row is kept"));
        EXPECT_TRUE(log.contains("warning|Record " + notFinite.UUID +
                                 " of collection \"faces\" is left out of memory: its feature vector is longer than "
                                 "unit length or not finite, so it would outscore every genuine match; its row is "
                                 "kept"));
        EXPECT_TRUE(log.contains("info|1 records of collection \"faces\" are longer than unit length; each is "
                                 "compared as the unit vector of its direction, and its row is kept as it is"));
    }
    {
        // A collection that no Faceprint has defined: the store only
        // guesses its layout, so a record longer than unit as floats may be
        // packed values and is left out rather than rescaled.
        CapturedLog log;
        std::vector<DbManager::Record> records{record(Testing::withScore(128, 0.5f)),
                                               record(Testing::withScore(128, 1.0006f))};
        std::vector<DbManager::Record> guessed = records;
        FaceprintChecks::screenLoadedRecords(guessed, 0, false, false, "faces", *log.logger, false);
        ASSERT_EQ(guessed.size(), 1u);
        EXPECT_EQ(guessed[0].UUID, records[0].UUID);
        FaceprintChecks::screenLoadedRecords(records, 0, false, false, "faces", *log.logger, true);
        EXPECT_EQ(records.size(), 2u);
    }
    {
        // A collection of huge vectors only: kept as their directions, no
        // evidence of a key.
        CapturedLog log;
        std::vector<DbManager::Record> records;
        for (int i = 0; i < 3; ++i) records.push_back(record(std::vector<float>(128, 1e30f)));
        FaceprintChecks::screenLoadedRecords(records, 0, false, true, "faces", *log.logger);
        EXPECT_EQ(records.size(), 3u);
    }
    {
        // One record of a few values holds too little evidence to refuse.
        CapturedLog log;
        std::vector<DbManager::Record> records{record({1e30f, 0.f, 0.f, 0.f})};
        FaceprintChecks::screenLoadedRecords(records, 0, false, true, "faces", *log.logger);
        EXPECT_TRUE(records.empty());
    }
}


// How many loads through a random key the judgement lets through, per kind
// of collection (printed for the record).  Collections of records of 128
// values or more are refused (a record of 64 packed slots lets about 3 loads
// in a million through: its random values fail one of the tests of
// randomness, and the record is then left out as too long rather than taken
// as evidence of the key); collections of records of a few values may load,
// as no judgement can tell their values from random ones, and then keep in
// memory only the records that show no random bits.  The initialisation
// vectors are random, so each run draws new values.
TEST(FaceprintChecks, RandomKeyLoadsLetThrough) {
    const struct {
        const char* what;
        size_t records;
        size_t slots;
        bool packed;
        size_t maxLetThrough;  // of 10,000
    } cases[] = {
        {"1 record of 128 floats (lite)", 1, 128, false, 0},
        {"5 records of 128 floats (lite)", 5, 128, false, 0},
        {"1 record of 512 floats (zed5)", 1, 512, false, 0},
        {"1 record of 64 packed slots (lite, compressed)", 1, 64, true, 2},
        {"60 records of 4 floats", 60, 4, false, 100},
        {"4 records of 4 floats", 4, 4, false, 10000},
        {"1 record of 4 floats", 1, 4, false, 10000},
        {"30 records of 1 packed slot", 30, 1, true, 10000},
        {"4 records of 1 packed slot", 4, 1, true, 10000},
        {"4 records of 4 packed slots", 4, 4, true, 10000},
    };
    auto quiet = std::make_shared<spdlog::logger>("quiet", std::make_shared<spdlog::sinks::null_sink_mt>());
    std::mt19937 random(2026);
    const auto randomKey = [&] {
        std::array<uint8_t, 16> key{};
        for (auto& byte : key) byte = static_cast<uint8_t>(random());
        return key;
    };
    for (const auto& c : cases) {
        Util::Cryptography::TemplateCrypto writer(randomKey());
        std::vector<std::vector<float>> sealed(c.records);
        for (size_t r = 0; r < c.records; ++r) {
            std::vector<float> plain = c.packed ? quantisedUnit(2 * c.slots) : Testing::withScore(c.slots, 0.6f);
            writer.encryptBuffer(plain, sealed[r]);
        }
        size_t letThrough = 0;
        const int trials = 10000;
        for (int trial = 0; trial < trials; ++trial) {
            Util::Cryptography::TemplateCrypto reader(randomKey());
            std::vector<DbManager::Record> records(c.records);
            for (size_t r = 0; r < c.records; ++r)
                reader.decryptBuffer(reinterpret_cast<const unsigned char*>(sealed[r].data()),
                                     sealed[r].size() * sizeof(float), records[r].feature_vector);
            try {
                FaceprintChecks::screenLoadedRecords(records, 0, c.packed, true, "faces", *quiet);
                ++letThrough;
            } catch (const std::runtime_error&) {
            }
        }
        std::printf("random-key loads let through: %-48s %5zu of %d\n", c.what, letThrough, trials);
        EXPECT_LE(letThrough, c.maxLetThrough) << c.what;
    }
}

}  // namespace
}  // namespace Quillane
