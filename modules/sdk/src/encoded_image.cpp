#include "encoded_image.h"

#include <fstream>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

namespace Quillane {

namespace {

// Formats whose decoders read from memory, by their leading bytes: JPEG,
// PNG, BMP, TIFF (both byte orders), WebP and the PNM family (P1 to P7).
bool decodesFromMemory(const uint8_t* data, size_t size) {
    auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
    if (starts("\xFF\xD8\xFF", 3) || starts("\x89PNG\r\n\x1A\n", 8) || starts("BM", 2) ||
        starts("II*\0", 4) || starts("MM\0*", 4))
        return true;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) return true;
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7';
}

// A file of our own in the temporary folder, removed by the destructor.
class ScratchFile {
public:
    ScratchFile(const uint8_t* data, size_t size) {
        // No usable temporary folder (TMPDIR naming no folder): not decoded.
        std::error_code error;
        const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
        if (error) return;
        std::string name = (dir / "ql_image_XXXXXX").string();
        const int fd = mkstemp(&name[0]);
        if (fd < 0) return;
        path_ = name;
        for (size_t done = 0; done < size;) {
            const ssize_t wrote = ::write(fd, data + done, size - done);
            if (wrote <= 0) {
                ::close(fd);
                return;
            }
            done += static_cast<size_t>(wrote);
        }
        complete_ = ::close(fd) == 0;
    }
    ~ScratchFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Empty when the file could not be written whole.
    std::string path() const { return complete_ ? path_ : std::string(); }

private:
    std::string path_;
    bool complete_ = false;
};

// DICOM ("DICM" after a 128-byte preamble).  Its decoder asserts on some
// damaged headers, which ends the whole process instead of failing the
// call; no face image arrives in this medical format, so it is refused.
bool isDicom(const uint8_t* data, size_t size) { return size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0; }

}  // namespace

cv::Mat decodeEncodedImage(const uint8_t* data, size_t size) {
    if (size == 0 || isDicom(data, size)) return cv::Mat();
    if (decodesFromMemory(data, size) && size <= static_cast<size_t>(INT_MAX)) {
        // Wrapped, not copied; imdecode only reads it.
        const cv::Mat wrapped(1, static_cast<int>(size), CV_8UC1, const_cast<uint8_t*>(data));
        return cv::imdecode(wrapped, cv::IMREAD_COLOR);
    }
    const ScratchFile file(data, size);
    if (file.path().empty()) return cv::Mat();
    return cv::imread(file.path(), cv::IMREAD_COLOR);
}

cv::Mat decodeImageFile(const std::string& path) {
    uint8_t head[132];
    std::ifstream file(path, std::ios::binary);
    if (!file) return cv::Mat();
    file.read(reinterpret_cast<char*>(head), sizeof head);
    if (isDicom(head, static_cast<size_t>(file.gcount()))) return cv::Mat();
    file.close();
    return cv::imread(path, cv::IMREAD_COLOR);
}

}  // namespace Quillane
