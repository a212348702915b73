// The SDK's comparison, identification and collection operations.  The
// collection tests share the process-wide matcher, so each stands alone in
// its own test (the test runner gives every test a process of its own).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ql_sdk.h"

namespace Quillane {
namespace {

Faceprint faceprint(std::vector<float> values, const std::string& model = "zed5") {
    Faceprint f;
    f.feature_vector = std::move(values);
    f.sdk_version = SDK::getVersion();
    f.model_name = model;
    return f;
}

// A unit vector whose dot product with (1, 0) is exactly s.
std::vector<float> scoring(float s) { return {s, std::sqrt(1.f - s * s)}; }

ConfigurationOptions memoryOnly() {
    ConfigurationOptions options;
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_model = FacialRecognitionModel::LITE;  // built in: no model file looked for
    return options;
}

TEST(SdkSimilarity, MatchProbabilityPerModel) {
    struct Case {
        const char* model;
        float similarity;
        float probability;
    };
    for (const Case& c : {Case{"lite", 0.f, 0.0172f}, Case{"zed5", 0.3f, 0.4785f}, Case{"zed5", 0.4f, 0.9258f},
                          Case{"zed5", 0.5f, 0.9941f}, Case{"vav4", 0.4f, 0.9624f}, Case{"lite_v2", 0.4f, 0.9670f}}) {
        float probability = -1.f, similarity = -1.f;
        ASSERT_EQ(SDK::getSimilarity(faceprint({1.f, 0.f}, c.model), faceprint(scoring(c.similarity)), probability,
                                     similarity),
                  ErrorCode::NO_ERROR);
        EXPECT_EQ(similarity, c.similarity) << c.model;
        EXPECT_NEAR(probability, c.probability, 5e-5) << c.model << " " << c.similarity;
    }
}

TEST(SdkSimilarity, ClampingSizeMismatchAndUnknownModel) {
    float probability = 0.f, similarity = 0.f;
    // A vector just longer than unit length compared with itself.
    const Faceprint self = faceprint({0.6f, 0.80001f});
    ASSERT_EQ(SDK::getSimilarity(self, self, probability, similarity), ErrorCode::NO_ERROR);
    EXPECT_EQ(similarity, 1.f);
    EXPECT_GT(probability, 0.99f);

    similarity = 0.4f;
    EXPECT_EQ(SDK::getSimilarity(faceprint(std::vector<float>(128)), faceprint(std::vector<float>(512)), probability,
                                 similarity),
              ErrorCode::FAILED);
    EXPECT_EQ(similarity, 0.4f);
    EXPECT_NEAR(probability, 0.9258f, 5e-5);  // from the caller's similarity

    // The empty Faceprint of a photo without a face is named as such after
    // the model-name message, which callers may match on; a Faceprint with a
    // vector gets the model-name message alone.
    const char* const kEmptyFaceprint =
        "Unsupported model name: (none: this is the empty Faceprint, without a feature vector, returned when no "
        "face is found; check the result code and the found flag before using a Faceprint)";
    Faceprint unnamed = faceprint({1.f});
    unnamed.model_name.clear();
    const struct {
        Faceprint first, second;
        const char* message;
    } thrown[] = {
        {Faceprint{}, Faceprint{}, kEmptyFaceprint},
        {Faceprint{}, faceprint({1.f}), kEmptyFaceprint},
        {unnamed, unnamed, "Unsupported model name: "},
    };
    for (const auto& c : thrown) {
        try {
            SDK::getSimilarity(c.first, c.second, probability, similarity);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(SdkSimilarity, JsonForwarders) {
    Faceprint read;
    ASSERT_EQ(SDK::jsonToFaceprint(SDK::faceprintToJson(faceprint({0.5f, -0.25f})), read), ErrorCode::NO_ERROR);
    EXPECT_EQ(read.feature_vector, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_EQ(SDK::jsonToFaceprint("[]", read), ErrorCode::FAILED);
}

TEST(SdkCollections, IdentificationWithProbabilities) {
    SDK sdk(memoryOnly());
    ASSERT_EQ(sdk.createDatabaseConnection("ignored"), ErrorCode::NO_ERROR);
    EXPECT_THROW(sdk.createCollection(""), std::runtime_error);
    ASSERT_EQ(sdk.createLoadCollection("people"), ErrorCode::NO_ERROR);
    std::string uuidA, uuidB;
    ASSERT_EQ(sdk.enrollFaceprint(faceprint(scoring(0.5f)), "ann", uuidA), ErrorCode::NO_ERROR);
    ASSERT_EQ(sdk.enrollFaceprint(faceprint(scoring(0.45f)), "bob", uuidB), ErrorCode::NO_ERROR);
    const Faceprint probe = faceprint({1.f, 0.f});

    Candidate candidate;
    bool found = false;
    ASSERT_EQ(sdk.identifyTopCandidate(probe, candidate, found, 0.4f), ErrorCode::NO_ERROR);
    EXPECT_TRUE(found);
    EXPECT_EQ(candidate.UUID, uuidA);
    EXPECT_NEAR(candidate.match_probability, 0.9941f, 5e-5);
    ASSERT_EQ(sdk.identifyTopCandidate(probe, candidate, found, 0.9f), ErrorCode::NO_ERROR);
    EXPECT_FALSE(found);
    EXPECT_EQ(candidate.similarity_measure, 0.f);
    EXPECT_EQ(candidate.match_probability, 0.f);

    std::vector<Candidate> candidates(2);
    ASSERT_EQ(sdk.identifyTopCandidates(probe, candidates, found, 0, 0.4f), ErrorCode::FAILED);
    EXPECT_FALSE(found);
    EXPECT_EQ(candidates.size(), 2u);  // left as it was
    ASSERT_EQ(sdk.identifyTopCandidates(probe, candidates, found, 1, 0.9f), ErrorCode::NO_ERROR);
    EXPECT_TRUE(candidates.empty());
    ASSERT_EQ(sdk.identifyTopCandidates(probe, candidates, found, 3, 0.45f), ErrorCode::NO_ERROR);
    ASSERT_EQ(candidates.size(), 2u);  // 0.45 reaches the threshold: top-N includes it
    EXPECT_EQ(candidates[0].identity, "ann");
    EXPECT_EQ(candidates[1].identity, "bob");
    EXPECT_GT(candidates[1].match_probability, 0.f);

    std::vector<Candidate> batch{Candidate{}, Candidate{}, Candidate{}};
    std::vector<bool> flags;
    ASSERT_EQ(sdk.batchIdentifyTopCandidate({probe, faceprint({0.f, -1.f})}, batch, flags, 0.4f),
              ErrorCode::NO_ERROR);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    EXPECT_EQ(batch[0].identity, "ann");
    EXPECT_EQ(batch[1].match_probability, 0.f);
    ASSERT_EQ(sdk.batchIdentifyTopCandidate({}, batch, flags, 0.4f), ErrorCode::NO_ERROR);
    EXPECT_TRUE(batch.empty() && flags.empty());

    uint32_t removed = 0;
    EXPECT_EQ(sdk.removeByIdentity("bob", removed), ErrorCode::NO_ERROR);
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(sdk.removeByUUID(uuidA), ErrorCode::NO_ERROR);
    std::unordered_multimap<std::string, std::string> identities;
    EXPECT_EQ(sdk.getCollectionIdentities("people", identities), ErrorCode::NO_ERROR);
    EXPECT_TRUE(identities.empty());
}

// createDatabaseConnection under NONE builds no matcher: a later SDK with
// other options is the one whose options the matcher takes.
TEST(SdkCollections, ConnectionUnderNoneBuildsNoMatcher) {
    SDK first(memoryOnly());
    ASSERT_EQ(first.createDatabaseConnection("x"), ErrorCode::NO_ERROR);
    ConfigurationOptions compressed = memoryOnly();
    compressed.fr_vector_compression = true;
    SDK second(compressed);
    std::string uuid;
    Faceprint packed = faceprint({0.f, 0.f});
    packed.model_options.fr_vector_compression = true;
    ASSERT_EQ(second.enrollFaceprint(packed, "ann", uuid), ErrorCode::NO_ERROR);
    // The matcher reads vectors as packed 16-bit values: 16384 * 16384 * 2.
    Faceprint probe = packed;
    const int16_t values[4] = {16384, 16384, 0, 0};
    std::memcpy(probe.feature_vector.data(), values, sizeof(values));
    ASSERT_EQ(second.removeByUUID(uuid), ErrorCode::NO_ERROR);
    ASSERT_EQ(second.enrollFaceprint(probe, "ann", uuid), ErrorCode::NO_ERROR);
    Candidate candidate;
    bool found = false;
    ASSERT_EQ(first.identifyTopCandidate(probe, candidate, found, 0.4f), ErrorCode::NO_ERROR);
    EXPECT_TRUE(found);
    EXPECT_EQ(candidate.similarity_measure, 0.5f);
}

}  // namespace
}  // namespace Quillane
