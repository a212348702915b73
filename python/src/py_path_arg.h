// File path arguments: str, bytes or an os.PathLike object.
//
// A path goes to the operating system as bytes, so a str is encoded the way
// os.fsencode encodes it (the file system encoding with surrogateescape): a
// file name that is not valid UTF-8, as os.listdir or os.fsdecode hand it
// out, reaches the same file instead of failing to convert.
//
// The text of a database connection (ConnectionArg) is a SQLite file name
// or a PostgreSQL connection string, and both libraries take UTF-8 text
// whatever the locale: a str goes over as UTF-8, still with
// surrogateescape, so that under a UTF-8 locale nothing differs from a path
// and under another ("C") a non-ASCII name or password is not refused by
// the locale's encoding.  bytes and os.PathLike objects are taken as paths
// are, the latter being paths by their nature.  The C library
// ends a path at its first NUL, so a path holding one would name another
// file ("photo.jpg\0.png" reads photo.jpg); `checked()` refuses it with
// ValueError "embedded null byte", as Python's open does.  bytearray and
// other byte sequences are not paths: where a method takes a path and, in
// another overload, an encoded image, they reach the image overload.
#pragma once

#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

namespace qlsdk_py {

// How a str given directly is turned into bytes.
enum class StrEncoding { FileSystem, Utf8 };

template <StrEncoding Encoding>
struct BasicPathArg {
    std::string value;
    bool fromBytes = false;  // given as bytes rather than as text

    // The path, or std::invalid_argument (ValueError) "embedded null byte"
    // followed by `hint` when it holds a NUL.
    const std::string& checked(const char* hint = "") const {
        if (value.find('\0') != std::string::npos)
            throw std::invalid_argument(std::string("embedded null byte") + hint);
        return value;
    }
};

using PathArg = BasicPathArg<StrEncoding::FileSystem>;
using ConnectionArg = BasicPathArg<StrEncoding::Utf8>;

}  // namespace qlsdk_py

namespace pybind11 {
namespace detail {

template <qlsdk_py::StrEncoding Encoding>
struct type_caster<qlsdk_py::BasicPathArg<Encoding>> {
    using Arg = qlsdk_py::BasicPathArg<Encoding>;
    PYBIND11_TYPE_CASTER(Arg, const_name("str | bytes | os.PathLike[str] | os.PathLike[bytes]"));

    bool load(handle src, bool) {
        if (!src)
            return false;
        object path;
        const bool direct = PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr());
        if (direct) {
            path = reinterpret_borrow<object>(src);
        } else if (PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(src.ptr())), "__fspath__")) {
            path = reinterpret_steal<object>(PyOS_FSPath(src.ptr()));
            if (!path)
                throw error_already_set();
        } else {
            return false;
        }
        object encoded = path;
        if (PyUnicode_Check(path.ptr())) {
            // A str from __fspath__ is a path, whatever the argument.
            const bool utf8 = Encoding == qlsdk_py::StrEncoding::Utf8 && direct;
            encoded = reinterpret_steal<object>(utf8 ? PyUnicode_AsEncodedString(path.ptr(), "utf-8", "surrogateescape")
                                                     : PyUnicode_EncodeFSDefault(path.ptr()));
            if (!encoded)
                throw error_already_set();  // a lone surrogate the encoding cannot hold
        }
        char* bytes = nullptr;
        Py_ssize_t length = 0;
        if (PyBytes_AsStringAndSize(encoded.ptr(), &bytes, &length) != 0)
            throw error_already_set();
        value.value.assign(bytes, static_cast<size_t>(length));
        value.fromBytes = PyBytes_Check(path.ptr());
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
