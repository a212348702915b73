// FaceLandmark: square crop of the face box, one network run, points mapped
// back into the image.
#include "face_landmark.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace Quillane {

namespace {

constexpr unsigned int kMaxThreads = 4;
// The box's longest side fills this share of the crop (128 of 192 pixels).
constexpr float kBoxShare = 0.6666667f;
constexpr int kHalfInput = FaceLandmark::kInputSize / 2;

}  // namespace

FaceLandmark::FaceLandmark(const ConfigurationOptions& options, unsigned int threads)
    : m_network(options.models_path, FACE_LANDMARKS_V2_MODEL_NAME, FACE_LANDMARKS_V2_DOWNLOAD_NAME, threads,
                kMaxThreads) {}

cv::Mat FaceLandmark::cropTransform(const FaceBoxAndLandmarks& face) {
    const float w = face.bottom_right.x - face.top_left.x;
    const float h = face.bottom_right.y - face.top_left.y;
    const float longest = h > w ? h : w;
    const float s = (static_cast<float>(kInputSize) * kBoxShare) / longest;
    const float cx = (face.top_left.x + face.bottom_right.x) / 2;
    const float cy = (face.top_left.y + face.bottom_right.y) / 2;
    // T(-s cx, -s cy) x T(96, 96) x S(s): no rotation, so the product is a
    // uniform scale followed by the shift that puts the centre at (96, 96).
    cv::Mat m = (cv::Mat_<float>(2, 3) << s, 0.f, -s * cx + kHalfInput, 0.f, s, -s * cy + kHalfInput);
    return m;
}

void FaceLandmark::mapToImage(const float* values, const cv::Mat& transform,
                              std::array<Point<float>, 106>& landmarks) {
    cv::Mat inverse;
    cv::invertAffineTransform(transform, inverse);
    const float* n0 = inverse.ptr<float>(0);
    const float* n1 = inverse.ptr<float>(1);
    for (size_t i = 0; i < landmarks.size(); ++i) {
        const float px = (values[2 * i] + 1) * kHalfInput;
        const float py = (values[2 * i + 1] + 1) * kHalfInput;
        landmarks[i].x = n0[0] * px + n0[1] * py + n0[2];
        landmarks[i].y = n1[0] * px + n1[1] * py + n1[2];
    }
}

ErrorCode FaceLandmark::getFaceLandmarks(const cv::Mat& image, const FaceBoxAndLandmarks& face,
                                         std::array<Point<float>, 106>& landmarks) {
    // A box without width or height has no longest side to scale by (both
    // zero) or describes no face (one zero); refuse it rather than divide by
    // zero or warp a degenerate crop.
    if (face.bottom_right.x - face.top_left.x == 0.f || face.bottom_right.y - face.top_left.y == 0.f)
        return ErrorCode::FAILED;
    // A NaN or infinite corner makes the crop all border, and the network
    // still answers 106 points for it.
    for (const Point<float>& p : {face.top_left, face.bottom_right})
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return ErrorCode::FAILED;

    const cv::Mat transform = cropTransform(face);
    cv::Mat crop;
    cv::warpAffine(image, crop, transform, cv::Size(kInputSize, kInputSize), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(0));

    // Raw pixels 0..255 in the image's RGB order; the network normalises.
    ncnn::Mat in = ncnn::Mat::from_pixels(crop.data, ncnn::Mat::PIXEL_RGB, crop.cols, crop.rows,
                                          static_cast<int>(crop.step));
    ncnn::Extractor ex = m_network.extractor();
    ex.input("data", in);
    ncnn::Mat out;
    ex.extract("fc1", out);
    // A network that answers fewer values than 106 pairs (or nothing) would
    // make the mapping read past its answer.
    if (out.empty() || out.w < kOutputValues) return ErrorCode::FAILED;

    mapToImage(static_cast<const float*>(out.data), transform, landmarks);
    return ErrorCode::NO_ERROR;
}

}  // namespace Quillane
