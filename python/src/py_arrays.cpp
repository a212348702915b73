#include "py_arrays.h"

#include <stdexcept>
#include <string>

namespace qlsdk_py {

using Quillane::ColorCode;

namespace {

std::string shapeText(const std::vector<py::ssize_t>& shape) {
    std::string text = "(";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

bool isUint8(const py::dtype& type) { return type.kind() == 'u' && type.itemsize() == 1; }

// Whether NumPy's reading of a nested sequence holds only ints from 0 to
// 255, which are taken as uint8.
bool holdsByteValues(const py::array& read) {
    const char kind = read.dtype().kind();
    if (kind != 'i' && kind != 'u')
        return false;
    return read.size() == 0 || (py::int_(read.attr("min")()).cast<long long>() >= 0 &&
                                py::int_(read.attr("max")()).cast<long long>() <= 255);
}

}  // namespace

PixelLayout imageLayout(uint16_t width, uint16_t height, ColorCode code) {
    static const char* const names[] = {"bgr", "rgb", "bgra", "rgba", "gray", "yuv_i420", "yuv_nv12"};
    const py::ssize_t w = width, h = height;
    std::vector<py::ssize_t> shape;
    switch (code) {
        case ColorCode::bgr:
        case ColorCode::rgb: shape = {h, w, 3}; break;
        case ColorCode::bgra:
        case ColorCode::rgba: shape = {h, w, 4}; break;
        case ColorCode::gray: shape = {h, w}; break;
        case ColorCode::yuv_i420:
        case ColorCode::yuv_nv12:
            // A full-size Y plane and two quarter-size chroma planes: the SDK
            // reads trunc(1.5 x height) rows of `width` bytes.
            shape = {static_cast<py::ssize_t>(1.5 * static_cast<double>(h)), w};
            break;
        default: return {};  // refused by the SDK before it reads anything
    }
    return {shape, "a " + std::to_string(width) + " x " + std::to_string(height) + " " +
                       names[static_cast<int>(code)] + " image"};
}

PixelLayout chipLayout() { return {{112, 112, 3}, "a 112 x 112 RGB face chip"}; }

PixelLayout faceImageLayout(uint32_t height, uint32_t width) {
    return {{static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), 3},
            "a " + std::to_string(width) + " x " + std::to_string(height) + " RGB face image"};
}

py::array_t<uint8_t> packedPixels(const PixelArg& pixels, const PixelLayout& layout) {
    py::array array = pixels.array;
    if (!isUint8(array.dtype())) {
        if (!(pixels.fromSequence && holdsByteValues(array))) {
            const char* sequences = pixels.fromSequence ? " (nested sequences must hold ints from 0 to 255)" : "";
            throw std::invalid_argument("The pixel array must hold uint8 values, not " +
                                        py::str(array.dtype()).cast<std::string>() + sequences);
        }
        array = array.attr("astype")("uint8");
    }
    if (!layout.shape.empty()) {
        py::ssize_t needed = 1;
        for (py::ssize_t n : layout.shape) needed *= n;
        const std::vector<py::ssize_t> given(array.shape(), array.shape() + array.ndim());
        if (array.ndim() == 1) {
            // A packed buffer: exactly the bytes the call reads.
            if (array.size() != needed)
                throw std::invalid_argument("The pixel array holds " + std::to_string(array.size()) + " bytes, but " +
                                            layout.image + " needs " + std::to_string(needed) + " (shape " +
                                            shapeText(layout.shape) + ")");
        } else if (given != layout.shape) {
            throw std::invalid_argument("The pixel array has shape " + shapeText(given) + ", but " + layout.image +
                                        " needs shape " + shapeText(layout.shape));
        }
    }
    using Packed = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;
    // No copy when the array already is C-contiguous uint8.
    Packed packed = Packed::ensure(array);
    if (!packed)
        throw py::error_already_set();
    return packed;
}

}  // namespace qlsdk_py
