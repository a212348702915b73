// Python objects whose C++ value was never built.
//
// `Cls.__new__(Cls)` makes an instance of a bound class without running
// `__init__`, and so does unpickling a stream that creates an object but
// never restores its state.  The binding library hands such an instance to
// C++ as if it held a value: on first use it allocates raw, unconstructed
// storage for it, so a float property reads garbage and a Faceprint or an
// SDK is dereferenced through garbage pointers.
//
// The binding library offers no hook before it converts `self`, so every
// function object of the module's classes and enumerations is wrapped once,
// after registration, in a check that runs before the binding layer sees
// the arguments.  An instance counts as built once the binding layer has
// registered its value, which every constructor, `__setstate__` and every
// object returned from C++ does.  The check refuses an unbuilt instance with
// TypeError wherever it appears: as `self`, as any other argument, or as an
// element of a list or tuple argument (nested two deep, enough for
// `draw_pose`'s list of lists).  Constructors, whose job is to build `self`,
// take an unbuilt `self` but no unbuilt argument.
//
// Each wrapper is a C function that forwards the original vector of
// arguments unchanged, so overload resolution, argument errors and
// docstrings are those of the wrapped function.
#include <deque>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "py_extras.h"

// Python 3.8 has the vector call under its provisional name only.
#if PY_VERSION_HEX < 0x03090000
#define PyObject_Vectorcall _PyObject_Vectorcall
#define Py_IS_TYPE(ob, type) (Py_TYPE(ob) == (type))
#endif

namespace qlsdk_py {

namespace {

// One wrapper's method definition; the interpreter keeps pointers to it and
// to its texts for as long as the function exists, that is for the process.
struct Wrapper {
    std::string name;
    std::string doc;
    PyMethodDef def{};
};

std::deque<Wrapper>& wrappers() {
    static auto* all = new std::deque<Wrapper>();  // never destroyed: the functions outlive static destruction
    return *all;
}

PyTypeObject* boundMetaclass = nullptr;  // the metaclass of every class the binding library makes

bool unbuilt(PyObject* obj) {
    if (!PyObject_TypeCheck(reinterpret_cast<PyObject*>(Py_TYPE(obj)), boundMetaclass))
        return false;
    auto* inst = reinterpret_cast<py::detail::instance*>(obj);
    if (inst->simple_layout)
        return !inst->simple_instance_registered;
    for (auto v_h : py::detail::values_and_holders(inst))
        if (!v_h.instance_registered())
            return true;
    return false;
}

// The unbuilt instance in obj, or in the lists and tuples it holds down to
// `depth` levels; null when there is none.
PyObject* findUnbuilt(PyObject* obj, int depth) {
    if (unbuilt(obj))
        return obj;
    if (depth == 0 || !(PyList_CheckExact(obj) || PyTuple_CheckExact(obj)))
        return nullptr;
    // No Python code runs in this loop, so a list cannot change under it.
    PyObject** items = PySequence_Fast_ITEMS(obj);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (PyObject* found = findUnbuilt(items[i], depth - 1))
            return found;
    return nullptr;
}

constexpr int kNestingChecked = 2;

PyObject* refuse(PyObject* obj) {
    const auto type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
    const std::string name = py::str(type.attr("__module__")).cast<std::string>() + "." +
                             py::str(type.attr("__qualname__")).cast<std::string>();
    PyErr_Format(PyExc_TypeError,
                 "%s object is not initialized: it was created without __init__ (or __setstate__), so it holds "
                 "no value",
                 name.c_str());
    return nullptr;
}

// `original` is the wrapped function; arguments from `first` on are checked.
PyObject* checkAndCall(PyObject* original, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       Py_ssize_t first) {
    const Py_ssize_t total = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    for (Py_ssize_t i = first; i < total; ++i)
        if (PyObject* found = findUnbuilt(args[i], kNestingChecked))
            return refuse(found);
    return PyObject_Vectorcall(original, args, static_cast<size_t>(nargs), kwnames);
}

PyObject* guardedCall(PyObject* original, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return checkAndCall(original, args, nargs, kwnames, 0);
}

PyObject* guardedConstructor(PyObject* original, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return checkAndCall(original, args, nargs, kwnames, 1);
}

using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// A C function with the original's name and docstring that checks its
// arguments and forwards them to `original`.
py::object wrap(const py::object& original, bool constructor) {
    Wrapper& w = wrappers().emplace_back();
    w.name = py::str(original.attr("__name__")).cast<std::string>();
    const py::object doc = original.attr("__doc__");
    w.doc = doc.is_none() ? std::string() : py::str(doc).cast<std::string>();
    const FastCall call = constructor ? &guardedConstructor : &guardedCall;
    w.def = PyMethodDef{w.name.c_str(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call)),
                        METH_FASTCALL | METH_KEYWORDS, doc.is_none() ? nullptr : w.doc.c_str()};
    const py::str module("qlsdk");
    PyObject* function = PyCFunction_NewEx(&w.def, original.ptr(), module.ptr());
    if (function == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(function);
}

py::object unwrapMethod(const py::handle& method) {
    return py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(method.ptr()));
}

py::object newInstanceMethod(const py::object& function) {
    PyObject* method = PyInstanceMethod_New(function.ptr());
    if (method == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(method);
}

// The guarded replacement of one class attribute, or None to keep it.
py::object guarded(const std::string& name, const py::handle& value) {
    PyObject* raw = value.ptr();
    if (PyInstanceMethod_Check(raw)) {
        const bool constructor = name == "__init__" || name == "__setstate__";
        return newInstanceMethod(wrap(unwrapMethod(value), constructor));
    }
    if (Py_IS_TYPE(raw, &PyStaticMethod_Type))
        return py::staticmethod(wrap(value.attr("__func__"), false));
    // Exactly a property: the binding library's static properties (an
    // enumeration's __members__) read no instance.
    if (Py_IS_TYPE(raw, &PyProperty_Type)) {
        auto accessor = [](const py::object& f) -> py::object {
            if (f.is_none())
                return f;
            return wrap(PyInstanceMethod_Check(f.ptr()) ? unwrapMethod(f) : f, false);
        };
        const py::object property = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
        return property(accessor(value.attr("fget")), accessor(value.attr("fset")), accessor(value.attr("fdel")),
                        value.attr("__doc__"));
    }
    return py::none();
}

}  // namespace

void guardUnbuiltInstances(py::module_& m) {
    boundMetaclass = py::detail::get_internals().default_metaclass;
    for (const py::object& cls : ownClasses(m)) {
        // Replacing an existing key keeps the class's attribute order.
        const py::dict own(cls.attr("__dict__"));
        for (const auto entry : own) {
            const std::string name = py::str(entry.first).cast<std::string>();
            py::object replacement = guarded(name, entry.second);
            if (!replacement.is_none())
                py::setattr(cls, entry.first, replacement);
        }
    }
}

}  // namespace qlsdk_py
