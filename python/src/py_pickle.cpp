// Pickle states of Faceprint, ModelOptions, EnableGPU and
// ConfigurationOptions.
//
// A state is a tuple of the fields in a fixed order; restoring converts each
// item with the same rules as the property setters.  A tuple of the wrong
// length raises RuntimeError "Invalid state!", an item that does not convert
// raises RuntimeError with the one fixed cast message below (whatever the
// binding library's own wording), and None where a record or enumeration
// member is expected fails the call itself (TypeError), as for any call
// that matches no signature.
//
// Faceprint: an uncompressed Faceprint's state is the 4-tuple (feature
// vector as a list of floats, sdk_version, model_name, model_options).  A
// compressed one packs two 16-bit values into each float slot, and slots
// whose pattern is a signalling NaN would come back quieted from a Python
// float, changing the packed values; so its state carries the storage bytes
// as a fifth item, which restoring takes in preference to the floats.
//
// EnableGPU has a state of its own so that a pickled ConfigurationOptions
// loads again in a new process; the enumerations pickle as their values.
//
// ConfigurationOptions: the state is the 9-tuple of the fields below; the
// database key is never part of it.  Options that ask for database
// encryption add the flag as a tenth item, so that a restored object still
// asks for it (and, lacking the key, is refused by the store instead of
// storing in clear); a reader that knows only the 9-tuple refuses such a
// state as invalid rather than dropping the flag.
//
// Copies within a process (copy.copy, copy.deepcopy) of the four classes
// with a state are plain C++ copies: exact, key included.
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "py_extras.h"
#include "py_int_arg.h"
#include "py_text_arg.h"

namespace qlsdk_py {

namespace {

using namespace Quillane;

const char* const kInvalidState = "Invalid state!";
const char* const kCastFailed = "Unable to cast Python instance to C++ type (compile in debug mode for details)";

// Item i of a state, converted like a property assignment.
template <typename T>
T item(const py::tuple& state, size_t i) {
    try {
        return state[i].cast<T>();
    } catch (const py::cast_error&) {
        throw py::cast_error(kCastFailed);
    }
}

void requireSize(const py::tuple& state, size_t size) {
    if (state.size() != size)
        throw std::runtime_error(kInvalidState);
}

// ---- Faceprint ----------------------------------------------------------------

py::tuple faceprintState(const Faceprint& fp) {
    py::list values = py::cast(fp.feature_vector);
    if (!fp.model_options.fr_vector_compression)
        return py::make_tuple(values, fp.sdk_version, fp.model_name, fp.model_options);
    const auto* raw = reinterpret_cast<const char*>(fp.feature_vector.data());
    return py::make_tuple(values, fp.sdk_version, fp.model_name, fp.model_options,
                          py::bytes(raw, fp.feature_vector.size() * sizeof(float)));
}

Faceprint faceprintFromState(const py::tuple& state) {
    if (state.size() != 4 && state.size() != 5)
        throw std::runtime_error(kInvalidState);
    Faceprint fp;
    fp.feature_vector = item<std::vector<float>>(state, 0);
    fp.sdk_version = item<TextArg>(state, 1).value;
    fp.model_name = item<TextArg>(state, 2).value;
    fp.model_options = item<ModelOptions>(state, 3);
    if (state.size() == 5) {
        // The storage bytes must describe exactly the listed elements.
        if (!PyBytes_Check(state[4].ptr()))
            throw py::cast_error(kCastFailed);
        const std::string raw = state[4].cast<std::string>();
        if (raw.size() != fp.feature_vector.size() * sizeof(float))
            throw std::runtime_error(kInvalidState);
        if (!raw.empty())
            std::memcpy(fp.feature_vector.data(), raw.data(), raw.size());
    }
    return fp;
}

// ---- ModelOptions, EnableGPU ----------------------------------------------------

py::tuple modelOptionsState(const ModelOptions& o) { return py::make_tuple(o.fr_vector_compression); }

ModelOptions modelOptionsFromState(const py::tuple& state) {
    requireSize(state, 1);
    ModelOptions o;
    o.fr_vector_compression = item<bool>(state, 0);
    return o;
}

py::tuple enableGpuState(const EnableGPU& g) { return py::make_tuple(g.face_detector, g.face_recognizer); }

EnableGPU enableGpuFromState(const py::tuple& state) {
    requireSize(state, 2);
    EnableGPU g;
    g.face_detector = item<bool>(state, 0);
    g.face_recognizer = item<bool>(state, 1);
    return g;
}

// ---- ConfigurationOptions --------------------------------------------------------

// initialize_module and the database key are left out on purpose: a
// restored object has their defaults, so a pickle never carries the key.
py::tuple configurationState(const ConfigurationOptions& c) {
    py::tuple state = py::make_tuple(c.fr_model, c.obj_model, c.smallest_face_height, c.fd_filter, c.dbms,
                                     c.models_path, c.fr_vector_compression, c.enable_GPU, c.GPU_device_index);
    if (!c.encrypt_database.enable_encryption)
        return state;
    return py::reinterpret_steal<py::tuple>(PySequence_Concat(state.ptr(), py::make_tuple(true).ptr()));
}

ConfigurationOptions configurationFromState(const py::tuple& state) {
    if (state.size() != 9 && state.size() != 10)
        throw std::runtime_error(kInvalidState);
    ConfigurationOptions c;
    c.fr_model = item<FacialRecognitionModel>(state, 0);
    c.obj_model = item<ObjectDetectionModel>(state, 1);
    c.smallest_face_height = item<IntArg<int32_t>>(state, 2).value;
    c.fd_filter = item<FaceDetectionFilter>(state, 3);
    c.dbms = item<DatabaseManagementSystem>(state, 4);
    c.models_path = item<TextArg>(state, 5).value;
    c.fr_vector_compression = item<bool>(state, 6);
    c.enable_GPU = item<EnableGPU>(state, 7);
    c.GPU_device_index = item<IntArg<uint32_t>>(state, 8).value;
    if (state.size() == 10)
        c.encrypt_database.enable_encryption = item<bool>(state, 9);
    return c;
}

// copy.copy and copy.deepcopy: the records hold only values, so a deep copy
// is the plain C++ copy too.
template <typename T>
void addExactCopies(py::class_<T>& cls) {
    cls.def("__copy__", [](const T& self) { return T(self); });
    cls.def("__deepcopy__", [](const T& self, const py::dict&) { return T(self); }, py::arg("memo"));
}

}  // namespace

void addFaceprintPickle(py::class_<Faceprint>& cls) {
    cls.def(py::pickle(&faceprintState, &faceprintFromState));
    addExactCopies(cls);
}

void addModelOptionsPickle(py::class_<ModelOptions>& cls) {
    cls.def(py::pickle(&modelOptionsState, &modelOptionsFromState));
    addExactCopies(cls);
}

void addEnableGPUPickle(py::class_<EnableGPU>& cls) {
    cls.def(py::pickle(&enableGpuState, &enableGpuFromState));
    addExactCopies(cls);
}

void addConfigurationOptionsPickle(py::class_<ConfigurationOptions>& cls) {
    cls.def(py::pickle(&configurationState, &configurationFromState));
    addExactCopies(cls);
}

// Pickling with protocols 0 and 1 would otherwise go through copyreg's
// fallback, which calls the binding library's base type on the object and
// aborts the process.  Every class and enumeration of the module therefore
// gets a __reduce__ of its own: a type with __setstate__ gets what protocols
// 2 and later use anyway (a new, uninitialised object, then __setstate__
// with the __getstate__ result), any other type the TypeError the
// interpreter raises for unpicklable objects.
std::vector<py::object> ownClasses(py::module_& m) {
    std::vector<py::object> classes;
    const py::dict attributes = m.attr("__dict__");
    for (const auto item : attributes) {
        if (!PyType_Check(item.second.ptr()))
            continue;
        auto cls = py::reinterpret_borrow<py::object>(item.second);
        if (py::str(cls.attr("__module__")).equal(py::str("qlsdk")))
            classes.push_back(std::move(cls));
    }
    return classes;
}

void guardPickling(py::module_& m) {
    for (const py::object& cls : ownClasses(m)) {
        cls.attr("__reduce__") = py::cpp_function(
            [](const py::object& self) -> py::tuple {
                const py::object type = py::type::of(self);
                if (!py::hasattr(type, "__setstate__"))
                    throw py::type_error("cannot pickle '" + py::str(type.attr("__name__")).cast<std::string>() +
                                         "' object");
                return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(type),
                                      self.attr("__getstate__")());
            },
            py::name("__reduce__"), py::is_method(cls));
    }
}

}  // namespace qlsdk_py
