// The SDK's face methods.
//
// Chips cross the boundary as uint8 arrays (RGB, rows packed) or as raw
// addresses.  The SDK reads a fixed number of bytes from a chip address and
// cannot know an array's length, shape or element type, so every array is
// checked here (py_arrays.h): one that does not hold the 112 rows of 336
// bytes of a chip, or holds values no byte can keep, raises ValueError, and
// one that is not C-contiguous uint8 is read through a packed copy (or
// refused where the SDK writes into it).
#include "py_sdk_faces.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "face_recognizer.h"
#include "py_arrays.h"
#include "py_face_arg.h"
#include "py_int_arg.h"
#include "py_path_arg.h"

namespace qlsdk_py {

namespace {

using namespace Quillane;

// Shared by detect_largest_face and detect_faces, so both docstrings carry the same advice to
// filter at a score of 0.90.
const char* const kFalsePositives =
    "This method has a small false positive rate. To reduce the false positive rate to near zero, filter out "
    "faces with score lower than 0.90. Alternatively, use the FACEDETECTIONFILTER option of "
    ":class:`qlsdk.ConfigurationOptions` to filter the detections.";

// Prefixed to both extract_aligned_face docstrings. With the default margins and scale the chip is
// the 112 x 112 one that the feature-vector and quality methods expect.
const char* const kChipAdvice =
    "Changing the margins and scale will change the face chip size. If using the face chip with Quillane "
    "algorithms (ex face recognition), do not change the default margin and scale values.";

// A chip the SDK only reads, although it takes it as a mutable pointer:
// the caller's array must be writeable; a non-contiguous one is read
// through a packed copy, which `keep` holds for the call.
uint8_t* chipAddress(const PixelArg& chip, std::vector<py::array_t<uint8_t>>& keep) {
    // Copying a py::array copies the handle, not the pixels, so given refers to the caller's own
    // array object.
    py::array given = chip.array;
    // Runs before packing, so a read-only array is refused even when packedPixels would have read
    // it through a copy.
    given.mutable_data();  // ValueError "array is not writeable" for a read-only array
    // packedPixels checks the chip layout of 112 rows of 336 bytes and gives back either the
    // caller's array or a packed copy. keep holds that result so the pointer below stays valid
    // until keep goes out of scope in the caller.
    keep.push_back(packedPixels(chip, chipLayout()));
    // The pointer addresses the numpy buffer, not the vector slot, so it does not move if keep
    // grows later.
    return keep.back().mutable_data();
}

// ---- Detection ------------------------------------------------------------------

std::tuple<ErrorCode, Faceprint, bool> getLargestFaceFeatureVector(SDK& sdk) {
    // Starts default-constructed; the docstring says it is empty when no face is found.
    Faceprint faceprint;
    bool found = false;
    // The error code and found are separate results: callers check the code first, then found.
    const ErrorCode code = sdk.getLargestFaceFeatureVector(faceprint, found);
    return {code, faceprint, found};
}

// Returns (found, face) with no error code, unlike the methods that lead with an ERRORCODE; face
// is meaningful only when found is true.
std::tuple<bool, FaceBoxAndLandmarks> detectLargestFace(SDK& sdk) {
    FaceBoxAndLandmarks face;
    bool found = false;
    sdk.detectLargestFace(face, found);
    return {found, face};
}

// An empty vector means no face was found; the result carries no error code.
std::vector<FaceBoxAndLandmarks> detectFaces(SDK& sdk) {
    std::vector<FaceBoxAndLandmarks> faces;
    sdk.detectFaces(faces);
    return faces;
}

// ---- Chips and feature vectors ----------------------------------------------

py::array_t<uint8_t> extractAlignedFaceArray(SDK& sdk, const FaceBoxAndLandmarks& face, int32_t marginLeft,
                                             int32_t marginTop, int32_t marginRight, int32_t marginBottom,
                                             float scale) {
    // Every method here that takes a face passes it through requireFiniteFace before the SDK sees
    // it; here that also comes before any size is computed or memory allocated.
    requireFiniteFace(face, kFaceLandmarks);
    // The sides SDK::extractAlignedFace writes; 0 when there is no chip.
    const int width = FaceRecognizer::chipSide(marginLeft, marginRight, scale);
    // By the docstring's formula, margins of 0 and a scale of 1 give 112; left and right margins
    // of 20 with a scale of 0.5 give int(152 x 0.5) = 76.
    const int height = FaceRecognizer::chipSide(marginTop, marginBottom, scale);
    // std::invalid_argument becomes ValueError in Python, and it is raised before anything is
    // allocated.
    if (width == 0 || height == 0)
        throw std::invalid_argument("The margins and scale give no face chip: each side must be at least 1 and at "
                                    "most 2147483647 pixels");
    // Each side is widened to size_t before multiplying: two sides of 50000 give 7,500,000,000
    // bytes, which an int product would overflow.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // Cleared, so a chip the SDK could not make holds zeros, not stale memory.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]());
    // This overload returns no ERRORCODE, so a failed extraction is visible only as an all-zero
    // chip.
    sdk.extractAlignedFace(face, buffer.get(), marginLeft, marginTop, marginRight, marginBottom, scale);
    // The capsule owns the buffer from here: it frees it when the array and
    // every view of it are gone.
    uint8_t* data = buffer.release();
    // delete[] pairs with the new[] above. The capsule becomes the array's base, so views of the
    // array keep the buffer alive.
    py::capsule owner(data, [](void* p) { delete[] static_cast<uint8_t*>(p); });
    // Shape (H, W, 3) with byte strides (W x 3, 3, 1) means packed RGB rows, as the SDK wrote
    // them; for the default 112 x 112 chip a row is 336 bytes.
    return py::array_t<uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{3}},
                                {static_cast<py::ssize_t>(width) * 3, py::ssize_t{3}, py::ssize_t{1}}, data, owner);
}

// The SDK writes W x H x 3 bytes at the caller's address, with W and H taken from the margins and
// scale. No size or null check happens here, and the SDK's code is returned unchanged.
ErrorCode extractAlignedFaceAddress(SDK& sdk, uint64_t bufferPointer, const FaceBoxAndLandmarks& face,
                                    int32_t marginLeft, int32_t marginTop, int32_t marginRight, int32_t marginBottom,
                                    float scale) {
    requireFiniteFace(face, kFaceLandmarks);
    return sdk.extractAlignedFace(face, reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(bufferPointer)), marginLeft,
                                  marginTop, marginRight, marginBottom, scale);
}

// keep lives until this function returns, so any packed copy outlasts getFaceFeatureVector.
std::tuple<ErrorCode, Faceprint> featureVectorOfChip(SDK& sdk, const PixelArg& alignedFaceImage) {
    std::vector<py::array_t<uint8_t>> keep;
    uint8_t* chip = chipAddress(alignedFaceImage, keep);
    Faceprint faceprint;
    const ErrorCode code = sdk.getFaceFeatureVector(chip, faceprint);
    return {code, faceprint};
}

// Works on the face within the image last given to set_image, not on a chip.
std::tuple<ErrorCode, Faceprint> featureVectorOfFace(SDK& sdk, const FaceBoxAndLandmarks& face) {
    requireFiniteFace(face, kFaceLandmarks);
    Faceprint faceprint;
    const ErrorCode code = sdk.getFaceFeatureVector(face, faceprint);
    return {code, faceprint};
}

// Every chip is checked and packed before the SDK runs, so a ValueError on any chip leaves the SDK
// uncalled; an empty list reaches the SDK as an empty vector.
std::tuple<ErrorCode, std::vector<Faceprint>> featureVectorsOfArrays(SDK& sdk,
                                                                     const std::vector<PixelArg>& alignedFaceImages) {
    std::vector<py::array_t<uint8_t>> keep;
    // Only avoids regrowth. The chip pointers would stay valid without it, since they point into
    // numpy buffers.
    keep.reserve(alignedFaceImages.size());
    std::vector<uint8_t*> chips;
    // chips follows the order of the list.
    for (const PixelArg& chip : alignedFaceImages) chips.push_back(chipAddress(chip, keep));
    std::vector<Faceprint> faceprints;
    const ErrorCode code = sdk.getFaceFeatureVectors(chips, faceprints);
    return {code, faceprints};
}

// Each address must point to a full 112 x 112 RGB chip; nothing is checked here.
std::tuple<ErrorCode, std::vector<Faceprint>> featureVectorsOfAddresses(
    SDK& sdk, const std::vector<IntArg<uint64_t>>& addresses) {
    std::vector<uint8_t*> chips;
    for (const auto& a : addresses) chips.push_back(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a.value)));
    std::vector<Faceprint> faceprints;
    const ErrorCode code = sdk.getFaceFeatureVectors(chips, faceprints);
    return {code, faceprints};
}

std::tuple<ErrorCode, float, float, float> estimateHeadOrientation(SDK& sdk, const FaceBoxAndLandmarks& face) {
    requireFiniteFace(face, kFaceLandmarks);
    // They start at 0, which is what the tuple carries for any angle the SDK leaves unwritten.
    float yaw = 0.f, pitch = 0.f, roll = 0.f;
    const ErrorCode code = sdk.estimateHeadOrientation(face, yaw, pitch, roll);
    return {code, yaw, pitch, roll};
}

// ---- Quality and saved chips --------------------------------------------------

std::tuple<ErrorCode, float> estimateFaceImageQuality(SDK& sdk, const PixelArg& alignedFaceImage) {
    std::vector<py::array_t<uint8_t>> keep;
    // Uses the same chip path as featureVectorOfChip, so a read-only array raises ValueError even
    // though only a score comes back.
    uint8_t* chip = chipAddress(alignedFaceImage, keep);
    float quality = 0.f;
    const ErrorCode code = sdk.estimateFaceImageQuality(chip, quality);
    return {code, quality};
}

// The parameters take height before width, matching the py::arg order in the registration.
void saveFaceImage(SDK& sdk, const PixelArg& faceImage, const PathArg& filepath, IntArg<uint32_t> heightArg,
                   IntArg<uint32_t> widthArg) {
    // The path is checked first, so a bad path raises before the array is examined.
    const std::string& path = filepath.checked();
    const uint32_t height = heightArg.value, width = widthArg.value;
    py::array given = faceImage.array;
    // Checked on the caller's array itself, because that array is the one reordered in place.
    given.mutable_data();  // ValueError "array is not writeable"
    auto pixels = packedPixels(faceImage, faceImageLayout(height, width));
    // The pixels are reordered in the caller's own uint8 array, so it must be
    // the packed buffer the SDK assumes, not a copy of it.  Other element
    // types are converted into a copy, which is what gets reordered.
    const bool bytes = given.dtype().kind() == 'u' && given.dtype().itemsize() == 1;
    // Throws when a uint8 array was copied by packing, because reordering the copy would leave the
    // caller's array unchanged. A list has no caller array to update, so it passes.
    if (!faceImage.fromSequence && bytes && !pixels.is(given))
        throw std::invalid_argument("The face image array must be C-contiguous: its pixels are reordered in place");
    // The SDK reorders the pixels to B, G, R, as the docstring states, and writes the JPEG with
    // .jpg appended.
    sdk.saveFaceImage(pixels.mutable_data(), path, height, width);
}

}  // namespace

void addSdkLargestFaceFeatureVector(SdkClass& cls) {
    // The docstring points to detect_largest_face as the source of the largest face.
    cls.def("get_largest_face_feature_vector", &getLargestFaceFeatureVector,
            "Detect the largest face in the image and return the corresponding feature vector.\n\n"
            "The largest face is the widest one found by :meth:`qlsdk.SDK.detect_largest_face`.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, :class:`qlsdk.Faceprint`, *bool*) - the error code, the "
            "Faceprint and whether a face was found. When no face is found, the Faceprint is empty.");
}

void addSdkDetectLargestFace(SdkClass& cls) {
    cls.def("detect_largest_face", &detectLargestFace,
            (std::string("Detect the largest face in the image.\n\n") + kFalsePositives +
             "\n\n"
             ":Returns:\n"
             " *tuple* (*bool*, :class:`qlsdk.FaceBoxAndLandmarks`) - whether a face was found, and the widest "
             "face. Use the face only when the first item is True.")
                .c_str());
}

void addSdkDetectFaces(SdkClass& cls) {
    cls.def("detect_faces", &detectFaces,
            (std::string("Detect all the faces in the image and return the bounding boxes and facial landmarks.\n\n") +
             kFalsePositives +
             " The face detector has a detection scale range of about 5 octaves. The "
             "``smallest_face_height`` option of :class:`qlsdk.ConfigurationOptions` sets the lower end of the "
             "range: 40 pixels gives about 40 to 1280 pixels.\n\n"
             ":Returns:\n"
             " *list* of :class:`qlsdk.FaceBoxAndLandmarks` - the faces; an empty list means no face was found. "
             "The detected faces are sorted in order of descending face score.")
                .c_str());
}

void addSdkChipsAndFeatureVectors(SdkClass& cls) {
    // marginsDoc points to a string literal, so it outlives the std::string concatenations that
    // use it below.
    const char* marginsDoc =
        " - **margin_left** (*int*) - pixels added on the left of the chip.\n"
        " - **margin_top** (*int*) - pixels added above the chip.\n"
        " - **margin_right** (*int*) - pixels added on the right of the chip.\n"
        " - **margin_bottom** (*int*) - pixels added below the chip.\n"
        " - **scale** (*float*) - the factor applied to the whole chip.\n";
    // The margins are IntArg parameters: only integers pass.
    using Margin = IntArg<int32_t>;
    // The array overload comes first. It takes a face as its first argument, where the address
    // overload takes an int.
    cls.def("extract_aligned_face",
            [](SDK& sdk, const FaceBoxAndLandmarks& face, Margin left, Margin top, Margin right, Margin bottom,
               float scale) {
                return extractAlignedFaceArray(sdk, face, left.value, top.value, right.value, bottom.value, scale);
            },
            py::arg("face_box_and_landmarks"),
            py::arg("margin_left") = 0, py::arg("margin_top") = 0, py::arg("margin_right") = 0,
            py::arg("margin_bottom") = 0, py::arg("scale") = 1.0f,
            (std::string("Extract the aligned face chip in a Numpy array.\n\n") + kChipAdvice +
             "\n\n"
             ":Parameters:\n"
             " - **face_box_and_landmarks** (:class:`qlsdk.FaceBoxAndLandmarks`) - a face of "
             ":meth:`qlsdk.SDK.detect_faces`.\n" +
             marginsDoc +
             "\n:Returns:\n"
             " *numpy.ndarray* - uint8 RGB chip of shape (H, W, 3), W = int((margin_left + margin_right + 112) "
             "x scale), H = int((margin_top + margin_bottom + 112) x scale). Raises ValueError when W or H is "
             "below 1.")
                .c_str());
    // The address overload takes the same margins and scale, so the same W and H formula gives the
    // size of the caller's buffer.
    cls.def("extract_aligned_face",
            [](SDK& sdk, IntArg<uint64_t> bufferPointer, const FaceBoxAndLandmarks& face, Margin left, Margin top,
               Margin right, Margin bottom, float scale) {
                return extractAlignedFaceAddress(sdk, bufferPointer.value, face, left.value, top.value, right.value,
                                                 bottom.value, scale);
            },
            py::arg("buffer_pointer"),
            py::arg("face_box_and_landmarks"), py::arg("margin_left") = 0, py::arg("margin_top") = 0,
            py::arg("margin_right") = 0, py::arg("margin_bottom") = 0, py::arg("scale") = 1.0f,
            (std::string("Extract the aligned face chip into memory the caller allocated.\n\n") + kChipAdvice +
             "\n\n"
             ":Parameters:\n"
             " - **buffer_pointer** (*int*) - address of the caller's buffer of W x H x 3 bytes, W = "
             "int((margin_left + margin_right + 112) x scale), H = int((margin_top + margin_bottom + 112) x scale).\n"
             " - **face_box_and_landmarks** (:class:`qlsdk.FaceBoxAndLandmarks`) - a face of "
             ":meth:`qlsdk.SDK.detect_faces`.\n" +
             marginsDoc +
             "\n:Returns:\n"
             " :class:`qlsdk.ERRORCODE` - NO_ERROR when the chip was written.")
                .c_str());
    // Added before the face overload of the same name, so an argument is tried as a chip first.
    cls.def("get_face_feature_vector", &featureVectorOfChip, py::arg("aligned_face_image"),
            "Return the corresponding feature vector for the given aligned face image.\n\n"
            ":Parameters:\n"
            " - **aligned_face_image** (*numpy.ndarray*) - a writeable uint8 RGB chip of shape (112, 112, 3), as "
            "made by :meth:`qlsdk.SDK.extract_aligned_face` with the default margins and scale.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, :class:`qlsdk.Faceprint`) - the error code and the Faceprint.");
    cls.def("get_face_feature_vector", &featureVectorOfFace, py::arg("face_box_and_landmarks"),
            "Extract the face feature vector from the face box.\n\n"
            ":Parameters:\n"
            " - **face_box_and_landmarks** (:class:`qlsdk.FaceBoxAndLandmarks`) - a face of "
            ":meth:`qlsdk.SDK.detect_faces`.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, :class:`qlsdk.Faceprint`) - the error code and the Faceprint.");
    // An empty list matches this first overload, since pybind11's list conversion accepts an empty
    // list for any element type; [] therefore never reaches the address form.
    cls.def("get_face_feature_vectors", &featureVectorsOfArrays, py::arg("aligned_face_images"),
            "Extract the face feature vectors from the aligned face images.\n\n"
            ":Parameters:\n"
            " - **aligned_face_images** (*list* of *numpy.ndarray*) - writeable uint8 RGB chips of shape "
            "(112, 112, 3).\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, *list* of :class:`qlsdk.Faceprint`) - the error code and one "
            "Faceprint per chip.");
    // The list of addresses is tried only when the array form refuses the list.
    cls.def("get_face_feature_vectors", &featureVectorsOfAddresses, py::arg("aligned_face_images"),
            "Extract the face feature vectors from the aligned face images.\n\n"
            ":Parameters:\n"
            " - **aligned_face_images** (*list* of *int*) - addresses of uint8 RGB chips of 112 x 112 pixels.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, *list* of :class:`qlsdk.Faceprint`) - the error code and one "
            "Faceprint per chip.");
    cls.def("estimate_head_orientation", &estimateHeadOrientation, py::arg("face_box_and_landmarks"),
            "Estimate the head orientation using the detected facial landmarks. Angles are in radians.\n\n"
            ":Parameters:\n"
            " - **face_box_and_landmarks** (:class:`qlsdk.FaceBoxAndLandmarks`) - a face of "
            ":meth:`qlsdk.SDK.detect_faces`.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, *float*, *float*, *float*) - the error code, then yaw, pitch "
            "and roll.");
}

void addSdkQualityAndSave(SdkClass& cls) {
    cls.def("estimate_face_image_quality", &estimateFaceImageQuality, py::arg("aligned_face_image"),
            "Estimate the image quality for face recognition. The quality score is between 0 and 1, 1 being "
            "perfect quality. We suggest using a threshold of 0.999 as a filter for enrollment images.\n\n"
            ":Parameters:\n"
            " - **aligned_face_image** (*numpy.ndarray*) - a writeable uint8 RGB chip of shape (112, 112, 3), as "
            "made by :meth:`qlsdk.SDK.extract_aligned_face`.\n\n"
            ":Returns:\n"
            " *tuple* (:class:`qlsdk.ERRORCODE`, *float*) - the error code and the quality.");
    // height comes before width positionally, so save_face_image(img, path, 100, 80) means 100
    // rows of 80 pixels.
    cls.def("save_face_image", &saveFaceImage, py::arg("face_image"), py::arg("filepath"), py::arg("height") = 112,
            py::arg("width") = 112,
            "Store the face image in JPEG file. If face image has non-standard size (112x112), must specify width "
            "and height.\n\n"
            ":Parameters:\n"
            " - **face_image** (*numpy.ndarray*) - a writeable, C-contiguous uint8 RGB image of shape (height, "
            "width, 3); its pixels are reordered to B, G, R in place.\n"
            " - **filepath** (*str, bytes or os.PathLike*) - a relative or absolute path without a file "
            "extension; \".jpg\" is appended.\n"
            " - **height** (*int*) - the image's row count.\n"
            " - **width** (*int*) - the image's column count.");
}

}  // namespace qlsdk_py
