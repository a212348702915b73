// ObjectDetector: VOC-class detection network over a resized copy of the
// image; boxes are reported in pixels of the image passed in.
#include "object_detector.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace Quillane {

namespace {

// Class texts by ObjectLabel value; each is the enumerator's own name.
const std::array<const char*, 21> kLabelTexts = {
    "background", "aeroplane", "bicycle", "bird",  "boat",        "bottle", "bus",
    "car",        "cat",       "chair",   "cow",   "diningtable", "dog",    "horse",
    "motorbike",  "person",    "pottedplant", "sheep", "sofa",    "train",  "tvmonitor"};

// Network input sizes per detection model: short side and largest long side.
struct InputSize {
    int shortSide;
    int maxLongSide;
};
constexpr InputSize kAccurate{352, 512};
constexpr InputSize kFast{224, 288};
constexpr int kMultiple = 32;

// (x - 127.5) / 127.5 on every channel.
const float kMeanVals[3] = {127.5f, 127.5f, 127.5f};
const float kNormVals[3] = {0.007843137f, 0.007843137f, 0.007843137f};

constexpr unsigned int kMaxThreads = 4;

// A target side that is not a finite, representable count of pixels (the
// arithmetic on an empty image yields NaN or infinity) becomes 0, which
// ResizeShortWithin then refuses; converting it directly would be
// undefined.
int targetSide(double side) {
    if (!(side >= 0.0 && side <= static_cast<double>(INT_MAX))) return 0;
    return static_cast<int>(side);
}

}  // namespace

cv::Mat ResizeShortWithin(cv::Mat image, int shortSize, int maxSize, int multiple) {
    const double rows = image.rows;
    const double cols = image.cols;
    const double m = multiple;
    double scale = shortSize / std::min(rows, cols);
    const double longSide = std::max(rows, cols);
    if (std::round(scale * longSide / m) * m > maxSize) scale = std::floor(maxSize / m) * m / longSide;
    const int width = targetSide(std::round(cols * scale * (1.0 / m)) * m);
    const int height = targetSide(std::round(rows * scale * (1.0 / m)) * m);
    // The image library's resize would refuse a zero side with an assertion
    // that says nothing about the image.
    if (image.empty()) throw std::runtime_error("The image is empty: set an image before detecting objects");
    if (width == 0 || height == 0) {
        // The short side must keep at least half a multiple once the long
        // side is scaled to the largest multiple within maxSize.
        const int ratio = static_cast<int>(std::floor(maxSize / m) * m / (m / 2));
        throw std::runtime_error("The image is too narrow for the object detector: " + std::to_string(image.cols) +
                                 " x " + std::to_string(image.rows) + " pixels would be scaled to " +
                                 std::to_string(width) + " x " + std::to_string(height) +
                                 "; its longer side may be at most " + std::to_string(ratio) +
                                 " times its shorter side");
    }
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return resized;
}

ObjectDetector::ObjectDetector(const ConfigurationOptions& options, unsigned int threads)
    : m_modelName("objects_k1.quillane.enc"),
      m_downloadName("fetch_objects_k1.sh"),
      m_network(options.models_path, m_modelName, m_downloadName, threads, kMaxThreads),
      m_objModel(static_cast<int>(options.obj_model)) {}

void ObjectDetector::detectMobilenetv2(const cv::Mat& image, std::vector<BoundingBox>& objects) {
    objects.clear();
    const InputSize size =
        m_objModel == static_cast<int>(ObjectDetectionModel::FAST) ? kFast : kAccurate;
    const cv::Mat resized = ResizeShortWithin(image, size.shortSide, size.maxLongSide, kMultiple);

    ncnn::Mat input = ncnn::Mat::from_pixels(resized.data, ncnn::Mat::PIXEL_RGB, resized.cols, resized.rows,
                                             static_cast<int>(resized.step[0]));
    input.substract_mean_normalize(kMeanVals, kNormVals);

    ncnn::Extractor extractor = m_network.extractor();
    extractor.set_light_mode(true);
    extractor.input("data", input);
    // A detection layer that finds nothing answers with an empty blob.
    ncnn::Mat rows;
    extractor.extract("detection_out", rows);

    appendDetections(rows, static_cast<float>(image.cols), static_cast<float>(image.rows), objects);
}

void ObjectDetector::appendDetections(const ncnn::Mat& rows, float imageWidth, float imageHeight,
                                      std::vector<BoundingBox>& objects) {
    if (rows.empty()) return;
    if (rows.w < 6)
        throw std::runtime_error("The object detection network answered with rows of " + std::to_string(rows.w) +
                                 " values; 6 are needed");
    for (int i = 0; i < rows.h; ++i) {
        const float* row = rows.row(i);
        BoundingBox box;
        box.label = static_cast<ObjectLabel>(static_cast<int>(row[0]));
        box.probability = row[1];
        const float x1 = row[2] * imageWidth;
        const float y1 = row[3] * imageHeight;
        const float x2 = row[4] * imageWidth;
        const float y2 = row[5] * imageHeight;
        box.top_left = {x1, y1};
        box.width = x2 - x1;
        box.height = y2 - y1;
        objects.push_back(box);
    }
}

std::string ObjectDetector::getLabelAsString(ObjectLabel label) {
    const auto index = static_cast<uint32_t>(label);  // a negative value is out of range as well
    if (index >= kLabelTexts.size()) throw std::runtime_error("Unexpected object class encountered!");
    return kLabelTexts[index];
}

}  // namespace Quillane
