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

// A value of `values` (bool, integer or floating point elements) that the
// conversion to uint8 would misread, as text, or "" when there is none.
// Floating point values lose their fraction, as NumPy's cast does; a value
// whose whole part lies outside 0 .. 255 (a 16-bit image, a signed image
// with negative values, infinity) or NaN would wrap around or become
// arbitrary, so it is named instead.
std::string firstNonByteValue(const py::array& values) {
    if (values.size() == 0 || values.dtype().kind() == 'b')
        return "";
    const py::module_ np = py::module_::import("numpy");
    py::array wrong;
    if (values.dtype().kind() == 'f') {
        // NaN fails every comparison, so it counts as wrong as well.
        const py::object good = np.attr("logical_and")(values.attr("__gt__")(-1), values.attr("__lt__")(256));
        wrong = np.attr("logical_not")(good);
    } else {
        wrong = np.attr("logical_or")(values.attr("__lt__")(0), values.attr("__gt__")(255));
    }
    const py::array where = np.attr("flatnonzero")(wrong);
    if (where.size() == 0)
        return "";
    const py::object value = values.attr("flat").attr("__getitem__")(where.attr("__getitem__")(0));
    return py::repr(value.attr("item")()).cast<std::string>();
}

// Whether an array of `given` sides lays its bytes out as the packed rows of
// `wanted`: as many rows first, then each row's bytes in any split over the
// remaining sides ((h, w, 3), (h, 3w) and (h, w, 3, 1) all hold the same
// rows).  An image of other rows, a transposed one or one of more channels
// has another first side or another row length.
bool holdsRows(const std::vector<py::ssize_t>& given, const std::vector<py::ssize_t>& wanted) {
    if (given.size() < 2 || given[0] != wanted[0])
        return false;
    py::ssize_t rowBytes = 1, wantedRowBytes = 1;
    for (size_t i = 1; i < given.size(); ++i) rowBytes *= given[i];
    for (size_t i = 1; i < wanted.size(); ++i) wantedRowBytes *= wanted[i];
    return rowBytes == wantedRowBytes;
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
        const py::dtype type = array.dtype();
        const bool numbers = std::string("biuf").find(type.kind()) != std::string::npos;
        const std::string wrong = numbers ? firstNonByteValue(array) : "";
        if (!numbers || !wrong.empty()) {
            std::string message = "The pixel array must hold uint8 values, not " + py::str(type).cast<std::string>();
            if (!wrong.empty())
                message += " such as " + wrong +
                           " (arrays of other numbers are taken when every value is from 0 to 255 once its fraction is "
                           "dropped)";
            throw std::invalid_argument(message);
        }
        array = array.attr("astype")("uint8");
    }
    py::ssize_t needed = 1;
    for (py::ssize_t n : layout.shape) needed *= n;
    // An image without pixels reads nothing; the SDK refuses it in its own
    // words.
    if (!layout.shape.empty() && needed > 0) {
        const std::vector<py::ssize_t> given(array.shape(), array.shape() + array.ndim());
        if (array.size() == 0)
            throw std::invalid_argument("The pixel array is empty (shape " + shapeText(given) + "), but " +
                                        layout.image + " needs shape " + shapeText(layout.shape));
        if (array.ndim() == 1) {
            // A packed buffer: the call reads its first bytes.
            if (array.size() < needed)
                throw std::invalid_argument("The pixel array holds " + std::to_string(array.size()) + " bytes, but " +
                                            layout.image + " needs " + std::to_string(needed) + " (shape " +
                                            shapeText(layout.shape) + ")");
        } else if (!holdsRows(given, layout.shape)) {
            throw std::invalid_argument("The pixel array has shape " + shapeText(given) + ", but " + layout.image +
                                        " needs shape " + shapeText(layout.shape) + ": " +
                                        std::to_string(layout.shape[0]) + " rows of " +
                                        std::to_string(needed / layout.shape[0]) + " bytes");
        }
    }
    // No copy when the array already is C-contiguous uint8.  The
    // constructor, unlike ensure(), keeps NumPy's error (MemoryError for a
    // copy too large to allocate).
    using Packed = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;
    return Packed(array);
}

}  // namespace qlsdk_py
