// Extras of the value classes beyond their properties and text forms: the
// Faceprint's quantized-vector access and comparison, pickle states, and
// the ObjectTracker class.  The class registrations in py_records.cpp call
// these at fixed points, because a class's attribute order follows the
// order in which its methods are added.
#pragma once

#include <vector>

#include <pybind11/pybind11.h>

#include "ql_types.h"

namespace qlsdk_py {

namespace py = pybind11;

// get_quantized_vector, set_quantized_vector (before __repr__).
void addFaceprintVectorAccess(py::class_<Quillane::Faceprint>& cls);
// compare (after __repr__), then the pickle pair.
void addFaceprintCompare(py::class_<Quillane::Faceprint>& cls);
void addFaceprintPickle(py::class_<Quillane::Faceprint>& cls);

void addModelOptionsPickle(py::class_<Quillane::ModelOptions>& cls);
void addEnableGPUPickle(py::class_<Quillane::EnableGPU>& cls);
void addConfigurationOptionsPickle(py::class_<Quillane::ConfigurationOptions>& cls);

// The classes (and enumeration types) the module itself defines, in
// registration order.
std::vector<py::object> ownClasses(py::module_& m);

// Safe pickling for every protocol: run after all types are registered.
void guardPickling(py::module_& m);

// TypeError instead of garbage for instances whose value was never built
// (made by __new__ without __init__): run last, after every function of the
// module's classes exists.
void guardUnbuiltInstances(py::module_& m);

// The ObjectTracker class, registered between ConfigurationOptions and SDK.
void registerObjectTracker(py::module_& m);

}  // namespace qlsdk_py
