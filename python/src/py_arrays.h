// NumPy arrays handed to the SDK as packed pixel buffers.
//
// The SDK reads a pixel buffer as tightly packed rows starting at one
// address and cannot know the buffer's length, shape or element type, so
// the module checks all three before it passes an array's address on.  An
// array of another element type than uint8 (int64 or float64 from image
// arithmetic, bool masks) is converted when every value is a whole number
// from 0 to 255, which the conversion keeps exactly; a fraction, a negative
// value, one above 255 or NaN raises ValueError instead of being truncated
// or wrapped.  The shape must be the image the call reads: rows, columns
// and channels for the colour code (one-channel images also as rows x
// columns x 1), or one dimension holding at least its bytes, of which the
// call reads the first.  A float image scaled to 0..1, an RGBA array read
// as RGB or an array whose width and height are swapped raises ValueError
// instead of being misread.  Methods that let the SDK write into an array
// take its address through `mutable_data()`, which refuses a read-only
// array with ValueError "array is not writeable".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "ql_types.h"

namespace qlsdk_py {

namespace py = pybind11;

// A pixel array argument as the caller gave it.  A uint8 ndarray matches on
// the first pass of overload resolution; on the second, any ndarray does
// (so that its element type is reported rather than the call's signature),
// and so does a nested sequence of numbers, read by NumPy.
struct PixelArg {
    py::array array;
    bool fromSequence = false;  // `array` is NumPy's reading of a nested sequence
};

// What a call reads: `shape` (rows, columns[, channels]) of uint8 values,
// and the image named that way in error messages.  An empty shape means
// that the call reads nothing (a colour code the SDK refuses).
struct PixelLayout {
    std::vector<py::ssize_t> shape;
    std::string image;
};

// set_image from an array: height x width x channels for the colour code,
// height x width for gray, trunc(1.5 x height) x width for the YUV layouts.
PixelLayout imageLayout(uint16_t width, uint16_t height, Quillane::ColorCode code);
// An aligned face chip: 112 x 112 x 3.
PixelLayout chipLayout();
// save_face_image: height x width x 3.
PixelLayout faceImageLayout(uint32_t height, uint32_t width);

// The argument's pixels as one packed, row-major uint8 buffer laid out as
// `layout` says: the caller's array itself when it is C-contiguous uint8,
// otherwise a C-contiguous uint8 copy (a sliced or transposed view keeps the
// pixels the caller sees).  Throws std::invalid_argument (ValueError) naming
// the expected and the given element type, value or shape.  For an image of
// width or height 0 nothing is checked: the SDK refuses it.
py::array_t<uint8_t> packedPixels(const PixelArg& pixels, const PixelLayout& layout);

}  // namespace qlsdk_py

namespace pybind11 {
namespace detail {

template <>
struct type_caster<qlsdk_py::PixelArg> {
    PYBIND11_TYPE_CASTER(qlsdk_py::PixelArg,
                         const_name("numpy.typing.NDArray[typing.Any] | collections.abc.Sequence[typing.Any]"));

    bool load(handle src, bool convert) {
        if (isinstance<array>(src)) {
            auto given = reinterpret_borrow<array>(src);
            const dtype type = given.dtype();
            if (!convert && !(type.kind() == 'u' && type.itemsize() == 1))
                return false;
            value.array = std::move(given);
            value.fromSequence = false;
            return true;
        }
        if (!convert || PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr()))
            return false;
        array read = array::ensure(src);
        // Sequences of numbers only: anything NumPy can read merely as
        // objects (None, records, ragged lists) does not match.
        if (!read || std::string("biuf").find(read.dtype().kind()) == std::string::npos)
            return false;
        value.array = std::move(read);
        value.fromSequence = true;
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
