// Integer arguments that take only what Python itself takes as an integer.
//
// The binding library's integer conversion accepts, on its second pass of
// overload resolution, any object with __int__: an enumeration member or a
// NumPy float would pass as a number (ERRORCODE.FAILED as a width, 2.7 as
// 2).  Integer parameters and integer fields of the module are therefore
// declared as IntArg<T>, which takes int, bool and objects with __index__
// (NumPy integers among them) whose value fits T, and nothing else; the
// rest does not match, as any argument of the wrong type.
#pragma once

#include <pybind11/pybind11.h>

namespace qlsdk_py {

template <typename T>
struct IntArg {
    T value{};
};

}  // namespace qlsdk_py

namespace pybind11 {
namespace detail {

template <typename T>
struct type_caster<qlsdk_py::IntArg<T>> {
    PYBIND11_TYPE_CASTER(qlsdk_py::IntArg<T>, const_name("int"));

    bool load(handle src, bool) {
        if (!src || !PyIndex_Check(src.ptr()))
            return false;
        const auto index = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
        if (!index) {
            PyErr_Clear();
            return false;
        }
        make_caster<T> number;
        if (!number.load(index, false))  // refuses values beyond T's range
            return false;
        value.value = cast_op<T>(number);
        return true;
    }

    static handle cast(const qlsdk_py::IntArg<T>& src, return_value_policy policy, handle parent) {
        return make_caster<T>::cast(src.value, policy, parent);
    }
};

}  // namespace detail
}  // namespace pybind11
