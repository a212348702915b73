// The enumerations of the public interface as Python enumeration types.
//
// Each type is named after its enumeration in capitals.  They are plain
// (non-arithmetic) enumerations over scoped C++ enums: a member equals only
// a member of the same type, never an integer, so callers must compare
// results with the members themselves.
#include <string>
#include <type_traits>
#include <vector>

#include <pybind11/pybind11.h>

#include "py_binding.h"
#include "py_int_arg.h"
#include "ql_types.h"

namespace qlsdk_py {

// Names of the OBJECTLABEL members, indexed by ObjectLabel value.  Filled
// when the library is loaded, before the module entry runs.
const std::vector<std::string> objectLabels = {
    "background", "aeroplane", "bicycle", "bird",  "boat",        "bottle", "bus",
    "car",        "cat",       "chair",   "cow",   "diningtable", "dog",    "horse",
    "motorbike",  "person",    "pottedplant", "sheep", "sofa",     "train",  "tvmonitor",
};

namespace {

using namespace Quillane;

// One member of an enumeration type: its name, value and docstring (none
// when null).
template <typename E>
struct Member {
    const char* name;
    E value;
    const char* doc = nullptr;
};

// Registers one enumeration type with its members in the order given, which
// is the order of __members__ and of the generated type docstring.  Exported
// members are also module attributes (qlsdk.NO_ERROR).
template <typename E>
void addEnum(py::module_& m, const char* name, const char* doc, const std::vector<Member<E>>& members,
             bool exported = true) {
    py::enum_<E> type(m, name, doc);
    // int(member) gives the value, but a member is no integer: without
    // __index__ it cannot stand where Python or an integer parameter of the
    // module expects one (a width, a list index, a slice bound), and the
    // constructor takes integers only, not members of another enumeration.
    py::delattr(type, "__index__");
    py::delattr(type, "__init__");
    using Scalar = typename std::underlying_type<E>::type;
    type.def(py::init([](IntArg<Scalar> value) { return static_cast<E>(value.value); }), py::arg("value"));
    for (const Member<E>& member : members)
        type.value(member.name, member.value, member.doc);
    if (exported)
        type.export_values();
}

void registerFacialRecognitionModel(py::module_& m) {
    using E = FacialRecognitionModel;
    addEnum<E>(
        m, "FACIALRECOGNITIONMODEL",
        "Facial recognition models. To compare model performances, refer to our "
        "`ROC curves <roc_curves.html>`_. You can also find more information on our "
        "`FAQ page <faq.html#face-recognition-models>`_. The current most accurate model is ZED5.",
        {{"LITE", E::LITE,
          "Our most lightweight model with fastest inference time but lowest accuracy, ideal for embedded systems "
          "or lightweight CPU only deployments, prototyping, and some 1 to 1 matching use cases."},
         {"LITE_V2", E::LITE_V2,
          "Lightweight model which has improved accuracy over the previous LITE model, though does have slightly "
          "larger inference time. Ideal for embedded systems or lightweight CPU only deployments, prototyping, and "
          "some 1 to 1 matching use cases."},
         {"FULL", E::FULL,
          "Full VAV4 model which has better accuracy than the LITE model, but also has greater inference time. "
          "Ideal for GPU deployments and for 1 to N use cases. Note, VAV4 has now been deprecated and replaced by "
          "ZED5 which has better performance. Despite this, we will continue providing support for VAV4 for "
          "clients with existing collections."},
         {"ZED5", E::ZED5,
          "ZED5 is currently the highest accuracy model. Ideal for GPU deployments and for 1 to N use cases."}});
}

void registerDatabaseManagementSystem(py::module_& m) {
    using E = DatabaseManagementSystem;
    addEnum<E>(m, "DATABASEMANAGEMENTSYSTEM", "Database Management System for storing Faceprints",
               {{"SQLITE", E::SQLITE,
                 "Use sqlite backend. Write Faceprints to local disk. Ideal for embedded systems or use cases "
                 "where only one process connects to the database."},
                {"POSTGRESQL", E::POSTGRESQL,
                 "Use PostgreSQL backend. Ideal for distributed systems requiring synchronization."},
                {"NONE", E::NONE,
                 "Do not write Faceprints to disk, only store in ram. Warning, enrolled Faceprints will not be "
                 "saved after the program terminates. Switching to a new collections will also delete all "
                 "enrolled templates."}});
}

void registerLabels(py::module_& m) {
    addEnum<SpoofLabel>(m, "SPOOFLABEL", nullptr,
                        {{"FAKE", SpoofLabel::FAKE, "The image may be an attempted spoof"},
                         {"REAL", SpoofLabel::REAL, "The face image is real"}});
    // The two stages are known only through the type (ACTIVESPOOFSTAGE.NEAR):
    // their names are too generic for module scope.
    addEnum<ActiveSpoofStage>(m, "ACTIVESPOOFSTAGE", nullptr,
                              {{"NEAR", ActiveSpoofStage::NEAR, "Near image"},
                               {"FAR", ActiveSpoofStage::FAR, "Far image"}},
                              /*exported=*/false);
    addEnum<MaskLabel>(m, "MASKLABEL", nullptr,
                       {{"MASK", MaskLabel::MASK, "There is a mask on the face"},
                        {"NO_MASK", MaskLabel::NO_MASK, "There is no mask on the face"}});
    addEnum<GlassesLabel>(m, "GLASSESLABEL", nullptr,
                          {{"GLASSES", GlassesLabel::GLASSES, "There are glasses on the face"},
                           {"NO_GLASSES", GlassesLabel::NO_GLASSES, "There are no glasses on the face"}});
}

void registerDetectionOptions(py::module_& m) {
    using F = FaceDetectionFilter;
    addEnum<F>(m, "FACEDETECTIONFILTER",
               "Filters the detected faces based on score thresholds obtained from ROC curve.",
               {{"HIGH_RECALL", F::HIGH_RECALL,
                 "Filter the detected faces based on a low score threshold. Limits false negatives (does not "
                 "detect a face), but may have more false positives (classifies a non-face as a face)."},
                {"HIGH_PRECISION", F::HIGH_PRECISION,
                 "Filter the detected faces based on a high score threshold. Limits false positives (classifies "
                 "a non-face as a face), but may have more false negatives (does not detect a face)."},
                {"BALANCED", F::BALANCED,
                 "Filter the detected faces based on a medium score threshold to balance false positives and "
                 "false negatives. We advise using this option most of the time."},
                {"UNFILTERED", F::UNFILTERED,
                 "Do not filter the detected faces by score. Will have a large number of false positives "
                 "(classifies a non-face as a face)."}});
    addEnum<ObjectDetectionModel>(m, "OBJECTDETECTIONMODEL", "Object detection models",
                                  {{"ACCURATE", ObjectDetectionModel::ACCURATE},
                                   {"FAST", ObjectDetectionModel::FAST}});
}

void registerErrorCode(py::module_& m) {
    using E = ErrorCode;
    // Registration order, not value order: it is the order of __members__.
    addEnum<E>(m, "ERRORCODE", nullptr,
               {{"NO_ERROR", E::NO_ERROR},
                {"EXTREME_FACE_ANGLE", E::EXTREME_FACE_ANGLE},
                {"FILE_READ_FAIL", E::FILE_READ_FAIL},
                {"UNSUPPORTED_IMAGE_FORMAT", E::UNSUPPORTED_IMAGE_FORMAT},
                {"UNSUPPORTED_MODEL", E::UNSUPPORTED_MODEL},
                {"NO_FACE_IN_FRAME", E::NO_FACE_IN_FRAME},
                {"FACE_TOO_CLOSE", E::FACE_TOO_CLOSE},
                {"FACE_TOO_FAR", E::FACE_TOO_FAR},
                {"COLLECTION_CREATION_ERROR", E::COLLECTION_CREATION_ERROR},
                {"DATABASE_CONNECTION_ERROR", E::DATABASE_CONNECTION_ERROR},
                {"ENROLLMENT_ERROR", E::ENROLLMENT_ERROR},
                {"FAILED", E::FAILED},
                {"NO_RECORD_FOUND", E::NO_RECORD_FOUND},
                {"NO_COLLECTION_FOUND", E::NO_COLLECTION_FOUND},
                {"COLLECTION_DELETION_ERROR", E::COLLECTION_DELETION_ERROR}});
}

void registerColorCode(py::module_& m) {
    using E = ColorCode;
    addEnum<E>(m, "COLORCODE", nullptr,
               {{"bgr", E::bgr},
                {"rgb", E::rgb},
                {"bgra", E::bgra},
                {"rgba", E::rgba},
                {"gray", E::gray},
                {"yuv_i420", E::yuv_i420},
                {"yuv_nv12", E::yuv_nv12}});
}

// Member i is named by entry i of objectLabels.
void registerObjectLabel(py::module_& m) {
    std::vector<Member<ObjectLabel>> members;
    for (size_t i = 0; i < objectLabels.size(); ++i)
        members.push_back({objectLabels[i].c_str(), static_cast<ObjectLabel>(i)});
    addEnum<ObjectLabel>(m, "OBJECTLABEL", nullptr, members);
}

}  // namespace

void registerEnums(py::module_& m) {
    registerFacialRecognitionModel(m);
    registerDatabaseManagementSystem(m);
    registerLabels(m);  // SPOOFLABEL, ACTIVESPOOFSTAGE, MASKLABEL, GLASSESLABEL
    registerDetectionOptions(m);  // FACEDETECTIONFILTER, OBJECTDETECTIONMODEL
    registerErrorCode(m);
    registerColorCode(m);
    registerObjectLabel(m);
}

}  // namespace qlsdk_py
