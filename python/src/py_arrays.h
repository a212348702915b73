// NumPy arrays handed to the SDK as packed pixel buffers.
//
// The SDK reads a pixel buffer as tightly packed rows starting at one
// address and cannot know the buffer's length, shape or element type, so
// the module checks all three before it passes an array's address on.  An
// array of another element type than uint8 (int64 or float64 from image
// arithmetic, bool masks) is converted as NumPy's cast converts it,
// fractions dropped, when every value lies within 0 .. 255 once its
// fraction is dropped; a negative value, one of 256 or more or NaN, which
// the cast would wrap around or make arbitrary, raises ValueError instead.
// The array's bytes in C order must be the image the call reads: as many
// rows as its first side, each row's bytes spread over the other sides in
// any split ((h, w, 3), (h, 3w), gray also as (h, w, 1)), or one dimension
// holding at least its bytes, of which the call reads the first.  An RGBA
// array read as RGB, one whose width and height are swapped or one too
// small raises ValueError instead of being misread.  Methods that let the
// SDK write into an array take its address through `mutable_data()`, which
// refuses a read-only array with ValueError "array is not writeable".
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
        array read = reinterpret_steal<array>(
            npy_api::get().PyArray_FromAny_(src.ptr(), nullptr, 0, 0, npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr));
        if (!read) {
            // A sequence too large to read is the caller's to know about,
            // not a mismatch of the argument's type.
            if (PyErr_ExceptionMatches(PyExc_MemoryError))
                throw error_already_set();
            PyErr_Clear();
            return false;
        }
        // Sequences of numbers only: anything NumPy can read merely as
        // objects (None, records, ragged lists) does not match.
        if (std::string("biuf").find(read.dtype().kind()) == std::string::npos)
            return false;
        value.array = std::move(read);
        value.fromSequence = true;
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
