// The SDK's object and body-pose operations: padded regions, the person
// region arithmetic, which boxes get a pose, lazy module creation, the
// written picture, and the whole road on a real photo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "objects_test_support.h"
#include "pose_estimator.h"
#include "ql_sdk.h"
#include "sdk_objects.h"

namespace {

using namespace Quillane;
namespace fs = std::filesystem;

const cv::Scalar kPadding(7, 8, 9, 0);

// 100 x 100, pixel (x, y) = (x, y, x + y).
cv::Mat coordinateImage() {
    cv::Mat image(100, 100, CV_8UC3);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, (x + y) & 0xff);
    return image;
}

// ---- getPaddedROI ------------------------------------------------------------------

TEST(GetPaddedROI, RegionInsideIsAViewOfTheImage) {
    const cv::Mat image = coordinateImage();
    const cv::Mat roi = getPaddedROI(image, 10, 20, 30, 40, kPadding);
    EXPECT_EQ(roi.size(), cv::Size(30, 40));
    EXPECT_EQ(roi.data, image.ptr(20) + 10 * 3);
    // The whole image is inside as well.
    EXPECT_EQ(getPaddedROI(image, 0, 0, 100, 100, kPadding).data, image.data);
}

TEST(GetPaddedROI, PaddedOnTheLeft) {
    // (-10, 20, 50, 30): the first 10 columns are padding, the other 40 are
    // image columns 0 to 39 of rows 20 to 49.
    const cv::Mat image = coordinateImage();
    const cv::Mat roi = getPaddedROI(image, -10, 20, 50, 30, kPadding);
    ASSERT_EQ(roi.size(), cv::Size(50, 30));
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 50; ++c) {
            const cv::Vec3b expected = c < 10 ? cv::Vec3b(7, 8, 9) : image.at<cv::Vec3b>(20 + r, c - 10);
            ASSERT_EQ(roi.at<cv::Vec3b>(r, c), expected) << r << "," << c;
        }
}

TEST(GetPaddedROI, PaddedOnTheRightAndBottom) {
    // (90, 90, 20, 20): the 10 x 10 corner, 10 padding columns on the right
    // and 10 padding rows at the bottom.
    const cv::Mat image = coordinateImage();
    const cv::Mat roi = getPaddedROI(image, 90, 90, 20, 20, kPadding);
    ASSERT_EQ(roi.size(), cv::Size(20, 20));
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) {
            const cv::Vec3b expected =
                r < 10 && c < 10 ? image.at<cv::Vec3b>(90 + r, 90 + c) : cv::Vec3b(7, 8, 9);
            ASSERT_EQ(roi.at<cv::Vec3b>(r, c), expected) << r << "," << c;
        }
}

TEST(GetPaddedROI, PaddedOnAllSides) {
    const cv::Mat image = coordinateImage();
    const cv::Mat roi = getPaddedROI(image, -5, -3, 110, 106, kPadding);
    ASSERT_EQ(roi.size(), cv::Size(110, 106));
    EXPECT_EQ(roi.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 8, 9));
    EXPECT_EQ(roi.at<cv::Vec3b>(3, 5), image.at<cv::Vec3b>(0, 0));
    EXPECT_EQ(roi.at<cv::Vec3b>(102, 104), image.at<cv::Vec3b>(99, 99));
    EXPECT_EQ(roi.at<cv::Vec3b>(105, 109), cv::Vec3b(7, 8, 9));
}

TEST(GetPaddedROI, RegionsTheImageLibraryCannotCut) {
    const cv::Mat image = coordinateImage();
    EXPECT_THROW(getPaddedROI(image, 10, 10, -5, 5, kPadding), cv::Exception);
    EXPECT_THROW(getPaddedROI(image, 200, 10, 20, 20, kPadding), cv::Exception);
    // Sums past the int range are refused, not wrapped.
    EXPECT_THROW(getPaddedROI(image, 2147483600, 0, 100, 10, kPadding), cv::Exception);
}

// ---- Person regions -------------------------------------------------------------------

struct RegionCase {
    BoundingBox box;
    int columns, rows;
    float margin, cornerX, cornerY;
    int x, y, width, height;
};

BoundingBox personBox(float x, float y, float w, float h) {
    BoundingBox b;
    b.label = ObjectLabel::person;
    b.top_left = {x, y};
    b.width = w;
    b.height = h;
    return b;
}

class PersonRegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(PersonRegionTest, MarginAndRegion) {
    const RegionCase& c = GetParam();
    const PersonRegion r = personRegion(c.box, c.columns, c.rows);
    EXPECT_FLOAT_EQ(r.margin, c.margin);
    EXPECT_FLOAT_EQ(r.cornerX, c.cornerX);
    EXPECT_FLOAT_EQ(r.cornerY, c.cornerY);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, PersonRegionTest,
    ::testing::Values(
        // t = 12, region (88, 38, 64, 104).
        RegionCase{personBox(100, 50, 40, 80), 640, 480, 12.f, 88.f, 38.f, 88, 38, 64, 104},
        // Past the right edge: W = 20, t = 6.
        RegionCase{personBox(620, 50, 40, 80), 640, 480, 6.f, 614.f, 44.f, 614, 44, 32, 92},
        // Past the bottom edge: H = 30; the margin still follows the width.
        RegionCase{personBox(100, 450, 40, 80), 640, 480, 12.f, 88.f, 438.f, 88, 438, 64, 54},
        // Truncation toward zero, of negative corners too: t = 3.3.
        RegionCase{personBox(1.5f, 2.5f, 11, 20), 640, 480, 3.3f, -1.8f, -0.8f, -1, 0, 17, 26}));

// ---- The SDK operations ------------------------------------------------------------------

class SdkObjects : public ::testing::Test {
protected:
    // astronaut.png stretched to 640 x 480.
    static cv::Mat photo640() {
        cv::Mat resized;
        cv::resize(objtest::loadPhotoRgb("astronaut.png"), resized, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
        return resized;
    }
    static void hold(SDK& sdk, const cv::Mat& rgb) {
        ASSERT_TRUE(rgb.isContinuous());
        ASSERT_EQ(sdk.setImage(rgb.data, static_cast<uint16_t>(rgb.cols), static_cast<uint16_t>(rgb.rows),
                               ColorCode::rgb, 0),
                  ErrorCode::NO_ERROR);
    }
    static ConfigurationOptions noModels(const objtest::TempDir& dir) {
        ConfigurationOptions options;
        options.models_path = dir.path();
        return options;
    }
    static bool isEmptyDir(const fs::path& dir) { return fs::directory_iterator(dir) == fs::directory_iterator(); }
    static std::string fileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(SdkObjects, LabelTextNeedsNoSdk) {
    EXPECT_EQ(SDK::getObjectLabelString(ObjectLabel::person), "person");
    EXPECT_EQ(SDK::getObjectLabelString(ObjectLabel::tvmonitor), "tvmonitor");
    EXPECT_EQ(qltest::thrownMessage([] { SDK::getObjectLabelString(static_cast<ObjectLabel>(21)); }),
              "Unexpected object class encountered!");
}

TEST_F(SdkObjects, JointsAreMovedByTheUntruncatedCorner) {
    SDK sdk(objtest::modelOptions());
    const cv::Mat image = photo640();
    hold(sdk, image);
    PoseEstimator estimator(objtest::modelOptions(), 4);
    const cv::Scalar white(255, 255, 255, 0);

    BoundingBox car = personBox(10, 10, 100, 100);
    car.label = ObjectLabel::car;
    // A car is skipped; the second person box reaches past the right edge.
    const std::vector<BoundingBox> boxes = {car, personBox(100, 50, 40, 80), personBox(620, 50, 40, 80)};
    std::vector<std::vector<Landmark>> poses(5);
    sdk.estimatePose(boxes, poses);
    ASSERT_EQ(poses.size(), 2u);

    const struct {
        cv::Rect region;
        cv::Point2f corner;
    } expected[] = {{{88, 38, 64, 104}, {88.f, 38.f}}, {{614, 44, 32, 92}, {614.f, 44.f}}};
    for (size_t i = 0; i < 2; ++i) {
        const cv::Rect& r = expected[i].region;
        std::vector<Landmark> direct;
        estimator.estimate(getPaddedROI(image, r.x, r.y, r.width, r.height, white).clone(), direct);
        ASSERT_EQ(poses[i].size(), 17u);
        for (size_t k = 0; k < 17; ++k) {
            EXPECT_EQ(poses[i][k].label, joints[k]);
            EXPECT_FLOAT_EQ(poses[i][k].point.x, direct[k].point.x + expected[i].corner.x);
            EXPECT_FLOAT_EQ(poses[i][k].point.y, direct[k].point.y + expected[i].corner.y);
            EXPECT_FLOAT_EQ(poses[i][k].score, direct[k].score);
        }
    }
}

TEST_F(SdkObjects, AnUnknownLabelStopsEstimationKeepingEarlierPoses) {
    SDK sdk(objtest::modelOptions());
    hold(sdk, photo640());
    BoundingBox odd = personBox(10, 10, 50, 50);
    odd.label = static_cast<ObjectLabel>(21);
    std::vector<std::vector<Landmark>> poses;
    EXPECT_EQ(qltest::thrownMessage(
                  [&] { sdk.estimatePose({personBox(100, 50, 40, 80), odd, personBox(300, 50, 40, 80)}, poses); }),
              "Unexpected object class encountered!");
    EXPECT_EQ(poses.size(), 1u);
}

TEST_F(SdkObjects, ModulesAreCreatedOnlyWhenNeeded) {
    objtest::TempDir models;
    objtest::TempDir work;
    objtest::WorkingDir cwd(work.path());
    SDK sdk(noModels(models));
    const cv::Mat image = photo640();
    hold(sdk, image);

    // No person box, no pose estimator: nothing to load, nothing written.
    BoundingBox car = personBox(10, 10, 100, 100);
    car.label = ObjectLabel::car;
    std::vector<std::vector<Landmark>> poses(2);
    sdk.estimatePose({car}, poses);
    EXPECT_TRUE(poses.empty());
    sdk.estimatePose({}, poses);
    EXPECT_TRUE(poses.empty());
    EXPECT_TRUE(isEmptyDir(work.path()));

    // No pose to draw: the unchanged picture, as the image library writes it.
    sdk.drawPose("out", {});
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
    ASSERT_TRUE(cv::imwrite(work.file("expected.jpg"), bgr));
    EXPECT_EQ(fileBytes(work.file("out.jpg")), fileBytes(work.file("expected.jpg")));

    // A person box needs the missing estimator; the failure leaves the
    // operation, and the next call tries again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string message =
            qltest::thrownMessage([&] { sdk.estimatePose({personBox(100, 50, 40, 80)}, poses); });
        EXPECT_NE(message.find("posenet_k1.quillane.enc"), std::string::npos) << message;
    }
    std::vector<BoundingBox> boxes;
    EXPECT_THROW(sdk.detectObjects(boxes), std::runtime_error);
}

TEST_F(SdkObjects, DegenerateImagesLeaveDetectionWithAnError) {
    // 1000 x 10: the short side rounds to no multiple of 32.
    SDK sdk(objtest::modelOptions());
    const cv::Mat thin(10, 1000, CV_8UC3, cv::Scalar::all(90));
    hold(sdk, thin);
    std::vector<BoundingBox> boxes(2);
    EXPECT_THROW(sdk.detectObjects(boxes), std::runtime_error);
    // Without any image held the resize is refused the same way.
    SDK empty(objtest::modelOptions());
    EXPECT_THROW(empty.detectObjects(boxes), std::runtime_error);
}

TEST_F(SdkObjects, DrawPoseRefusesShortPosesAndWritesNothing) {
    objtest::TempDir work;
    objtest::WorkingDir cwd(work.path());
    SDK sdk(objtest::modelOptions());
    hold(sdk, photo640());
    std::vector<Landmark> shortPose(16);
    const std::string message = qltest::thrownMessage<std::invalid_argument>(
        [&] { sdk.drawPose("out", {std::vector<Landmark>(17), shortPose}); });
    EXPECT_NE(message.find("got 16"), std::string::npos) << message;
    EXPECT_TRUE(isEmptyDir(work.path()));
}

TEST_F(SdkObjects, AstronautFromDetectionToPicture) {
    objtest::TempDir work;
    objtest::WorkingDir cwd(work.path());
    SDK sdk(objtest::modelOptions());
    const cv::Mat photo = objtest::loadPhotoRgb("astronaut.png");
    hold(sdk, photo);

    std::vector<BoundingBox> boxes;
    sdk.detectObjects(boxes);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].label, ObjectLabel::person);

    std::vector<std::vector<Landmark>> poses;
    sdk.estimatePose(boxes, poses);
    ASSERT_EQ(poses.size(), 1u);
    ASSERT_EQ(poses[0].size(), 17u);
    // Nose and both eyes lie in the astronaut's face.
    const cv::Rect2f face(165, 55, 120, 140);
    for (size_t k : {0u, 1u, 2u}) {
        EXPECT_TRUE(face.contains({poses[0][k].point.x, poses[0][k].point.y}))
            << joints[k] << " at " << poses[0][k].point.x << ", " << poses[0][k].point.y;
        EXPECT_GT(poses[0][k].score, 0.5f) << joints[k];
    }
    // estimatePose writes no file.
    EXPECT_TRUE(isEmptyDir(work.path()));

    sdk.drawPose("pose", poses);
    const cv::Mat written = cv::imread(work.file("pose.jpg"), cv::IMREAD_COLOR);
    ASSERT_EQ(written.size(), photo.size());
    // The nose dot is green in the written (BGR) file, lossy coding aside.
    const cv::Vec3b nose = written.at<cv::Vec3b>(cvRound(poses[0][0].point.y), cvRound(poses[0][0].point.x));
    EXPECT_GT(nose[1], 180);
    EXPECT_LT(nose[0], 90);
    EXPECT_LT(nose[2], 90);
    // The held image is not drawn on.
    cv::Mat again;
    sdk.drawPose("plain", {});
    again = cv::imread(work.file("plain.jpg"), cv::IMREAD_COLOR);
    const cv::Vec3b plainNose = again.at<cv::Vec3b>(cvRound(poses[0][0].point.y), cvRound(poses[0][0].point.x));
    EXPECT_LT(plainNose[1], 180);
}

}  // namespace
