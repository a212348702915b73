// SDK methods of the passive spoof check and the mask and glasses
// classifiers.  Each returns (ERRORCODE, label, score); the label and score
// start from fixed values that the operation overwrites on success.
#include "py_sdk_spoof.h"

#include <cmath>
#include <stdexcept>
#include <tuple>

#include "py_face_arg.h"

namespace qlsdk_py {

namespace {

using namespace Quillane;

std::tuple<ErrorCode, SpoofLabel, float> detectSpoof(SDK& sdk, const FaceBoxAndLandmarks& face, float threshold) {
    // Issued on every call, before the check.  Should the warning filters
    // turn it into an error, the error is dropped and the check goes on.
    if (PyErr_WarnEx(PyExc_DeprecationWarning, "detect_spoof() is deprecated due to suboptimal performance.", 1) !=
        0)
        PyErr_Clear();
    requireFiniteFace(face, kFaceLandmarks);
    // Refused as a face that is not finite is, before the SDK is called
    // (which would answer FAILED).
    if (std::isnan(threshold))
        throw std::invalid_argument("threshold = nan is not a number; pass the spoof score threshold (default 0.5)");
    SpoofLabel label = SpoofLabel::FAKE;
    float score = 0.f;
    const ErrorCode code = sdk.detectSpoof(face, label, score, threshold);
    return {code, label, score};
}

std::tuple<ErrorCode, MaskLabel, float> detectMask(SDK& sdk, const FaceBoxAndLandmarks& face) {
    requireFiniteFace(face, kFaceLandmarks);
    MaskLabel label = MaskLabel::NO_MASK;
    float score = 0.f;
    const ErrorCode code = sdk.detectMask(face, label, score);
    return {code, label, score};
}

std::tuple<ErrorCode, GlassesLabel, float> detectGlasses(SDK& sdk, const FaceBoxAndLandmarks& face) {
    requireFiniteFace(face, kFaceLandmarks);
    GlassesLabel label = GlassesLabel::NO_GLASSES;
    float score = 0.f;
    const ErrorCode code = sdk.detectGlasses(face, label, score);
    return {code, label, score};
}

}  // namespace

void addSdkSpoofMaskGlasses(py::class_<SDK>& cls) {
    cls.def("detect_spoof", &detectSpoof, py::arg("face_box_and_landmarks"), py::arg("threshold") = 0.5f,
            "Detect if there is a spoof attempt. Returns the spoof score.\n\n"
            "Deprecated: issues a DeprecationWarning on every call. The check runs on the image set by "
            ":meth:`qlsdk.SDK.set_image`; it needs the passive spoof model in the models path.\n\n"
            ":Parameters:\n"
            " - **face_box_and_landmarks** (:class:`qlsdk.FaceBoxAndLandmarks`) - a face of "
            ":meth:`qlsdk.SDK.detect_faces`.\n"
            " - **threshold** (*float*) - the spoof score threshold above which it is considered a spoof "
            "attempt (default = 0.5); NaN raises ValueError.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, :class:`qlsdk.SPOOFLABEL`, *float*) - the error code, the "
            "label and the spoof score; a higher score means a more likely real face, and a score at or below "
            "the threshold gives FAKE.");
    cls.def("detect_mask", &detectMask, py::arg("face_box_and_landmarks"),
            "Detect if there is a mask on the face in the given image.\n\n"
            "By default, we use a mask score greater than 3.0 to determine that a mask was detected.\n\n"
            ":Parameters:\n"
            " - **face_box_and_landmarks** (:class:`qlsdk.FaceBoxAndLandmarks`) - a face of "
            ":meth:`qlsdk.SDK.detect_faces` in the image set by :meth:`qlsdk.SDK.set_image`.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, :class:`qlsdk.MASKLABEL`, *float*) - the error code, the label "
            "and the mask score.");
    cls.def("detect_glasses", &detectGlasses, py::arg("face_box_and_landmarks"),
            "\"Detect if there are eye glasses on the face in the given image.\n\n"
            "By default, we use a glasses score greater than 0.0 to determine that glasses were detected.\n\n"
            ":Parameters:\n"
            " - **face_box_and_landmarks** (:class:`qlsdk.FaceBoxAndLandmarks`) - a face of "
            ":meth:`qlsdk.SDK.detect_faces` in the image set by :meth:`qlsdk.SDK.set_image`.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, :class:`qlsdk.GLASSESLABEL`, *float*) - the error code, the "
            "label and the glasses score.");
}

}  // namespace qlsdk_py
