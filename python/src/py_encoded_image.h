// Encoded image arguments: the bytes of a JPEG, PNG, BMP or TIFF file.
//
// The binding library reads a sequence into a byte vector item by item,
// which for a NumPy array means one Python integer object per byte (a 3.5
// MB JPEG took seconds).  An object with the buffer protocol that holds
// unsigned bytes in one dimension (bytearray, memoryview, a uint8 array,
// array.array('B'), mmap) is therefore copied into the vector in one go,
// strided views included; any other sequence of ints from 0 to 255 still
// converts item by item.  str and bytes are never encoded images: they are
// file paths (TextArg).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace qlsdk_py {

struct EncodedImage {
    std::vector<uint8_t> bytes;
};

}  // namespace qlsdk_py

namespace pybind11 {
namespace detail {

template <>
struct type_caster<qlsdk_py::EncodedImage> {
    PYBIND11_TYPE_CASTER(qlsdk_py::EncodedImage,
                         const_name("bytearray | memoryview | numpy.typing.NDArray[numpy.uint8] | list[int]"));

    bool load(handle src, bool convert) {
        if (!src || PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr()))
            return false;
        if (PyObject_CheckBuffer(src.ptr()) && loadBuffer(src))
            return true;
        make_caster<std::vector<uint8_t>> items;
        if (!items.load(src, convert))
            return false;
        value.bytes = cast_op<std::vector<uint8_t>&&>(std::move(items));
        return true;
    }

private:
    // "B", optionally after a byte-order character: one unsigned byte.
    static bool unsignedBytes(const char* format) {
        if (format == nullptr)
            return true;  // no format means unsigned bytes
        if (format[0] != '\0' && std::strchr("@=<>!", format[0]) != nullptr)
            ++format;
        return std::strcmp(format, "B") == 0;
    }

    bool loadBuffer(handle src) {
        Py_buffer view;
        if (PyObject_GetBuffer(src.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            return false;
        }
        const bool bytes = view.ndim == 1 && view.itemsize == 1 && unsignedBytes(view.format);
        if (bytes) {
            const auto len = static_cast<size_t>(view.len);
            if (PyBuffer_IsContiguous(&view, 'C')) {
                const auto* data = static_cast<const uint8_t*>(view.buf);
                value.bytes.assign(data, data + len);
            } else {
                value.bytes.resize(len);
                PyBuffer_ToContiguous(value.bytes.data(), &view, view.len, 'C');
            }
        }
        PyBuffer_Release(&view);
        return bytes;
    }
};

}  // namespace detail
}  // namespace pybind11
