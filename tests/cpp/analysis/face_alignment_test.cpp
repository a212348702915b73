// Face alignment: chip sizes, the template, in-place output, borders and
// the faces it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "analysis_test_support.h"
#include "face_recognizer.h"

namespace {

using namespace Quillane;

const float kTemplate[5][2] = {
    {38.2946f, 51.6963f}, {73.5318f, 51.5014f}, {56.0252f, 71.7366f}, {41.5493f, 92.3655f}, {70.7299f, 92.2041f},
};

// A face whose landmarks are the template scaled by `s` and moved by (dx,
// dy): aligning it is exactly that similarity transform, inverted.
FaceBoxAndLandmarks templateFace(float s, float dx, float dy) {
    FaceBoxAndLandmarks face;
    for (const auto& t : kTemplate) face.landmarks.push_back({t[0] * s + dx, t[1] * s + dy});
    return face;
}

// A smooth, structured image: the colour encodes the position, so a pixel's
// value tells where in the image it was sampled.
cv::Mat gradientImage(int rows, int cols) {
    cv::Mat image(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, 128);
    return image;
}

TEST(FaceAlignment, ChipSizeFollowsMarginsAndScale) {
    struct Case {
        int left, top, right, bottom;
        float scale;
        int rows, cols;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1.0f, 112, 112},    {10, 20, 10, 0, 1.0f, 132, 132}, {0, 0, 0, 0, 2.0f, 224, 224},
        {1, 0, 0, 0, 1.5f, 168, 169},    {0, 1, 0, 0, 1.5f, 169, 168},    {10, 20, 10, 20, 0.5f, 76, 66},
        {8, 0, 8, 0, 1.0f, 112, 128},    {0, 0, 0, 0, 0.5f, 56, 56},      {1, 1, 1, 1, 1.5f, 171, 171},
    };
    const cv::Mat image = gradientImage(300, 300);
    for (const Case& c : cases) {
        cv::Mat chip;
        ASSERT_EQ(FaceRecognizer::alignFace(image, templateFace(1.f, 50, 50), chip, c.left, c.top, c.right, c.bottom,
                                            c.scale),
                  ErrorCode::NO_ERROR);
        EXPECT_EQ(chip.rows, c.rows) << c.left << "," << c.top << "," << c.right << "," << c.bottom << " x" << c.scale;
        EXPECT_EQ(chip.cols, c.cols) << c.left << "," << c.top << "," << c.right << "," << c.bottom << " x" << c.scale;
        EXPECT_EQ(chip.type(), CV_8UC3);
    }
}

// The margin sum is exact whatever the margins, the product single
// precision; a side outside 1 .. INT_MAX is 0 (no chip), never a wrapped
// or undefined int.
TEST(FaceAlignment, ChipSidesAtTheIntLimits) {
    struct Case {
        int32_t a, b;
        float scale;
        int side;
    };
    const Case cases[] = {
        {0, 0, 1.f, 112},
        {-56, -55, 1.f, 1},
        {-56, -56, 1.f, 0},
        {INT_MAX, 0, 1e-9f, 2},                    // 2^31 + 111 scaled down
        {INT_MAX, INT_MAX, 0x1p-32f, 1},           // 2^32 + 110 scaled down
        {INT_MIN, INT_MIN, 1.f, 0},
        {INT_MIN, INT_MIN, -0x1p-32f, 1},
        {INT_MAX - 112 - 200, 0, 1.f, 2147483392},  // the float below 2^31 - 200
        {INT_MAX - 111, 0, 1.f, 0},                 // exactly 2^31
        {INT_MAX, INT_MAX, 1.f, 0},
        {0, 0, 1e30f, 0},
        {0, 0, std::numeric_limits<float>::infinity(), 0},
        {0, 0, std::nanf(""), 0},
        {0, 0, -1.f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FaceRecognizer::chipSide(c.a, c.b, c.scale), c.side) << c.a << " + " << c.b << " x " << c.scale;
}

TEST(FaceAlignment, LandmarksLandOnTheShiftedAndScaledTemplate) {
    // Landmarks at twice the template, offset by (40, 30): the chip pixel at
    // a template point samples the image at the matching landmark.
    const cv::Mat image = gradientImage(300, 300);
    const FaceBoxAndLandmarks face = templateFace(2.f, 40.f, 30.f);
    struct Case {
        int left, top;
        float scale;
    };
    for (const Case c : {Case{0, 0, 1.f}, Case{10, 20, 1.f}, Case{0, 0, 2.f}}) {
        cv::Mat chip;
        ASSERT_EQ(FaceRecognizer::alignFace(image, face, chip, c.left, c.top, c.left, 0, c.scale), ErrorCode::NO_ERROR);
        for (int p = 0; p < 5; ++p) {
            const int cx = static_cast<int>(std::lround((c.left + kTemplate[p][0]) * c.scale));
            const int cy = static_cast<int>(std::lround((c.top + kTemplate[p][1]) * c.scale));
            const cv::Vec3b v = chip.at<cv::Vec3b>(cy, cx);
            EXPECT_NEAR(v[0], face.landmarks[p].x, 2.5) << "point " << p;
            EXPECT_NEAR(v[1], face.landmarks[p].y, 2.5) << "point " << p;
        }
    }
}

TEST(FaceAlignment, WritesIntoAnOutputOfTheRightSizeInPlace) {
    std::vector<uint8_t> buffer(112 * 112 * 3, 7);
    cv::Mat chip(112, 112, CV_8UC3, buffer.data());
    ASSERT_EQ(FaceRecognizer::alignFace(gradientImage(200, 200), templateFace(1.f, 20, 20), chip, 0, 0, 0, 0, 1.f),
              ErrorCode::NO_ERROR);
    EXPECT_EQ(chip.data, buffer.data());
    EXPECT_NE(buffer[3 * (52 * 112 + 38)], 7);
}

TEST(FaceAlignment, OutsideTheImageIsBlack) {
    // The face sits at the top-left corner: the chip's top-left corner maps
    // to negative image coordinates.
    const cv::Mat image(200, 200, CV_8UC3, cv::Scalar(200, 150, 100));
    cv::Mat chip;
    ASSERT_EQ(FaceRecognizer::alignFace(image, templateFace(1.f, -30.f, -40.f), chip, 0, 0, 0, 0, 1.f),
              ErrorCode::NO_ERROR);
    EXPECT_EQ(chip.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(chip.at<cv::Vec3b>(111, 111), cv::Vec3b(200, 150, 100));
}

TEST(FaceAlignment, RefusedFacesLeaveTheOutputUntouched) {
    const cv::Mat image = gradientImage(200, 200);
    FaceBoxAndLandmarks fourPoints = templateFace(1.f, 0, 0);
    fourPoints.landmarks.resize(4);
    FaceBoxAndLandmarks noPoints;
    FaceBoxAndLandmarks onePlace;
    onePlace.landmarks.assign(5, Point<float>{50.f, 50.f});
    FaceBoxAndLandmarks nanPoint = templateFace(1.f, 0, 0);
    nanPoint.landmarks[2].x = std::nanf("");
    FaceBoxAndLandmarks infinitePoint = templateFace(1.f, 0, 0);
    infinitePoint.landmarks[4].y = -INFINITY;
    struct Case {
        const char* what;
        FaceBoxAndLandmarks face;
        int margin;
        float scale;
    };
    const Case cases[] = {
        {"four landmarks", fourPoints, 0, 1.f},
        {"no landmarks", noPoints, 0, 1.f},
        {"all landmarks on one point", onePlace, 0, 1.f},
        {"a landmark not a number", nanPoint, 0, 1.f},
        {"an infinite landmark", infinitePoint, 0, 1.f},
        {"chip of zero size", templateFace(1.f, 0, 0), 0, 0.f},
        {"chip below one pixel", templateFace(1.f, 0, 0), 0, 0.005f},
        {"negative chip size", templateFace(1.f, 0, 0), -200, 1.f},
        {"scale not a number", templateFace(1.f, 0, 0), 0, std::nanf("")},
        {"margins beyond the int range", templateFace(1.f, 0, 0), INT_MAX, 1.f},
        {"chip beyond the int range", templateFace(1.f, 0, 0), 0, 1e30f},
    };
    for (const Case& c : cases) {
        cv::Mat chip(3, 4, CV_8UC3, cv::Scalar::all(9));
        const uchar* before = chip.data;
        EXPECT_EQ(FaceRecognizer::alignFace(image, c.face, chip, c.margin, c.margin, c.margin, c.margin, c.scale),
                  ErrorCode::FAILED)
            << c.what;
        EXPECT_EQ(chip.data, before) << c.what;
        EXPECT_EQ(chip.rows, 3) << c.what;
        EXPECT_EQ(chip.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9)) << c.what;
    }
}

}  // namespace
