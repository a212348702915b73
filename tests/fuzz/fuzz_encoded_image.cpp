// An encoded image handed to SDK::setImage: decoded or refused, and no file
// left in the temporary folders whatever the header announces.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz_target.h"
#include "ql_sdk.h"

namespace {

// Every temporary file of the image library and of the process goes to the
// scratch folder, which must be empty again after each input.
const std::string& tempDir() {
    static const std::string dir = [] {
        const std::string path = ql_fuzz::scratchDir() + "/temporary";
        mkdir(path.c_str(), 0700);
        setenv("TMPDIR", path.c_str(), 1);
        setenv("OPENCV_TEMP_PATH", path.c_str(), 1);
        setenv("QL_LOG_LEVEL", "OFF", 1);
        setenv("OPENCV_LOG_LEVEL", "SILENT", 1);
        return path;
    }();
    return dir;
}

}  // namespace

QL_FUZZ_TARGET(encoded_image) {
    const std::string& dir = tempDir();
    static Quillane::SDK sdk;
    const std::vector<uint8_t> encoded(data, data + size);
    if (sdk.setImage(encoded) == Quillane::ErrorCode::NO_ERROR) {
        Quillane::ImageProperties properties;
        sdk.getImageProperties(properties);
        if (properties.channels != 3 || properties.width == 0 || properties.height == 0)
            ql_fuzz::fault("a decoded image that is not 3-channel or empty");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        ql_fuzz::fault("left behind: " + entry.path().filename().string());
    return 0;
}
