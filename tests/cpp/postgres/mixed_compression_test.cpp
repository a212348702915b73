// Two SDKs of one process that differ in vector compression share the
// process-wide matcher, which the first of them builds.  Whichever builds
// it, each searches a collection of its own kind right: every real
// Faceprint finds itself, none another person, in both persistent stores;
// a Faceprint of the other kind is refused with an error naming both
// settings.  Every test runs in a process of its own, so each builds the
// process-wide matcher afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stored_backend.h"

namespace Quillane {
namespace {

using namespace StoredTest;

// The faces of every photo of several people in the shared data.
std::vector<Faceprint> everyFace(bool compressed) {
    std::vector<Faceprint> faces;
    for (const auto& [photo, count] : {std::pair<const char*, std::size_t>{"faceapi_sample5.jpg", 5},
                                       {"deepface_selfie-many-people.jpg", 4},
                                       {"deepface_couple.jpg", 2}}) {
        for (Faceprint& faceprint : realFaceprints(FacialRecognitionModel::LITE, compressed, photo, count))
            faces.push_back(std::move(faceprint));
    }
    return faces;
}

using MixedParam = std::tuple<Store, bool>;  // the store; whether the matcher's builder compresses

class MixedCompression : public ::testing::TestWithParam<MixedParam> {
protected:
    void SetUp() override {
        if (std::get<0>(GetParam()) == Store::Postgres && !PgTest::serverConfigured())
            GTEST_SKIP() << "QL_PG_PORT names no test server";
    }
};

TEST_P(MixedCompression, EachSdkFindsEveryFaceOfItsOwnKind) {
    const auto [store, builderCompresses] = GetParam();
    Backend backend(store, "ql_mixed");
    const auto options = [&](bool compressed) {
        ConfigurationOptions configured = backend.options(kRightKey, compressed);
        configured.fr_model = FacialRecognitionModel::LITE;
        return configured;
    };
    SDK builder(options(builderCompresses));
    SDK other(options(!builderCompresses));
    ASSERT_EQ(builder.createDatabaseConnection(backend.connection()), ErrorCode::NO_ERROR);  // builds the matcher

    struct Kind {
        SDK* sdk;
        const char* collection;
        std::vector<Faceprint> faces;
        std::vector<std::string> UUIDs;
    };
    Kind kinds[] = {{&other, "other_kind", everyFace(!builderCompresses), {}},
                    {&builder, "builder_kind", everyFace(builderCompresses), {}}};
    for (Kind& kind : kinds) {
        SCOPED_TRACE(kind.collection);
        ASSERT_EQ(kind.sdk->createLoadCollection(kind.collection), ErrorCode::NO_ERROR);
        for (std::size_t i = 0; i < kind.faces.size(); ++i) {
            kind.UUIDs.emplace_back();
            ASSERT_EQ(kind.sdk->enrollFaceprint(kind.faces[i], "face " + std::to_string(i), kind.UUIDs.back()),
                      ErrorCode::NO_ERROR);
        }
    }
    for (Kind& kind : kinds) {
        SCOPED_TRACE(kind.collection);
        // Loaded afresh, so that the records come from the store.
        ASSERT_EQ(kind.sdk->loadCollection(kind.collection), ErrorCode::NO_ERROR);
        for (std::size_t i = 0; i < kind.faces.size(); ++i) {
            Candidate best;
            bool found = false;
            ASSERT_EQ(kind.sdk->identifyTopCandidate(kind.faces[i], best, found, 0.5f), ErrorCode::NO_ERROR);
            EXPECT_TRUE(found) << i;
            EXPECT_EQ(best.UUID, kind.UUIDs[i]) << i;
            EXPECT_GT(best.similarity_measure, 0.99f) << i;
            std::vector<Candidate> candidates;
            ASSERT_EQ(kind.sdk->identifyTopCandidates(kind.faces[i], candidates, found, 3, 0.5f),
                      ErrorCode::NO_ERROR);
            ASSERT_FALSE(candidates.empty()) << i;
            EXPECT_EQ(candidates[0].UUID, kind.UUIDs[i]) << i;
        }
        // A Faceprint of the other kind is refused, naming both settings.
        const Kind& otherKind = &kind == &kinds[0] ? kinds[1] : kinds[0];
        const bool packed = kind.faces[0].model_options.fr_vector_compression;
        Candidate best;
        bool found = false;
        EXPECT_EQ(PgTest::runtimeErrorOf([&] { kind.sdk->identifyTopCandidate(otherKind.faces[0], best, found, 0.5f); }),
                  "[Error] Faceprint metadata does not match metadata in collection\n[Got]      Size: " +
                      std::to_string(otherKind.faces[0].feature_vector.size()) +
                      ", Model Name: lite, Model Options: " + (packed ? "none" : "matchSpeedOpt") +
                      ", Database encryption: true\n[Expected] Size: " +
                      std::to_string(kind.faces[0].feature_vector.size()) + ", Model Name: lite, Model Options: " +
                      (packed ? "matchSpeedOpt" : "none") + ", Database encryption: true");
    }
    // One-to-one, a packed Faceprint is never read as floats or the other
    // way round, whatever its size.
    Faceprint floats = kinds[0].faces[0], packedFace = kinds[0].faces[0];
    floats.model_options.fr_vector_compression = false;
    packedFace.model_options.fr_vector_compression = true;
    float probability = 0.f, similarity = -2.f;
    EXPECT_EQ(SDK::getSimilarity(floats, packedFace, probability, similarity), ErrorCode::FAILED);
    EXPECT_EQ(SDK::getSimilarity(packedFace, floats, probability, similarity), ErrorCode::FAILED);
}

INSTANTIATE_TEST_SUITE_P(Stores, MixedCompression,
                         ::testing::Combine(::testing::Values(Store::Sqlite, Store::Postgres), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<MixedParam>& info) {
                             return std::string(std::get<0>(info.param) == Store::Sqlite ? "Sqlite" : "Postgres") +
                                    (std::get<1>(info.param) ? "_BuiltCompressed" : "_BuiltPlain");
                         });

}  // namespace
}  // namespace Quillane
