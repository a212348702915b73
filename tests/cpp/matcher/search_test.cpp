// Top-1 search: threshold and tie rules, clamping, skipped records and the
// early-stopping scan of projected templates.
#include <gtest/gtest.h>

#include "matcher_test_support.h"

namespace Quillane {
namespace {

using Testing::CapturedLog;
using Testing::floatFaceprint;
using Testing::memoryOptions;
using Testing::packedFaceprint;
using Testing::TestMatcher;
using Testing::unitProbe;
using Testing::withScore;

struct TopOne {
    ErrorCode code;
    bool found;
    Candidate candidate;
};

TopOne search(Matcher& matcher, const Faceprint& probe, float threshold) {
    TopOne result{ErrorCode::FAILED, true, {}};
    result.candidate.identity = "caller's";
    result.code = matcher.identifyTopCandidate(probe, result.candidate, result.found, threshold);
    return result;
}

void enroll(Matcher& matcher, const Faceprint& faceprint, const std::string& identity) {
    std::string uuid;
    ASSERT_EQ(matcher.enrollIdentity(faceprint, identity, uuid), ErrorCode::NO_ERROR);
}

TEST(TopOne, ThresholdTiesAndEmptyCollection) {
    CapturedLog log;
    TestMatcher matcher(memoryOptions(), log.logger);
    const Faceprint probe = floatFaceprint(unitProbe(4));

    TopOne empty = search(matcher, probe, 0.4f);
    EXPECT_EQ(empty.code, ErrorCode::NO_ERROR);
    EXPECT_FALSE(empty.found);
    EXPECT_EQ(empty.candidate.similarity_measure, 0.4f);
    EXPECT_EQ(empty.candidate.identity, "caller's");

    enroll(matcher, floatFaceprint(withScore(4, 0.5f)), "equal");  // exactly the threshold below
    enroll(matcher, floatFaceprint(withScore(4, 0.75f)), "first");
    enroll(matcher, floatFaceprint(withScore(4, 0.75f)), "second");
    EXPECT_FALSE(search(matcher, probe, 0.75f).found);  // equal to the threshold: no match
    TopOne tie = search(matcher, probe, 0.4f);
    EXPECT_TRUE(tie.found);
    EXPECT_EQ(tie.candidate.identity, "first");  // the earlier of equal scores
    EXPECT_EQ(tie.candidate.similarity_measure, 0.75f);
    EXPECT_FALSE(search(matcher, probe, 0.5f).candidate.identity == "equal");

    TopOne high = search(matcher, probe, 1.5f);
    EXPECT_FALSE(high.found);
    EXPECT_TRUE(log.contains(
        "warning|Identification threshold has been set to more than 1 which means there will never be a match. For "
        "information on choosing a threshold visit: https://docs.quillane.dev/matching/choosing-a-threshold"));
}

TEST(TopOne, QuantisedScoreAboveOneIsReportedAsOne) {
    CapturedLog log;
    TestMatcher matcher(memoryOptions(true), log.logger);
    const Faceprint probe = packedFaceprint({32767, 600});  // 1.0003 with itself
    enroll(matcher, probe, "self");
    TopOne result = search(matcher, probe, 0.4f);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.candidate.similarity_measure, 1.f);
}

TEST(TopOne, RecordsOfAnotherLengthAreSkipped) {
    CapturedLog log;
    TestMatcher matcher(memoryOptions(), log.logger);
    // As if another process had inserted a longer and a shorter template.
    matcher.enrollIdentityImplLock(withScore(8, 0.9f), "long", "u1");
    matcher.enrollIdentityImplLock({1.f}, "short", "u2");
    matcher.enrollIdentityImplLock(withScore(4, 0.6f), "fits", "u3");
    TopOne result = search(matcher, floatFaceprint(unitProbe(4)), 0.4f);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.candidate.identity, "fits");
    std::vector<Candidate> candidates;
    bool found = false;
    ASSERT_EQ(matcher.identifyTopCandidates(floatFaceprint(unitProbe(4)), candidates, found, 5, 0.f),
              ErrorCode::NO_ERROR);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].identity, "fits");
}

// 250 values: the probe and a record, both of unit length at most, whose
// first 25 values give a partial score of about -0.05 and whose full score
// is about 0.81.
std::vector<int16_t> projectedValues(int16_t first, int16_t late) {
    std::vector<int16_t> v(250, 0);
    v[0] = first;
    v[200] = late;
    return v;
}

struct EarlyStopCase {
    bool projection;  // the templates are FULL's ("vav4"); else ZED5's ("zed5")
    size_t slots;     // template size of the collection
    float threshold;
    bool found;
    bool builtByFull = true;  // the matcher was built with FULL and compression; else LITE without
};

class EarlyStopping : public ::testing::TestWithParam<EarlyStopCase> {};

TEST_P(EarlyStopping, DropsRecordsBelowTheBoundsOnlyForProjectedTemplates) {
    const EarlyStopCase& c = GetParam();
    CapturedLog log;
    // Early stopping follows the collection's templates, whatever SDK built
    // the process's matcher.
    TestMatcher matcher(c.builtByFull ? memoryOptions(true, FacialRecognitionModel::FULL)
                                      : memoryOptions(false, FacialRecognitionModel::LITE),
                        log.logger);
    const char* model = c.projection ? "vav4" : "zed5";
    std::vector<int16_t> probe = projectedValues(16384, 28377), record = projectedValues(-3277, 32603);
    if (c.slots != 125) {  // the same values in a template of another size
        probe.assign(2 * c.slots, 0);
        record.assign(2 * c.slots, 0);
        probe[0] = 16384;
        record[0] = -3277;
        probe.back() = 28377;
        record.back() = 32603;
    }
    enroll(matcher, packedFaceprint(record, model), "late bloomer");
    TopOne result = search(matcher, packedFaceprint(probe, model), c.threshold);
    EXPECT_EQ(result.found, c.found);
    if (c.found) {
        EXPECT_NEAR(result.candidate.similarity_measure, 0.8116, 1e-3);
    }

    // Top-N never stops early.
    std::vector<Candidate> candidates;
    bool found = false;
    ASSERT_EQ(matcher.identifyTopCandidates(packedFaceprint(probe, model), candidates, found, 2, c.threshold),
              ErrorCode::NO_ERROR);
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyStopping,
                         ::testing::Values(EarlyStopCase{true, 125, 0.4f, false},   // dropped after 25 values
                                           EarlyStopCase{true, 125, -0.5f, true},   // bounds lowered to -0.5
                                           EarlyStopCase{false, 125, 0.4f, true},   // full quantised scan
                                           EarlyStopCase{true, 64, 0.4f, true},     // other size: full scan
                                           EarlyStopCase{true, 125, 0.4f, false, false},  // built without
                                           EarlyStopCase{false, 125, 0.4f, true, false}));

}  // namespace
}  // namespace Quillane
