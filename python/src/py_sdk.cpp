// The SDK class of the module.
//
// Each Python SDK object owns one Quillane::SDK.  Every method converts its
// arguments, calls exactly one SDK operation and converts the results back;
// nothing the SDK throws is caught here (pybind11 turns std::runtime_error
// into RuntimeError and std::invalid_argument into ValueError).  Methods are
// added in a fixed order because overloads of one name are tried in the
// order they were added.
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "py_arrays.h"
#include "py_binding.h"
#include "py_encoded_image.h"
#include "py_int_arg.h"
#include "py_sdk_faces.h"
#include "py_sdk_landmarks.h"
#include "py_sdk_matching.h"
#include "py_sdk_objects.h"
#include "py_sdk_spoof.h"
#include "py_path_arg.h"
#include "ql_sdk.h"

namespace qlsdk_py {

namespace {

using namespace Quillane;

// What a first-time user needs before the method list; the README of the
// project has the worked examples.
const char* const kSdkDoc =
    "Face detection, Faceprints and one-to-one and one-to-many face recognition on the CPU.\n\n"
    "An SDK holds one image at a time: :meth:`qlsdk.SDK.set_image` takes a file path, an encoded image or "
    "a pixel array, and every face method works on that image. A set_image that fails keeps the previous "
    "image, so check the :class:`qlsdk.ERRORCODE` it returns. Results are tuples headed by that code; use "
    "their other items only when it is NO_ERROR.\n\n"
    "The face detector and the LITE recognizer are built in; every other network is read from the model "
    "archives in the ``models_path`` of :class:`qlsdk.ConfigurationOptions`. Messages that name a "
    "fetch_NAME.sh script mean the archive NAME.quillane.enc is missing from that folder, and \"modelsPath\" "
    "stands for ``models_path``. Collections belong to the process: call "
    ":meth:`qlsdk.SDK.create_database_connection` and :meth:`qlsdk.SDK.create_load_collection` (named "
    "createLoadCollection in messages) before enrolling or identifying.\n\n"
    "The project's README shows a first example, the image forms and the accept rates of the thresholds.";

// Appended to each of the four set_image docstrings, because a failed set_image leaves the
// previous image in place and the face methods would then quietly run on that old image.
const char* const kCheckResult = "Note, it is highly encouraged to check the return value from setImage before "
                                 "proceeding.";

// ---- Image intake ---------------------------------------------------------------

ErrorCode setImageFromArray(SDK& sdk, const PixelArg& pixelArray, IntArg<uint16_t> width, IntArg<uint16_t> height,
                            ColorCode colorCode) {
    // Read-only access: read-only arrays are accepted.
    const auto pixels = packedPixels(pixelArray, imageLayout(width.value, height.value, colorCode));
    // Stride 0 goes with rows packed one after another, which is what packedPixels produces; the
    // pointer form's docstring reserves stride for GPU memory. pixels is a local, so any packed
    // copy stays alive until setImage has returned.
    return sdk.setImage(pixels.data(), width.value, height.value, colorCode, 0);
}

// Nothing here knows how much memory lies behind the address: the caller must keep width x height
// pixels in colorCode's layout readable for the length of the call.
ErrorCode setImageFromPointer(SDK& sdk, IntArg<uint64_t> pointer, IntArg<uint16_t> width, IntArg<uint16_t> height,
                              ColorCode colorCode, IntArg<uint16_t> stride) {
    // The integer passes through uintptr_t, the integer type that can hold an address, before it
    // becomes a pointer; zero or any other value is handed on as it is.
    return sdk.setImage(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(pointer.value)), width.value,
                        height.value, colorCode, stride.value);
}

// checked yields the path as a std::string. The suffix it gets is non-empty only for a bytes
// argument, so str and os.PathLike paths carry no hint about buffers.
ErrorCode setImageFromFile(SDK& sdk, const PathArg& imageFilepath) {
    // The bytes of an encoded image nearly always hold a NUL; the caller
    // meant the buffer form.
    return sdk.setImage(imageFilepath.checked(imageFilepath.fromBytes ? " (bytes are a file path; pass encoded image "
                                                                        "data as a bytearray or memoryview)"
                                                                      : ""));
}

// The encoded bytes go to the SDK as they are, and decoding happens there; the docstring promises
// FAILED rather than an exception for a buffer that cannot be decoded.
ErrorCode setImageFromBuffer(SDK& sdk, const EncodedImage& encodedImageBuffer) {
    return sdk.setImage(encodedImageBuffer.bytes);
}

// Turns the SDK's out-parameter call into a return value, so each call hands Python a new
// ImageProperties; the docstring promises RuntimeError when no image has been set.
ImageProperties getImageProperties(SDK& sdk) {
    ImageProperties properties;
    sdk.getImageProperties(properties);
    return properties;
}

}  // namespace

// Builds the Python SDK class and attaches every method to the same class object, both the ones
// defined above and the ones from the py_sdk_* helpers; the sequence of calls below is what fixes
// the overload order.
void registerSdk(py::module_& m) {
    // pybind11's default holder is std::unique_ptr<SDK>, so each Python SDK object owns its SDK
    // and destroys it when the object is collected.
    py::class_<SDK> cls(m, "SDK", kSdkDoc);

    // A call with no arguments takes the first constructor, and a call with configuration_options
    // takes the second.
    cls.def(py::init<>(), "Initialize the SDK using default configuration options.")
        .def(py::init<const ConfigurationOptions&>(), py::arg("configuration_options"),
             "Initialize the SDK using custom configuration options.\n\n"
             ":Parameters:\n"
             " - **configuration_options** (:class:`qlsdk.ConfigurationOptions`) - the options; they are copied "
             "into the SDK.");

    // Static, so qlsdk.SDK.get_version() can be called on the class without building an SDK.
    cls.def_static("get_version", &SDK::getVersion,
                   "Gets the version-build number of the SDK.\n\n"
                   ":Returns:\n"
                   " *str* - the version-build number, for example 0.30.12705.");

    // Each helper adds its methods to cls; the trailing comment names the Python methods it adds.
    addSdkObjectLabel(cls);  // get_object_label_string
    addSdkJson(cls);         // faceprint_to_json, json_to_faceprint

    // First of four set_image overloads: four arguments select this form or fail, since the
    // pointer form needs five and the other two take one. The std::string temporary lives to the
    // end of the statement, so c_str() stays valid for the whole def call.
    cls.def("set_image", &setImageFromArray, py::arg("pixel_array"), py::arg("width"), py::arg("height"),
            py::arg("color_code"),
            (std::string("Load an image from the given pixel array in memory. ") + kCheckResult +
             "\n\n"
             ":Parameters:\n"
             " - **pixel_array** (*numpy.ndarray*) - the pixels, of shape (height, width, channels) for the "
             "colour formats, (height, width) or (height, width, 1) for gray and (height x 3 / 2, width) for the "
             "YUV formats (any shape of that many rows of the same bytes, such as (height, width x 3), will do), "
             "or a 1-D array whose first bytes they are. OpenCV images are BGR (:class:`qlsdk.COLORCODE` bgr); "
             "a Pillow image goes in as ``numpy.asarray(image)``. uint8 arrays are read in place; arrays of "
             "other numbers are converted as ``astype(numpy.uint8)`` converts them, fractions dropped, and raise "
             "ValueError for NaN and for values whose whole part lies outside 0 to 255.\n"
             " - **width** (*int*) - the image width in pixels.\n"
             " - **height** (*int*) - the image height in pixels.\n"
             " - **color_code** (:class:`qlsdk.COLORCODE`) - the pixel format.\n\n"
             ":Returns:\n"
             " :class:`qlsdk.ERRORCODE` - NO_ERROR when the image was loaded.")
                .c_str());
    // Needs all five arguments because stride has no default, so a four-argument call never lands
    // here.
    cls.def("set_image", &setImageFromPointer, py::arg("pointer"), py::arg("width"), py::arg("height"),
            py::arg("color_code"), py::arg("stride"),
            (std::string("Load an image from the given memory pointer. ") + kCheckResult +
             "\n\n"
             ":Parameters:\n"
             " - **pointer** (*int*) - the address of the pixels, rows packed one after another.\n"
             " - **width** (*int*) - the image width in pixels.\n"
             " - **height** (*int*) - the image height in pixels.\n"
             " - **color_code** (:class:`qlsdk.COLORCODE`) - the pixel format.\n"
             " - **stride** (*int*) - the distance between image array rows in bytes, also known as step size "
             "(used only for pointers to the GPU memory).\n\n"
             ":Returns:\n"
             " :class:`qlsdk.ERRORCODE` - NO_ERROR when the image was loaded.")
                .c_str());
    // The file and buffer forms both take one argument, and this one is added first, so an
    // argument both could accept is read as a path. The bytes hint in setImageFromFile shows that
    // bytes reach this form.
    cls.def("set_image", &setImageFromFile, py::arg("image_filepath"),
            (std::string("Load an image from the given JPEG, JPG, PNG, BMP, or TIFF file. ") + kCheckResult +
             "\n\n"
             ":Parameters:\n"
             " - **image_filepath** (*str, bytes or os.PathLike*) - the image file; the path can be relative and "
             "must not contain a tilde (~).\n\n"
             ":Returns:\n"
             " :class:`qlsdk.ERRORCODE` - NO_ERROR when the image was loaded, FILE_READ_FAIL when the file cannot "
             "be read.")
                .c_str());
    // This is the buffer form that the bytes hint in setImageFromFile points callers to.
    cls.def("set_image", &setImageFromBuffer, py::arg("encoded_image_buffer"),
            (std::string("Load an image from an encoded image buffer, supports JPG, PNG, BMP, and TIFF. ") +
             kCheckResult +
             "\n\n"
             ":Parameters:\n"
             " - **encoded_image_buffer** (*bytearray, memoryview, uint8 numpy.ndarray or list of int*) - the "
             "encoded image; objects with the buffer protocol are read in one copy.\n\n"
             ":Returns:\n"
             " :class:`qlsdk.ERRORCODE` - NO_ERROR when the image was loaded, FAILED when it cannot be decoded.")
                .c_str());

    addSdkDetectObjects(cls);  // detect_objects
    addSdkLargestFaceFeatureVector(cls);  // get_largest_face_feature_vector

    cls.def("get_image_properties", &getImageProperties,
            "Get properties of the image set by :meth:`qlsdk.SDK.set_image`.\n\n"
            ":Returns:\n"
            " :class:`qlsdk.ImageProperties` - the width, height and channel count of the image.\n\n"
            "Raises RuntimeError when no image has been set.");

    // The face, comparison, collection, spoof and pose methods follow in
    // their fixed order:
    addSdkDetectLargestFace(cls);  // detect_largest_face
    addSdkFaceLandmarks(cls);  // get_face_landmarks
    // kFalsePositives, defined in py_sdk_faces.cpp, gives this method and detect_largest_face the
    // same score advice.
    addSdkDetectFaces(cls);  // detect_faces
    addSdkSimilarity(cls);  // get_similarity
    // Defined in py_sdk_faces.cpp. It adds extract_aligned_face, get_face_feature_vector and
    // get_face_feature_vectors, with two overloads each, and then estimate_head_orientation.
    addSdkChipsAndFeatureVectors(cls);  // extract_aligned_face ... estimate_head_orientation
    addSdkPose(cls);  // estimate_pose, draw_pose
    // Also from py_sdk_faces.cpp; save_face_image reorders the caller's array in place.
    addSdkQualityAndSave(cls);  // estimate_face_image_quality, save_face_image
    addSdkDetectBlink(cls);  // detect_blink
    // kSdkDoc asks for create_database_connection and create_load_collection before enrolling or
    // identifying; this helper adds them ahead of the enrolment and identification helpers below.
    addSdkCollectionLifecycle(cls);  // create_database_connection ... delete_collection
    addSdkCheckSpoofImageFaceSize(cls);  // check_spoof_image_face_size
    addSdkRemoval(cls);  // remove_by_UUID, remove_by_identity, get_collection_names
    addSdkDetectActiveSpoof(cls);  // detect_active_spoof
    addSdkCollectionContents(cls);  // get_collection_metadata, get_collection_identities, enroll_faceprint
    addSdkSpoofMaskGlasses(cls);  // detect_spoof, detect_mask, detect_glasses
    addSdkIdentification(cls);  // identify_top_candidates, identify_top_candidate, batch_identify_top_candidate
}

}  // namespace qlsdk_py
