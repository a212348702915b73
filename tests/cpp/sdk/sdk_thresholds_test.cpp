// Every SDK operation that takes a threshold refuses a NaN one, with the
// error it gives other input it refuses: detectSpoof answers FAILED as for a
// face it cannot align, identifyTopCandidates FAILED with an ERROR line as
// for zero candidates, and identifyTopCandidate and
// batchIdentifyTopCandidate throw as for a probe that cannot be searched.
// Every comparison with NaN is false, so without the refusal the spoof check
// would call every face REAL and the searches would find nobody.
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ql_sdk.h"
#include "sdk_test_support.h"

using namespace Quillane;
using sdktest::captureLog;
using sdktest::EnvGuard;
using sdktest::LogLine;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const char kSearchRefusal[] = "[Error] Identification threshold is NaN; a search compares similarities with a number";

Faceprint faceprint(std::vector<float> values) {
    Faceprint f;
    f.feature_vector = std::move(values);
    f.sdk_version = SDK::getVersion();
    f.model_name = "lite";
    return f;
}

Candidate marked() {
    Candidate c;
    c.identity = "as it was";
    return c;
}

// Runs `operation`; `untouched` then gets what `check` says about the
// outputs, also when the operation throws.
template <typename Operation, typename Check>
ErrorCode observed(bool& untouched, Operation&& operation, Check&& check) {
    struct Observer {
        bool& untouched;
        Check& check;
        ~Observer() { untouched = check(); }
    } observer{untouched, check};
    return operation();
}

struct Call {
    const char* name;
    // Runs the operation; `untouched` tells whether its outputs kept the
    // values they started from.
    std::function<ErrorCode(float threshold, bool& untouched)> run;
    const char* thrown;             // the refusal's exception, or nullptr for FAILED
    std::vector<LogLine> refusalLog;
};

TEST(SdkThresholds, NaNIsRefusedByEveryOperationThatTakesOne) {
    EnvGuard level("QL_LOG_LEVEL", std::nullopt);
    ConfigurationOptions options;
    options.models_path = qltest::modelsDir();  // the spoof archive
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_model = FacialRecognitionModel::LITE;
    SDK sdk(options);
    ASSERT_EQ(sdk.setImage(qltest::photo("astronaut.png")), ErrorCode::NO_ERROR);
    FaceBoxAndLandmarks face;
    bool hasFace = false;
    ASSERT_EQ(sdk.detectLargestFace(face, hasFace), ErrorCode::NO_ERROR);
    ASSERT_EQ(sdk.createLoadCollection("people"), ErrorCode::NO_ERROR);
    std::string uuid;
    ASSERT_EQ(sdk.enrollFaceprint(faceprint({0.6f, 0.8f}), "ann", uuid), ErrorCode::NO_ERROR);
    const Faceprint probe = faceprint({1.f, 0.f});  // scores 0.6 with ann

    auto topCandidates = [&](uint32_t n) {
        return [&, n](float threshold, bool& untouched) {
            std::vector<Candidate> list{marked()};
            bool found = true;
            return observed(
                untouched, [&] { return sdk.identifyTopCandidates(probe, list, found, n, threshold); },
                [&] { return list.size() == 1 && list[0].identity == "as it was"; });
        };
    };
    auto batch = [&](std::vector<Faceprint> probes) {
        return [&, probes](float threshold, bool& untouched) {
            std::vector<Candidate> candidates{marked(), marked(), marked()};
            std::vector<bool> flags{true};
            return observed(
                untouched, [&] { return sdk.batchIdentifyTopCandidate(probes, candidates, flags, threshold); },
                [&] { return candidates.size() == 3 && flags == std::vector<bool>{true}; });
        };
    };
    const std::vector<Call> calls = {
        {"detectSpoof",
         [&](float threshold, bool& untouched) {
             SpoofLabel label = SpoofLabel::FAKE;
             float score = -7.f;
             return observed(
                 untouched, [&] { return sdk.detectSpoof(face, label, score, threshold); },
                 [&] { return label == SpoofLabel::FAKE && score == -7.f; });
         },
         nullptr,
         {}},
        {"identifyTopCandidate",
         [&](float threshold, bool& untouched) {
             Candidate candidate = marked();
             bool found = false;
             return observed(
                 untouched, [&] { return sdk.identifyTopCandidate(probe, candidate, found, threshold); },
                 [&] { return candidate.identity == "as it was" && !found; });
         },
         kSearchRefusal,
         {}},
        {"batchIdentifyTopCandidate", batch({probe}), kSearchRefusal, {}},
        {"batchIdentifyTopCandidate without probes", batch({}), kSearchRefusal, {}},
        {"identifyTopCandidates of 1", topCandidates(1), nullptr,
         {{"error", "The identification threshold must be a number, not NaN"}}},
        {"identifyTopCandidates of 3", topCandidates(3), nullptr,
         {{"error", "The identification threshold must be a number, not NaN"}}},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        // A number is taken, and the outputs then change: the refusal below
        // is the NaN's doing, and "untouched" can see a change.
        bool untouched = true;
        EXPECT_EQ(call.run(0.5f, untouched), ErrorCode::NO_ERROR);
        EXPECT_FALSE(untouched);

        untouched = false;
        ErrorCode code = ErrorCode::NO_ERROR;
        std::string thrown = "(nothing)";
        const std::vector<LogLine> log = captureLog([&] {
            try {
                code = call.run(kNaN, untouched);
            } catch (const std::runtime_error& e) {
                thrown = e.what();
            }
        });
        if (call.thrown == nullptr) {
            EXPECT_EQ(code, ErrorCode::FAILED);
            EXPECT_EQ(thrown, "(nothing)");
        } else {
            EXPECT_EQ(thrown, call.thrown);
        }
        EXPECT_TRUE(untouched);
        EXPECT_EQ(log, call.refusalLog);
    }
}

}  // namespace
