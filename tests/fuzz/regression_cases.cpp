#include "regression_cases.h"

#include <cstdint>
#include <initializer_list>

namespace ql_fuzz {

namespace {

// A one-layer network on top of one input blob.
std::string network(const char* layer, int blobs = 2) {
    return std::string("7767517\n2 ") + std::to_string(blobs) + "\nInput data 0 1 data\n" + layer + "\n";
}

std::string bigEndian(std::initializer_list<uint32_t> words, size_t padding) {
    std::string bytes;
    for (uint32_t v : words)
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
    return bytes + std::string(padding, '\0');
}

}  // namespace

const std::vector<RegressionCase>& regressionCases() {
    static const std::vector<RegressionCase> cases = {
        // Layer geometry whose products or sums overflow an int.
        {"param_text", "convolution weight size overflow",
         network("Convolution conv 1 1 data out 0=4194304 1=2097152 11=2097152 6=1")},
        {"param_text", "convolution dilation 2^30", network("Convolution conv 1 1 data out 0=1 1=3 2=1073741824 6=27")},
        {"param_text", "deconvolution stride 2^30",
         network("Deconvolution deconv 1 1 data out 0=1 1=1 3=1073741824 6=3")},
        {"param_text", "padding top INT_MAX", network("Padding pad 1 1 data out 0=2147483647")},
        {"param_text", "crop offset plus width", network("Crop c 1 1 data out 0=2147483647 3=5")},
        {"param_text", "crop offsets INT_MAX", network("Crop c 1 1 data out 0=2147483647 6=2147483647")},
        {"param_text", "reshape sizes INT_MAX",
         network("Reshape r 1 1 data out 0=2147483647 1=2147483647 2=2147483647")},
        {"param_text", "slice length INT_MAX", network("Slice s 1 2 data a b -23300=2,1,2147483647 1=0", 3)},
        {"param_text", "yolov3 class count INT_MAX",
         network("Yolov3DetectionOutput y 1 1 data out 0=2147483647 1=1 -23304=2,1,1 -23305=1,0 -23306=1,1")},
        {"param_text", "yolov3 mask beyond int",
         network("Yolov3DetectionOutput y 1 1 data out 0=1 1=1 -23304=2,1,1 -23305=1,1e10 -23306=1,1")},
        // Containers whose header is cut short, or whose encrypted region
        // (offset 0, length 0xfffffff0 + 32) lies beyond the payload.
        {"model_container", "shorter than header", std::string(39, '\0')},
        {"model_container", "region beyond payload",
         std::string(16, '\0') + std::string("\xf0\xff\xff\xff\x20\x00\x00\x00", 8) + std::string(116, '\0')},
        // Weights of the face detector (network 0): only the storage flag.
        {"weights", "face detector flag only", std::string(5, '\0')},
        // An IV with no ciphertext, and with less than a block of it.
        {"template_decrypt", "iv only", std::string(16, '\0')},
        {"template_decrypt", "iv and 3 bytes", std::string(19, '\0')},
        // A Sun raster header announcing 8 x 2,494,470 pixels: the image
        // library's decoder wrote a temporary file and left it behind.
        {"encoded_image", "sun raster 8 x 2494470",
         bigEndian({0x59a66a95, 8, 2494470, 24, 8 * 2494470 * 3, 1, 0, 0}, 64)},
        // A damaged DICOM header: its decoder aborted the process.
        {"encoded_image", "damaged dicom", "\x7f" + std::string(127, '\xff') + "DICMM"},
    };
    return cases;
}

}  // namespace ql_fuzz
