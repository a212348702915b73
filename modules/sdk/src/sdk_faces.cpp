// Face operations of the SDK: detection, the largest face, aligned chips,
// Faceprints, saved chips, head orientation and chip quality.
//
// Each operation reaches its module through the lazy getter and passes the
// held image on; the facade adds the choice of the largest face, the
// standard chip and the Faceprint's metadata.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face_detector.h"
#include "face_recognizer.h"
#include "sdk_impl.h"

namespace Quillane {

namespace {

constexpr int kChipSide = 112;

// The caller's standard chip, wrapped without copying.  A null address is
// refused by the image container itself.
cv::Mat standardChip(uint8_t* chip) { return cv::Mat(kChipSide, kChipSide, CV_8UC3, chip); }

// Stamps a Faceprint with the SDK version and the recognizer's model.
void populateFaceprintMeta(SDK::Impl& impl, Faceprint& faceprint) {
    const auto recognizer = impl.getFaceRecognizer();
    faceprint.sdk_version = SDK::getVersion();
    faceprint.model_name = recognizer->getModelName();
    recognizer->getModelOptions(faceprint.model_options);
}

}  // namespace

ErrorCode SDK::detectFaces(std::vector<FaceBoxAndLandmarks>& faces) {
    return m_impl->getFaceDetector()->detectFaces(m_impl->m_image, faces);
}

ErrorCode SDK::detectLargestFace(FaceBoxAndLandmarks& face, bool& found) {
    std::vector<FaceBoxAndLandmarks> faces;
    // A failed detection simply finds no face.
    m_impl->getFaceDetector()->detectFaces(m_impl->m_image, faces);
    if (faces.empty()) {
        found = false;
        return ErrorCode::NO_FACE_IN_FRAME;
    }
    found = true;
    const FaceBoxAndLandmarks* largest = &faces.front();
    for (const FaceBoxAndLandmarks& candidate : faces) {
        const float width = candidate.bottom_right.x - candidate.top_left.x;
        const float largestWidth = largest->bottom_right.x - largest->top_left.x;
        // Strictly wider only: of equal widths the higher score (earlier)
        // stays, and a width that is not a number never wins.
        if (width > largestWidth) largest = &candidate;
    }
    face = *largest;
    return ErrorCode::NO_ERROR;
}

ErrorCode SDK::extractAlignedFace(const FaceBoxAndLandmarks& face, uint8_t* chip, int32_t marginLeft,
                                  int32_t marginTop, int32_t marginRight, int32_t marginBottom, float scale) {
    const int cols = FaceRecognizer::chipSide(marginLeft, marginRight, scale);
    const int rows = FaceRecognizer::chipSide(marginTop, marginBottom, scale);
    // No chip below 1 x 1 (nothing to write) or beyond the int range (no
    // image can describe the caller's buffer).
    if (cols == 0 || rows == 0) return ErrorCode::FAILED;
    cv::Mat out(rows, cols, CV_8UC3, chip);
    return FaceRecognizer::alignFace(m_impl->m_image, face, out, marginLeft, marginTop, marginRight, marginBottom,
                                     scale);
}

ErrorCode SDK::getFaceFeatureVector(uint8_t* chip, Faceprint& faceprint) {
    const cv::Mat image = standardChip(chip);
    populateFaceprintMeta(*m_impl, faceprint);
    return m_impl->getFaceRecognizer()->getFaceFeatureVector(image, faceprint);
}

ErrorCode SDK::getFaceFeatureVector(const FaceBoxAndLandmarks& face, Faceprint& faceprint) {
    std::vector<uint8_t> chip(kChipSide * kChipSide * 3);
    const ErrorCode code = extractAlignedFace(face, chip.data(), 0, 0, 0, 0, 1.0f);
    if (code != ErrorCode::NO_ERROR) return code;
    return getFaceFeatureVector(chip.data(), faceprint);
}

ErrorCode SDK::getLargestFaceFeatureVector(Faceprint& faceprint, bool& found) {
    FaceBoxAndLandmarks face;
    detectLargestFace(face, found);
    if (!found) return ErrorCode::NO_FACE_IN_FRAME;
    std::vector<uint8_t> chip(kChipSide * kChipSide * 3);
    const ErrorCode code = extractAlignedFace(face, chip.data(), 0, 0, 0, 0, 1.0f);
    if (code != ErrorCode::NO_ERROR) return code;
    return getFaceFeatureVector(chip.data(), faceprint);
}

ErrorCode SDK::getFaceFeatureVectors(const std::vector<uint8_t*>& chips, std::vector<Faceprint>& faceprints) {
    faceprints.clear();
    faceprints.resize(chips.size());
    // Per-chip results are not reported: every chip gives a Faceprint.
    for (size_t i = 0; i < chips.size(); ++i) getFaceFeatureVector(chips[i], faceprints[i]);
    return ErrorCode::NO_ERROR;
}

void SDK::saveFaceImage(uint8_t* chip, const std::string& path, uint32_t height, uint32_t width) {
    cv::Mat image(static_cast<int>(height), static_cast<int>(width), CV_8UC3, chip);
    cv::cvtColor(image, image, cv::COLOR_RGB2BGR);
    cv::imwrite(path + ".jpg", image);
}

ErrorCode SDK::estimateHeadOrientation(const FaceBoxAndLandmarks& face, float& yaw, float& pitch, float& roll) {
    return FaceRecognizer::estimateHeadOrientation(face, m_impl->m_image.cols, m_impl->m_image.rows, yaw, pitch,
                                                   roll);
}

ErrorCode SDK::estimateFaceImageQuality(uint8_t* chip, float& quality) {
    cv::Mat image = standardChip(chip);
    return m_impl->getFaceRecognizer()->estimateFaceImageQuality(image, quality);
}

}  // namespace Quillane
