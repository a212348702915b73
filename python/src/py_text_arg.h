// Text arguments that accept exactly str or bytes.
//
// pybind11 also converts a bytearray to std::string.  Where a method has an
// overload taking text (a file path) before one taking a byte sequence (an
// encoded image), a bytearray must reach the byte-sequence overload, so
// text parameters are declared as TextArg, which takes only str (encoded as
// UTF-8) and bytes.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace qlsdk_py {

struct TextArg {
    std::string value;
};

}  // namespace qlsdk_py

namespace pybind11 {
namespace detail {

template <>
struct type_caster<qlsdk_py::TextArg> {
    PYBIND11_TYPE_CASTER(qlsdk_py::TextArg, const_name("str | bytes"));

    bool load(handle src, bool) {
        if (!src || !(PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr())))
            return false;
        make_caster<std::string> text;
        if (!text.load(src, false))
            return false;
        value.value = cast_op<std::string&&>(std::move(text));
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
