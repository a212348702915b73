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

// A value of `values` (bool, integer or floating point elements) that is not
// a whole number from 0 to 255, as text, or "" when every value is one.  Such
// an array becomes uint8 without changing any pixel: a float image scaled to
// 0..1, a signed image with negative values or a 16-bit image is named
// instead of being wrapped around or truncated.
std::string firstNonByteValue(const py::array& values) {
    if (values.size() == 0 || values.dtype().kind() == 'b')
        return "";
    const py::module_ np = py::module_::import("numpy");
    py::array wrong;
    if (values.dtype().kind() == 'f') {
        // NaN fails every comparison, so it counts as wrong as well.
        py::object good = np.attr("logical_and")(values.attr("__ge__")(0), values.attr("__le__")(255));
        good = np.attr("logical_and")(good, np.attr("equal")(np.attr("trunc")(values), values));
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
                           " (arrays of other numbers are taken when every value is a whole number from 0 to 255)";
            throw std::invalid_argument(message);
        }
        array = array.attr("astype")("uint8");
    }
    py::ssize_t needed = 1;
    for (py::ssize_t n : layout.shape) needed *= n;
    // An image without pixels reads nothing; the SDK refuses it in its own
    // words.
    if (!layout.shape.empty() && needed > 0) {
        std::vector<py::ssize_t> given(array.shape(), array.shape() + array.ndim());
        if (array.size() == 0)
            throw std::invalid_argument("The pixel array is empty (shape " + shapeText(given) + "), but " +
                                        layout.image + " needs shape " + shapeText(layout.shape));
        // One-channel images may also come as (rows, columns, 1).
        if (layout.shape.size() == 2 && given.size() == 3 && given[2] == 1)
            given.pop_back();
        if (array.ndim() == 1) {
            // A packed buffer: the call reads its first bytes.
            if (array.size() < needed)
                throw std::invalid_argument("The pixel array holds " + std::to_string(array.size()) + " bytes, but " +
                                            layout.image + " needs " + std::to_string(needed) + " (shape " +
                                            shapeText(layout.shape) + ")");
        } else if (given != layout.shape) {
            throw std::invalid_argument("The pixel array has shape " +
                                        shapeText({array.shape(), array.shape() + array.ndim()}) + ", but " +
                                        layout.image + " needs shape " + shapeText(layout.shape));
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
