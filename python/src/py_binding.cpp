// Entry point of the qlsdk extension module.
//
// The entry is written out by hand instead of through PYBIND11_MODULE so
// that the module is a plain single-phase module (state size -1, no
// docstring, no method table): the interpreter then runs the entry once per
// process and a re-import reuses the first module's contents.
#include <Python.h>

#include <cstring>
#include <exception>

#include <pybind11/pybind11.h>

#include "py_binding.h"
#include "py_extras.h"

namespace py = pybind11;

namespace {

// The interpreter version this library was compiled against ("3.11").
constexpr const char* kCompiledVersion = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

// The C interface differs between minor versions, so the running
// interpreter must be exactly the compiled major.minor: its version text
// starts with it and is not followed by a further digit ("3.11.7 (main..."
// and the bare "3.11" pass, "3.110" and "3.6.9" do not).
bool interpreterMatches(const char* running) {
    const size_t len = std::strlen(kCompiledVersion);
    return std::strncmp(running, kCompiledVersion, len) == 0 && !(running[len] >= '0' && running[len] <= '9');
}

PyModuleDef moduleDef;

}  // namespace

static void pybind11_init_qlsdk(py::module_& m) {
    qlsdk_py::registerEnums(m);    // FACIALRECOGNITIONMODEL ... OBJECTLABEL
    qlsdk_py::registerRecords(m);  // Landmark ... EnableGPU, bool -> EnableGPU, ConfigurationOptions
    qlsdk_py::registerObjectTracker(m);
    qlsdk_py::registerSdk(m);
    qlsdk_py::guardPickling(m);  // every protocol, every type
    qlsdk_py::guardUnbuiltInstances(m);  // last: wraps every function registered above
}

extern "C" PYBIND11_EXPORT PyObject* PyInit_qlsdk() {
    const char* running = Py_GetVersion();
    if (!interpreterMatches(running)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, but the interpreter "
                     "version is incompatible: %s.",
                     kCompiledVersion, running);
        return nullptr;
    }
    try {
        py::detail::get_internals();  // the binding layer's shared state, before any type is made
        moduleDef = PyModuleDef{PyModuleDef_HEAD_INIT,
                                "qlsdk",
                                nullptr,  // no docstring: qlsdk.__doc__ is None
                                -1,       // no per-module state
                                nullptr,  // no module-level functions
                                nullptr, nullptr, nullptr, nullptr};
        PyObject* raw = PyModule_Create(&moduleDef);
        if (raw == nullptr) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_ImportError, "Internal error in module::module()");
            return nullptr;
        }
        // Owns the creation reference: a failed registration releases the
        // partly filled module when this goes out of scope.
        auto owner = py::reinterpret_steal<py::object>(raw);
        auto m = py::reinterpret_borrow<py::module_>(raw);
        pybind11_init_qlsdk(m);
        return owner.release().ptr();
    } catch (py::error_already_set& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}
