// Decoding of an encoded image held in memory, as colour (8-bit BGR).
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillane {

// The image library's imdecode with IMREAD_COLOR, leaving no file behind.
//
// The library decodes most formats straight from memory, but for a few
// (Sun raster, PFM, Radiance HDR and OpenEXR in the versions we build with)
// it first writes the buffer to a temporary file of its own.  When such a
// header announces an image beyond the library's size limits it throws
// before removing that file, so each hostile buffer would leave one more
// file in the temporary folder.  Only the formats known to decode from
// memory are handed to imdecode; any other buffer is written to a private
// temporary file, read back with imread and removed on every path.
//
// DICOM buffers are refused: the library's DICOM decoder aborts the
// process on some damaged headers.
//
// Returns an empty image for data nothing can decode; throws what the
// library throws (cv::Exception) for images it refuses.
cv::Mat decodeEncodedImage(const uint8_t* data, size_t size);

// imread with IMREAD_COLOR, with the same refusal of DICOM files (read by
// their first bytes, whatever the file's name).  Empty when nothing can
// decode the file.
cv::Mat decodeImageFile(const std::string& path);

}  // namespace Quillane
