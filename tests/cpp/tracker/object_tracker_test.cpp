// ObjectTracker: the alpha-beta recurrence step by step, independence of
// identifiers, the degenerate gains, and refusal of bad identifiers.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "object_tracker.h"

namespace {

using Quillane::ObjectTracker;
using P = Quillane::Point<float>;

P pt(float x, float y) {
    P p;
    p.x = x;
    p.y = y;
    return p;
}

// The recurrence written out in float, one rounding per operation, as an
// oracle independent of the tracker's own bookkeeping.
std::vector<P> reference(const std::vector<P>& in, float alpha, float beta) {
    std::vector<P> out;
    float px = 0, py = 0, vx = 0, vy = 0;
    for (size_t k = 0; k < in.size(); ++k) {
        if (k == 0) {
            px = in[0].x;
            py = in[0].y;
            out.push_back(in[0]);
            continue;
        }
        const float qx = px + vx, qy = py + vy;
        const float rx = in[k].x - qx, ry = in[k].y - qy;
        const float ax = alpha * rx, ay = alpha * ry;
        const float bx = beta * rx, by = beta * ry;
        px = (qx + vx) + ax;
        py = (qy + vy) + ay;
        vx = vx + bx;
        vy = vy + by;
        out.push_back(pt(px, py));
    }
    return out;
}

TEST(ObjectTracker, WorkedExample) {
    ObjectTracker t(1, 0.5f, 0.005f);
    const P a = t.UpdateAndPredict(0, pt(10, 10));
    EXPECT_EQ(a.x, 10.0f);
    EXPECT_EQ(a.y, 10.0f);
    const P b = t.UpdateAndPredict(0, pt(12, 10));
    EXPECT_EQ(b.x, 11.0f);
    EXPECT_EQ(b.y, 10.0f);
    // p' = 11 + 0.01, r = 14 - p', result p' + 0.01 + 0.5 r.
    const P c = t.UpdateAndPredict(0, pt(14, 10));
    const float p1 = 11.0f + 0.01f;
    EXPECT_EQ(c.x, (p1 + 0.01f) + 0.5f * (14.0f - p1));
    EXPECT_NEAR(c.x, 12.515f, 1e-4f);
    EXPECT_EQ(c.y, 10.0f);
    // The velocity after the third call is 0.01 + 0.005 x 2.99 = 0.02495:
    // a fourth measurement at the predicted spot leaves a residual of 0.
    const float p2 = c.x + (0.01f + 0.005f * (14.0f - p1));
    const P d = t.UpdateAndPredict(0, pt(p2, 10));
    EXPECT_NEAR(d.x, p2 + 0.02495f, 1e-5f);
}

struct Case {
    const char* name;
    float alpha, beta;
    std::vector<P> in;
};

class TrackerSequence : public ::testing::TestWithParam<Case> {};

TEST_P(TrackerSequence, MatchesReferenceBitForBit) {
    const Case& c = GetParam();
    ObjectTracker t(1, c.alpha, c.beta);
    const auto want = reference(c.in, c.alpha, c.beta);
    for (size_t k = 0; k < c.in.size(); ++k) {
        const P got = t.UpdateAndPredict(0, c.in[k]);
        EXPECT_EQ(got.x, want[k].x) << "step " << k;
        EXPECT_EQ(got.y, want[k].y) << "step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gains, TrackerSequence,
    ::testing::Values(
        Case{"default", 0.5f, 0.005f, {pt(10, 10), pt(12, 10), pt(14, 10), pt(16, 11), pt(15, 13), pt(-3, 7.5f)}},
        // alpha 1, beta 0: tracks the measurements exactly.
        Case{"follow", 1.0f, 0.0f, {pt(1, 2), pt(5, -4), pt(0.1f, 0.2f), pt(100, 200)}},
        // alpha 0, beta 0: never leaves the first measurement.
        Case{"frozen", 0.0f, 0.0f, {pt(3, 4), pt(50, 60), pt(-7, 8)}},
        Case{"stiff", 0.9f, 0.3f, {pt(0, 0), pt(1, 1), pt(2, 2), pt(3, 3), pt(4, 4), pt(4, 4), pt(4, 4)}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ObjectTracker, DegenerateGains) {
    ObjectTracker follow(1, 1.0f, 0.0f), frozen(1, 0.0f, 0.0f);
    follow.UpdateAndPredict(0, pt(1, 1));
    frozen.UpdateAndPredict(0, pt(1, 1));
    for (float x : {4.0f, -2.5f, 9.0f}) {
        const P f = follow.UpdateAndPredict(0, pt(x, 2 * x));
        EXPECT_EQ(f.x, x);
        EXPECT_EQ(f.y, 2 * x);
        const P z = frozen.UpdateAndPredict(0, pt(x, 2 * x));
        EXPECT_EQ(z.x, 1.0f);
        EXPECT_EQ(z.y, 1.0f);
    }
}

TEST(ObjectTracker, IdentifiersAreIndependent) {
    ObjectTracker t(3, 0.5f, 0.005f);
    t.UpdateAndPredict(0, pt(10, 10));
    t.UpdateAndPredict(0, pt(12, 10));
    // Identifier 2's first measurement comes back unchanged although 0 moves.
    const P first = t.UpdateAndPredict(2, pt(-5, 7));
    EXPECT_EQ(first.x, -5.0f);
    EXPECT_EQ(first.y, 7.0f);
    const P again = t.UpdateAndPredict(0, pt(14, 10));
    EXPECT_NEAR(again.x, 12.515f, 1e-4f);
    const P one = t.UpdateAndPredict(1, pt(0.5f, 0.25f));
    EXPECT_EQ(one.x, 0.5f);
    EXPECT_EQ(one.y, 0.25f);
}

TEST(ObjectTracker, RefusesBadIdentifiersAndCounts) {
    ObjectTracker t(2, 0.5f, 0.005f);
    for (int32_t id : {-1, 2, 1000000})
        EXPECT_THROW(t.UpdateAndPredict(id, pt(1, 1)), std::out_of_range) << id;
    ObjectTracker none(0, 0.5f, 0.005f);
    EXPECT_THROW(none.UpdateAndPredict(0, pt(1, 1)), std::out_of_range);
    EXPECT_THROW(ObjectTracker(-1, 0.5f, 0.005f), std::invalid_argument);
    // A refused call leaves the valid identifiers untouched.
    EXPECT_EQ(t.UpdateAndPredict(1, pt(3, 4)).x, 3.0f);
}

TEST(ObjectTracker, AnyCountAllocatesOnlyWhatIsMeasured) {
    // Constructing the largest tracker is free; measuring a high identifier
    // grows the tables to it, and the identifiers below stay uninitialised.
    for (int32_t count : {30000000, INT32_MAX}) {
        ObjectTracker t(count, 0.5f, 0.005f);
        EXPECT_EQ(t.size(), count);
        EXPECT_EQ(t.UpdateAndPredict(1000, pt(5, 6)).x, 5.0f);
        EXPECT_EQ(t.UpdateAndPredict(3, pt(7, 8)).y, 8.0f);
        EXPECT_NEAR(t.UpdateAndPredict(1000, pt(7, 6)).x, 6.0f, 1e-6f);
        EXPECT_THROW(t.UpdateAndPredict(count, pt(1, 1)), std::out_of_range);
    }
}

}  // namespace
