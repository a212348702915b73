// Passive spoof, mask and glasses operations of the SDK.  Each warps the
// face into a standard chip of its own and hands it to its module.
#include <cmath>

#include "face_recognizer.h"
#include "glasses_detector.h"
#include "mask_detector.h"
#include "sdk_impl.h"
#include "spoof.h"

namespace Quillane {

namespace {

// The standard 112 x 112 chip: margins 0, scale 1.
ErrorCode alignStandard(const cv::Mat& image, const FaceBoxAndLandmarks& face, cv::Mat& chip) {
    return FaceRecognizer::alignFace(image, face, chip, 0, 0, 0, 0, 1.0f);
}

}  // namespace

ErrorCode SDK::detectSpoof(const FaceBoxAndLandmarks& face, SpoofLabel& label, float& score, float threshold) {
    // "threshold >= score" is false for a NaN threshold, so every face
    // would come out REAL: a threshold setting gone wrong would switch the
    // check off.
    if (std::isnan(threshold)) return ErrorCode::FAILED;
    cv::Mat chip;
    ErrorCode code = alignStandard(m_impl->m_image, face, chip);
    // A face that cannot be aligned is refused before the module is made.
    if (code != ErrorCode::NO_ERROR) return code;
    code = m_impl->getSpoof()->detectSpoof(m_impl->m_image, chip, score);
    if (code != ErrorCode::NO_ERROR) return code;
    // Higher scores are more likely real; a score at the threshold is a
    // spoof, and a score that is not a number compares false, so REAL.
    label = threshold >= score ? SpoofLabel::FAKE : SpoofLabel::REAL;
    return ErrorCode::NO_ERROR;
}

// The alignment's code is not consulted: a face that cannot be aligned
// leaves the chip empty, and cutting the classifier's band out of an empty
// chip makes the image library throw.
ErrorCode SDK::detectMask(const FaceBoxAndLandmarks& face, MaskLabel& label, float& score) {
    cv::Mat chip;
    alignStandard(m_impl->m_image, face, chip);
    return m_impl->getMaskDetector()->detectMask(chip, label, score);
}

ErrorCode SDK::detectGlasses(const FaceBoxAndLandmarks& face, GlassesLabel& label, float& score) {
    cv::Mat chip;
    alignStandard(m_impl->m_image, face, chip);
    return m_impl->getGlassesDetector()->detectGlasses(chip, label, score);
}

}  // namespace Quillane
