// FaceLandmark: the crop warp, the mapping of network values back into the
// image, refused inputs, and the real network on real photos.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "face_detector.h"
#include "face_landmark.h"
#include "landmarks_test_support.h"

using namespace Quillane;
using lmtest::box;

namespace {

using Landmarks = std::array<Point<float>, 106>;

Landmarks filled(float v) {
    Landmarks l;
    l.fill(Point<float>{v, v});
    return l;
}

// ---- The crop warp ----------------------------------------------------------

struct WarpCase {
    FaceBoxAndLandmarks face;
    float s;
    float tx;
    float ty;
};

TEST(FaceLandmarkWarp, LongestSideSpans128PixelsAroundTheCentre) {
    const WarpCase cases[] = {
        // 128-pixel square: s = 1, centre (164, 114) onto (96, 96).
        {box(100, 50, 228, 178), 1.f, -68.f, -18.f},
        // 256 wide, 128 high: scaled by its width.
        {box(0, 0, 256, 128), 0.5f, 96.f - 64.f, 96.f - 32.f},
        // Taller than wide: scaled by its height.
        {box(10, 20, 42, 84), 2.f, 96.f - 52.f, 96.f - 104.f},
        // Square: scaled by its width.
        {box(0, 0, 64, 64), 2.f, 32.f, 32.f},
    };
    for (const WarpCase& c : cases) {
        const cv::Mat m = FaceLandmark::cropTransform(c.face);
        ASSERT_EQ(m.type(), CV_32FC1);
        ASSERT_EQ(m.size(), cv::Size(3, 2));
        const float expected[2][3] = {{c.s, 0.f, c.tx}, {0.f, c.s, c.ty}};
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_FLOAT_EQ(m.at<float>(r, col), expected[r][col])
                    << "box (" << c.face.top_left.x << ", " << c.face.top_left.y << ") row " << r << " col " << col;
    }
}

TEST(FaceLandmarkWarp, NetworkValuesMapBackThroughTheInverseWarp) {
    // Pairs: the crop centre, its top-left corner, its bottom-right corner
    // and a point in between.
    const float values[8] = {0.f, 0.f, -1.f, -1.f, 1.f, 1.f, 0.5f, -0.25f};
    std::vector<float> all(212, 0.f);
    std::copy(values, values + 8, all.begin());

    Landmarks l = filled(-7.f);
    FaceLandmark::mapToImage(all.data(), FaceLandmark::cropTransform(box(100, 50, 228, 178)), l);
    EXPECT_FLOAT_EQ(l[0].x, 164.f);
    EXPECT_FLOAT_EQ(l[0].y, 114.f);
    EXPECT_FLOAT_EQ(l[1].x, 68.f);
    EXPECT_FLOAT_EQ(l[1].y, 18.f);
    EXPECT_FLOAT_EQ(l[2].x, 260.f);
    EXPECT_FLOAT_EQ(l[2].y, 210.f);
    EXPECT_FLOAT_EQ(l[3].x, 164.f + 48.f);
    EXPECT_FLOAT_EQ(l[3].y, 114.f - 24.f);
    EXPECT_FLOAT_EQ(l[105].x, 164.f);  // every point is written

    // s = 0.5: one crop pixel is two image pixels.
    FaceLandmark::mapToImage(all.data(), FaceLandmark::cropTransform(box(0, 0, 256, 128)), l);
    EXPECT_FLOAT_EQ(l[0].x, 128.f);
    EXPECT_FLOAT_EQ(l[0].y, 64.f);
    EXPECT_FLOAT_EQ(l[1].x, 128.f - 192.f);
    EXPECT_FLOAT_EQ(l[1].y, 64.f - 192.f);
}

// ---- Whole runs with a network of the test's own ---------------------------

class FaceLandmarkConstant : public ::testing::Test {
protected:
    // A 300 x 300 grey image; the network answers `values` whatever it sees.
    std::unique_ptr<FaceLandmark> make(const std::vector<float>& values) {
        lmtest::packConstantLandmarks(dir, values);
        return std::make_unique<FaceLandmark>(lmtest::optionsIn(dir.path()), 2);
    }
    lmtest::ScratchDir dir;
    cv::Mat image = cv::Mat(300, 300, CV_8UC3, cv::Scalar(90, 90, 90));
};

TEST_F(FaceLandmarkConstant, ReportsEveryPointInImagePixels) {
    std::vector<float> values(212);
    for (int i = 0; i < 106; ++i) {
        values[2 * i] = (i % 2) ? -1.f : 0.f;
        values[2 * i + 1] = (i % 2) ? -1.f : 0.f;
    }
    auto detector = make(values);
    Landmarks l = filled(-7.f);
    ASSERT_EQ(detector->getFaceLandmarks(image, box(100, 50, 228, 178), l), ErrorCode::NO_ERROR);
    for (int i = 0; i < 106; ++i) {
        EXPECT_FLOAT_EQ(l[i].x, (i % 2) ? 68.f : 164.f) << i;
        EXPECT_FLOAT_EQ(l[i].y, (i % 2) ? 18.f : 114.f) << i;
    }

    // A box reaching past the image border still gives 106 points, some of
    // them outside the image.
    l = filled(-7.f);
    ASSERT_EQ(detector->getFaceLandmarks(image, box(-100, -80, 28, 48), l), ErrorCode::NO_ERROR);
    EXPECT_FLOAT_EQ(l[0].x, -36.f);
    EXPECT_FLOAT_EQ(l[0].y, -16.f);
    EXPECT_FLOAT_EQ(l[1].x, -132.f);
}

TEST_F(FaceLandmarkConstant, RefusesEmptyOrNonFiniteBoxesAndShortAnswersWithoutTouchingThePoints) {
    auto detector = make(std::vector<float>(212, 0.f));
    const float nan = std::nanf("");
    for (const FaceBoxAndLandmarks& face : {box(100, 50, 100, 178), box(100, 50, 228, 50), box(5, 5, 5, 5),
                                            box(nan, 50, 228, 178), box(100, 50, 228, INFINITY),
                                            box(-INFINITY, 50, 228, 178), box(nan, nan, nan, nan)}) {
        Landmarks l = filled(-7.f);
        EXPECT_EQ(detector->getFaceLandmarks(image, face, l), ErrorCode::FAILED);
        EXPECT_EQ(l[0].x, -7.f);
        EXPECT_EQ(l[105].y, -7.f);
    }

    auto shortAnswer = make(std::vector<float>(210, 0.f));
    Landmarks l = filled(-7.f);
    EXPECT_EQ(shortAnswer->getFaceLandmarks(image, box(100, 50, 228, 178), l), ErrorCode::FAILED);
    EXPECT_EQ(l[0].x, -7.f);
    EXPECT_EQ(l[104].x, -7.f);
}

TEST(FaceLandmarkLoading, MissingArchiveNamesTheFileAndItsScript) {
    lmtest::ScratchDir empty;
    EXPECT_EQ(qltest::thrownMessage([&] { FaceLandmark detector(lmtest::optionsIn(empty.path()), 1); }),
              "Unable to open model file (landmarks106_k2.quillane.enc). Be sure to run "
              "fetch_landmarks106_k2.sh and set the modelsPath correctly");
}

// ---- The real network on real photos ----------------------------------------

class FaceLandmarkReal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lmtest::hasModel(FACE_LANDMARKS_V2_MODEL_NAME)) GTEST_SKIP() << "landmark archive not built";
        options = lmtest::optionsIn(lmtest::modelsDir());
        landmarks = std::make_unique<FaceLandmark>(options, 2);
        auto log = std::make_shared<spdlog::logger>("quiet");
        detector = std::make_unique<FaceDetector>(options, log, 2);
    }
    ConfigurationOptions options;
    std::unique_ptr<FaceLandmark> landmarks;
    std::unique_ptr<FaceDetector> detector;
};

TEST_F(FaceLandmarkReal, AstronautPointsLieInTheFaceBoxRegion) {
    const cv::Mat image = lmtest::loadRgb(lmtest::photo("astronaut.png"));
    std::vector<FaceBoxAndLandmarks> faces;
    ASSERT_EQ(detector->detectFaces(image, faces), ErrorCode::NO_ERROR);
    ASSERT_EQ(faces.size(), 1u);
    const FaceBoxAndLandmarks& face = faces[0];
    Landmarks l = filled(-7.f);
    ASSERT_EQ(landmarks->getFaceLandmarks(image, face, l), ErrorCode::NO_ERROR);

    // The contour may reach a little past the detector's box; a tenth of the
    // box on every side is the region.
    const float w = face.bottom_right.x - face.top_left.x;
    const float h = face.bottom_right.y - face.top_left.y;
    for (int i = 0; i < 106; ++i) {
        EXPECT_GT(l[i].x, face.top_left.x - 0.1f * w) << i;
        EXPECT_LT(l[i].x, face.bottom_right.x + 0.1f * w) << i;
        EXPECT_GT(l[i].y, face.top_left.y - 0.1f * h) << i;
        EXPECT_LT(l[i].y, face.bottom_right.y + 0.1f * h) << i;
    }
    // The indices the blink and spoof checks read sit where they expect:
    // eye corners left to right, lids above and below their eye's corners,
    // nose wings and face sides left to right, the chin lowest.
    EXPECT_LT(l[35].x, l[39].x);
    EXPECT_LT(l[39].x, l[89].x);
    EXPECT_LT(l[89].x, l[93].x);
    EXPECT_LT(l[40].y, l[33].y);
    EXPECT_LT(l[94].y, l[87].y);
    EXPECT_LT(l[77].x, l[83].x);
    EXPECT_LT(l[10].x, l[77].x);
    EXPECT_GT(l[26].x, l[83].x);
    for (int i = 1; i < 106; ++i) EXPECT_GE(l[0].y, l[i].y) << i;

    // Only the box is read: the detector's five points and score do not
    // change the result.
    FaceBoxAndLandmarks bare = box(face.top_left.x, face.top_left.y, face.bottom_right.x, face.bottom_right.y);
    Landmarks again = filled(0.f);
    ASSERT_EQ(landmarks->getFaceLandmarks(image, bare, again), ErrorCode::NO_ERROR);
    for (int i = 0; i < 106; ++i) {
        EXPECT_EQ(again[i].x, l[i].x) << i;
        EXPECT_EQ(again[i].y, l[i].y) << i;
    }
}

// Points read from the shared 68-point reference (made by an independent
// landmark model) for the faces of the group photos.
struct ReferenceFace {
    std::string file;
    std::vector<cv::Point2f> points;
};

std::vector<ReferenceFace> readReference(const std::string& path) {
    std::ifstream in(path);
    std::vector<ReferenceFace> faces;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::stringstream cells(line);
        std::vector<std::string> v;
        for (std::string cell; std::getline(cells, cell, ',');) v.push_back(cell);
        if (v.size() < 7 + 136) continue;
        ReferenceFace f{v[0], {}};
        for (int i = 0; i < 68; ++i) f.points.emplace_back(std::stof(v[7 + 2 * i]), std::stof(v[8 + 2 * i]));
        faces.push_back(f);
    }
    return faces;
}

TEST_F(FaceLandmarkReal, EyeAndMouthCornersAgreeWithAnIndependentModel) {
    const std::vector<ReferenceFace> reference =
        readReference(lmtest::sharedDir() + "/photos/dlib_faces/landmarks68_dlib_model.csv");
    ASSERT_GT(reference.size(), 30u);
    // 68-point index -> 106-point index: outer and inner eye corners, mouth
    // corners.
    const std::pair<int, int> pairs[] = {{36, 35}, {39, 39}, {42, 89}, {45, 93}, {48, 52}, {54, 61}};

    std::map<std::string, std::vector<FaceBoxAndLandmarks>> detections;
    std::map<std::string, cv::Mat> images;
    int compared = 0;
    double errorSum = 0;
    for (const ReferenceFace& ref : reference) {
        if (!images.count(ref.file)) {
            images[ref.file] = lmtest::loadRgb(lmtest::sharedDir() + "/photos/dlib_faces/" + ref.file);
            detector->detectFaces(images[ref.file], detections[ref.file]);
        }
        // The detected face that holds the reference's eye midpoint.
        const cv::Point2f mid = (ref.points[36] + ref.points[45]) * 0.5f;
        const FaceBoxAndLandmarks* match = nullptr;
        for (const FaceBoxAndLandmarks& f : detections[ref.file])
            if (f.top_left.x < mid.x && mid.x < f.bottom_right.x && f.top_left.y < mid.y && mid.y < f.bottom_right.y)
                match = &f;
        if (!match) continue;
        Landmarks l;
        ASSERT_EQ(landmarks->getFaceLandmarks(images[ref.file], *match, l), ErrorCode::NO_ERROR);
        const double interOcular = cv::norm(ref.points[36] - ref.points[45]);
        double faceError = 0;
        for (const auto& [a, b] : pairs) {
            const double e = cv::norm(ref.points[a] - cv::Point2f(l[b].x, l[b].y)) / interOcular;
            EXPECT_LT(e, 0.25) << ref.file << " reference point " << a;
            faceError += e / std::size(pairs);
        }
        errorSum += faceError;
        ++compared;
    }
    ASSERT_GE(compared, 25);
    // About 4 % of the inter-ocular distance; a wrong crop, channel order or
    // index layout gives several times that.
    EXPECT_LT(errorSum / compared, 0.07);
}

}  // namespace
