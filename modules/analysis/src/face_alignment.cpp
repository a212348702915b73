// FaceRecognizer::alignFace: the similarity warp of a detected face onto the
// standard five-point chip template.
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "face_recognizer.h"

namespace Quillane {

namespace {

// Where the five landmarks sit on the 112 x 112 chip that the recognition
// network was trained on.
const float kTemplate[5][2] = {
    {38.2946f, 51.6963f}, {73.5318f, 51.5014f}, {56.0252f, 71.7366f}, {41.5493f, 92.3655f}, {70.7299f, 92.2041f},
};
constexpr int kChipSide = 112;

}  // namespace

int FaceRecognizer::chipSide(int32_t marginA, int32_t marginB, float scale) {
    const int64_t sum = static_cast<int64_t>(kChipSide) + marginA + marginB;
    const float side = static_cast<float>(sum) * scale;
    // The float -> int conversion is defined only inside the int range;
    // 2^31 is the first float above it.
    if (!(side >= 1.0f && side < 2147483648.0f)) return 0;
    return static_cast<int>(side);
}

ErrorCode FaceRecognizer::alignFace(const cv::Mat& image, const FaceBoxAndLandmarks& face, cv::Mat& chip,
                                    int marginLeft, int marginTop, int marginRight, int marginBottom,
                                    float scale) {
    // Only the five points the template has are read; fewer cannot be
    // aligned.
    if (face.landmarks.size() < 5) return ErrorCode::FAILED;
    // RANSAC does not notice NaN or infinite points: it answers a transform
    // made of them, and the warp then yields a chip of arbitrary pixels.
    for (int i = 0; i < 5; ++i)
        if (!std::isfinite(face.landmarks[i].x) || !std::isfinite(face.landmarks[i].y)) return ErrorCode::FAILED;

    const int rows = chipSide(marginTop, marginBottom, scale);
    const int cols = chipSide(marginLeft, marginRight, scale);
    if (rows == 0 || cols == 0) return ErrorCode::FAILED;

    std::vector<cv::Point2f> src(5), dst(5);
    for (int i = 0; i < 5; ++i) {
        src[i] = {face.landmarks[i].x, face.landmarks[i].y};
        dst[i] = {(static_cast<float>(marginLeft) + kTemplate[i][0]) * scale,
                  (static_cast<float>(marginTop) + kTemplate[i][1]) * scale};
    }
    const cv::Mat transform =
        cv::estimateAffinePartial2D(src, dst, cv::noArray(), cv::RANSAC, 100.0, 20, 0.9, 100);
    if (transform.rows != 2 || transform.cols != 3) return ErrorCode::FAILED;

    // create() keeps the caller's storage when size and type already match.
    chip.create(rows, cols, image.type());
    chip.setTo(cv::Scalar::all(0));
    cv::warpAffine(image, chip, transform, chip.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return ErrorCode::NO_ERROR;
}

}  // namespace Quillane
