// The ObjectTracker class: the point tracker made usable from Python.
//
// No argument names and no docstrings; no properties and no pickling.  A
// negative identifier count raises ValueError and an identifier outside
// 0 .. n - 1 raises IndexError (the tracker's own checks, translated by the
// binding layer).  Any other count is taken: the tracker's memory follows
// the highest identifier measured.  The count and the identifier take only
// integers (IntArg).
#include <cstdint>

#include <pybind11/pybind11.h>

#include "object_tracker.h"
#include "py_extras.h"
#include "py_int_arg.h"

namespace qlsdk_py {

void registerObjectTracker(py::module_& m) {
    using Quillane::ObjectTracker;
    py::class_<ObjectTracker>(m, "ObjectTracker")
        .def(py::init([](IntArg<int32_t> n) { return new ObjectTracker(n.value, 0.5f, 0.005f); }))
        .def(py::init(
            [](IntArg<int32_t> n, float alpha, float beta) { return new ObjectTracker(n.value, alpha, beta); }))
        .def("update_and_predict", [](ObjectTracker& tracker, IntArg<int32_t> id, Quillane::Point<float> point) {
            return tracker.UpdateAndPredict(id.value, point);
        });
}

}  // namespace qlsdk_py
