// The held image and its intake.
//
// Whatever the source, the held image ends up as 8-bit RGB in storage of its
// own.  Every refusal happens before the held image is touched, so a failed
// call leaves the previous image in place.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <limits>
#include <stdexcept>
#include <string>

#include "encoded_image.h"
#include "sdk_impl.h"

namespace Quillane {

namespace {

// Shape of the caller's bytes per colour code and the conversion into RGB
// (-1: copied unchanged).
struct PixelLayout {
    int rows;
    int type;
    int conversion;
};

PixelLayout pixelLayout(ColorCode code, int height) {
    // The YUV 4:2:0 frames carry 1.5 rows of bytes per image row: the full Y
    // plane followed by the chroma at a quarter of its size.
    const int yuvRows = static_cast<int>(1.5 * static_cast<double>(height));
    switch (code) {
        case ColorCode::bgr: return {height, CV_8UC3, cv::COLOR_BGR2RGB};
        case ColorCode::rgb: return {height, CV_8UC3, -1};
        case ColorCode::bgra: return {height, CV_8UC4, cv::COLOR_BGRA2RGB};
        case ColorCode::rgba: return {height, CV_8UC4, cv::COLOR_RGBA2RGB};
        case ColorCode::gray: return {height, CV_8UC1, cv::COLOR_GRAY2RGB};
        case ColorCode::yuv_i420: return {yuvRows, CV_8UC1, cv::COLOR_YUV2RGB_I420};
        case ColorCode::yuv_nv12: return {yuvRows, CV_8UC1, cv::COLOR_YUV2RGB_NV12};
    }
    throw std::logic_error("unreachable colour code");
}

// The decoders report most damaged input as an empty result, but a header
// that announces more pixels than the image library accepts makes it throw
// instead.  Both mean the same to the caller: nothing could be decoded.
template <typename Decode>
cv::Mat decodeOrEmpty(Decode&& decode) {
    try {
        return decode();
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

constexpr uint32_t kLastColorCode = static_cast<uint32_t>(ColorCode::yuv_nv12);

}  // namespace

ErrorCode SDK::setImage(const uint8_t* imgPtr, uint16_t width, uint16_t height, ColorCode colorCode,
                        int32_t /*stride: rows are always tightly packed*/) {
    Impl& impl = *m_impl;
    if (imgPtr == nullptr) {
        impl.m_logger->error("The provided image buffer is a nullptr!");
        return ErrorCode::FAILED;
    }
    // Unsigned, so that a negative code is out of range as well.
    if (static_cast<uint32_t>(colorCode) > kLastColorCode) return ErrorCode::UNSUPPORTED_IMAGE_FORMAT;

    const PixelLayout layout = pixelLayout(colorCode, height);
    // The conversions would refuse an empty input with an assertion of the
    // image library, and the plain copy would silently wipe the held image;
    // the caller is told in terms of the call instead, with the same kind of
    // exception.
    if (width == 0 || layout.rows == 0)
        throw std::runtime_error("The image is empty: width and height must be at least 1, not " +
                                    std::to_string(width) + " x " + std::to_string(height));
    // A YUV 4:2:0 frame has one chroma sample per 2 x 2 block of pixels, so
    // its sides are even; the image library's conversions would refuse other
    // sizes with an assertion that names neither the colour code nor a side.
    if ((colorCode == ColorCode::yuv_i420 || colorCode == ColorCode::yuv_nv12) && (width % 2 != 0 || height % 2 != 0))
        throw std::runtime_error(std::string("A ") + (colorCode == ColorCode::yuv_i420 ? "yuv_i420" : "yuv_nv12") +
                                 " image needs an even width and an even height (one chroma sample per 2 x 2 "
                                 "pixels), not " + std::to_string(width) + " x " + std::to_string(height));
    // Wrapped, not copied; the image library only reads through it.
    const cv::Mat source(layout.rows, width, layout.type, const_cast<uint8_t*>(imgPtr));

    if (layout.conversion < 0) {
        source.copyTo(impl.m_image);
    } else {
        cv::cvtColor(source, impl.m_image, layout.conversion);
    }
    return ErrorCode::NO_ERROR;
}

ErrorCode SDK::setImage(const std::vector<uint8_t>& encodedImage) {
    Impl& impl = *m_impl;
    if (encodedImage.empty()) {
        impl.m_logger->error("The provided encoded image buffer is empty!");
        return ErrorCode::FAILED;
    }
    const cv::Mat decoded =
        decodeOrEmpty([&] { return decodeEncodedImage(encodedImage.data(), encodedImage.size()); });
    if (decoded.data == nullptr || decoded.empty()) return ErrorCode::FAILED;
    cv::cvtColor(decoded, impl.m_image, cv::COLOR_BGR2RGB);
    return ErrorCode::NO_ERROR;
}

ErrorCode SDK::setImage(const std::string& imagePath) {
    const cv::Mat decoded = decodeOrEmpty([&] { return decodeImageFile(imagePath); });
    if (decoded.data == nullptr || decoded.empty()) return ErrorCode::FILE_READ_FAIL;
    // The raw-pixel path takes 16-bit sizes; a larger picture would be read
    // with truncated sizes, so it is refused as unreadable instead.
    constexpr int kMaxSide = std::numeric_limits<uint16_t>::max();
    if (decoded.cols > kMaxSide || decoded.rows > kMaxSide) return ErrorCode::FILE_READ_FAIL;
    return setImage(decoded.data, static_cast<uint16_t>(decoded.cols), static_cast<uint16_t>(decoded.rows),
                    ColorCode::bgr, static_cast<int32_t>(decoded.step[0]));
}

void SDK::getImageProperties(ImageProperties& imageProperties) {
    Impl& impl = *m_impl;
    if (impl.m_image.data == nullptr) {
        const char* message = "Error, must set image before calling SDK::getImageProperties";
        impl.m_logger->error(message);
        throw std::runtime_error(message);
    }
    imageProperties.width = static_cast<uint32_t>(impl.m_image.cols);
    imageProperties.height = static_cast<uint32_t>(impl.m_image.rows);
    imageProperties.channels = static_cast<uint32_t>(impl.m_image.channels());
    imageProperties.is_GPU_image = false;
}

}  // namespace Quillane
