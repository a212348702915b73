// FaceRecognizer: turns an aligned 112 x 112 RGB face chip into a Faceprint
// feature vector, and gathers the face measurements that need no network
// (alignment, chip quality, head orientation).
//
// Feature-vector layout: N floats, L2-normalised; with vector compression
// the values (projected to 250 first for FULL) are normalised, quantised to
// signed 16 bits (lroundf(v * 32768)) and packed two per float slot, value
// 2j in the lower-addressed half of slot j, little-endian.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <spdlog/logger.h>

#include "ql_model_names.h"
#include "ql_types.h"

namespace Quillane {

class FaceRecognizerCPU;

class FaceRecognizer {
public:
    // Model names carried by Faceprints and collections.
    static const std::string LITE_MODEL_STRING;     // "lite"
    static const std::string LITE_V2_MODEL_STRING;  // "lite_v2"
    static const std::string VAV4_MODEL_STRING;     // "vav4" (FULL)
    static const std::string ZED5_MODEL_STRING;     // "zed5"

    // Loads the network of options.fr_model (built in for LITE, else the
    // archive in options.models_path) and, for FULL with compression, the
    // projection matrix.  Throws std::runtime_error when either fails.
    FaceRecognizer(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger,
                   unsigned int numThreads);
    ~FaceRecognizer();
    FaceRecognizer(const FaceRecognizer&) = delete;
    FaceRecognizer& operator=(const FaceRecognizer&) = delete;

    // chip: 112 x 112, 8-bit, 3 channels, RGB, contiguous rows.  Fills only
    // faceprint.feature_vector.  Always NO_ERROR.
    ErrorCode getFaceFeatureVector(const cv::Mat& chip, Faceprint& faceprint);

    // "lite", "lite_v2", "vav4", "zed5" (exact); throws std::runtime_error
    // "Unsupported model name: <name>" for any other text.
    static FacialRecognitionModel getModel(const std::string& modelName);
    std::string getModelName() const;
    // fr_vector_compression = whether this recognizer projects or quantises.
    void getModelOptions(ModelOptions& options) const;

    // Warps `image` so that the face's five landmarks land on the standard
    // chip template, widened by the margins and scaled.  The chip has
    // trunc((112 + top + bottom) * scale) rows and trunc((112 + left +
    // right) * scale) columns; an output of exactly that size and type is
    // written in place.  FAILED (output untouched) when the face has fewer
    // than five landmarks, the chip would be smaller than 1 x 1 or larger
    // than chipSide allows, or no transform is found.
    static ErrorCode alignFace(const cv::Mat& image, const FaceBoxAndLandmarks& face, cv::Mat& chip,
                               int marginLeft, int marginTop, int marginRight, int marginBottom,
                               float scale);

    // One side of an aligned chip: trunc((112 + marginA + marginB) * scale),
    // the sum taken exactly (margins near the int limits cannot overflow
    // it), the product in single precision.  0 when that is below one
    // pixel, not a number, or more than an int can hold: no chip then.
    static int chipSide(int32_t marginA, int32_t marginB, float scale);

    // Quality in (0, 1) of an aligned RGB chip from the spread of its
    // low-frequency cosine-transform energy.  Always NO_ERROR.
    ErrorCode estimateFaceImageQuality(cv::Mat& chip, float& quality);

    // Yaw, pitch and roll (rotation-vector components, radians) of a face in
    // an image of the given size; FAILED (outputs untouched) when no pose is
    // found.
    static ErrorCode estimateHeadOrientation(const FaceBoxAndLandmarks& face, int imageWidth,
                                             int imageHeight, float& yaw, float& pitch, float& roll);

private:
    std::shared_ptr<spdlog::logger> m_logger;
    FacialRecognitionModel m_modelType;
    bool m_project = false;
    bool m_quantize = false;
    cv::Mat m_projection;  // 250 x 512 CV_32FC1, only when m_project
    std::unique_ptr<FaceRecognizerCPU> m_impl;
};

}  // namespace Quillane
