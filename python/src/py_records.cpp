// The public records as Python value classes.
//
// Each class holds one record by value and exposes every field as a
// read-write property.  Fields that are records themselves are returned as
// objects referring into their owner (and keeping it alive), so that
// `options.initialize_module.face_detector = True` changes `options`; list
// fields are returned as new lists that must be assigned back whole.
//
// Eight classes have a text form: a brace-delimited block with one field per
// line, floats written as printf's %f writes them.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "py_binding.h"
#include "py_extras.h"
#include "py_int_arg.h"
#include "ql_types.h"

namespace qlsdk_py {

namespace {

using namespace Quillane;
using PointF = Point<float>;

// ---- Text forms -------------------------------------------------------------

std::string num(float v) {
    // Formats with six decimals, so 1.5f reads "1.500000". The buffer is wide enough for the
    // largest float, whose 39 integer digits plus sign, point and six decimals come to 47
    // characters, so the text is never cut short.
    char buf[64];
    // The float is widened to double explicitly because %f reads a double from the variable
    // arguments.
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
    return buf;
}

// Plain decimal text with no padding or grouping; a count of 12 shows as "12".
std::string count(uint64_t v) { return std::to_string(v); }

// Lower-case words, unlike Python's True and False, to match the other values in the text forms.
const char* flag(bool v) { return v ? "true" : "false"; }

// Turns an ObjectLabel into its name by using its integer value as an index into objectLabels.
std::string objectLabelText(ObjectLabel label) {
    // The label is read as a signed integer so that a negative value is caught by the first test
    // below rather than wrapping to a huge index.
    const auto i = static_cast<int32_t>(label);
    // Both ends are checked, so a label one past the table's end, or below zero, raises
    // RuntimeError instead of reading outside objectLabels.
    if (i < 0 || static_cast<size_t>(i) >= objectLabels.size())
        throw std::runtime_error("Unexpected object class encountered!");
    return objectLabels[i];
}

// Point(1, 2) shows as "{\n x: 1.000000,\n y: 2.000000\n}".
std::string reprPoint(const PointF& p) { return "{\n x: " + num(p.x) + ",\n y: " + num(p.y) + "\n}"; }

// The point is written inline on one line, and the label text is inserted as it stands, without
// quotes.
std::string reprLandmark(const Landmark& l) {
    return "{\n point: {x: " + num(l.point.x) + ", y: " + num(l.point.y) + "},\n score: " + num(l.score) +
           ",\n label: " + l.label + "\n}";
}

// The label goes through objectLabelText, so repr() of a BoundingBox whose label is outside the
// table raises RuntimeError rather than printing.
std::string reprBoundingBox(const BoundingBox& b) {
    return "{\n label: " + objectLabelText(b.label) + ",\n probability: " + num(b.probability) +
           ",\n topLeft: {x: " + num(b.top_left.x) + " y: " + num(b.top_left.y) + "},\n width: " + num(b.width) +
           ",\n height: " + num(b.height) + "\n}";
}

// Lists show their first element only; an empty list shows as "[]" rather
// than reading an element that is not there.
std::string reprFaceprint(const Faceprint& f) {
    // A vector starting with 0.25 shows as "[0.250000, ..]", whatever its length; an empty one
    // shows as "[]".
    const std::string first = f.feature_vector.empty() ? "[]" : "[" + num(f.feature_vector.front()) + ", ..]";
    return "{\n sdk_version:" + f.sdk_version + ",\n feature_vector: " + first + ",\n model_name: " + f.model_name +
           "\n}";
}

// Shows the two corners, the first landmark only and the score.
std::string reprFace(const FaceBoxAndLandmarks& f) {
    // Like the Faceprint vector, an empty landmarks list shows as "[]" and a non-empty one shows
    // only its first point, followed by "..".
    const std::string first =
        f.landmarks.empty()
            ? "[]"
            : "[{x: " + num(f.landmarks.front().x) + " y: " + num(f.landmarks.front().y) + "}, ..]";
    return "{\n top_left: {x: " + num(f.top_left.x) + ", y: " + num(f.top_left.y) + "},\n bottom_right: {x: " +
           num(f.bottom_right.x) + ", y: " + num(f.bottom_right.y) + "},\n landmarks:" + first +
           ",\n score:" + num(f.score) + "\n}";
}

// The single field is shown through flag(), so it reads true or false.
std::string reprModelOptions(const ModelOptions& o) {
    // Starting from a std::string lets the following + append a const char*; two character
    // pointers cannot be added.
    return std::string("{\n fr_vector_compression: ") + flag(o.fr_vector_compression) + "\n}";
}

// Identity and UUID are inserted unquoted, so an empty identity leaves nothing after its label.
std::string reprCandidate(const Candidate& c) {
    return "{\n similarity_measure: " + num(c.similarity_measure) + ",\n match_probability: " +
           num(c.match_probability) + ",\n identity: " + c.identity + ",\n UUID: " + c.UUID + "\n}";
}

// The three counts go through count(), and the names are inserted as they stand.
std::string reprCollectionMetadata(const CollectionMetadata& c) {
    return "{\n collection_name: " + c.collection_name + ",\n num_identities: " + count(c.num_identities) +
           ",\n num_faceprints: " + count(c.num_faceprints) + ",\n model_name: " + c.model_name +
           ",\n feature_vector_size_bytes: " + count(c.feature_vector_size_bytes) + "\n}";
}

// ---- landmarks --------------------------------------------------------------

// The Points of a landmarks list refer into the owner's vector.  Assigning a
// new list must therefore never free the storage such a Point may still
// point at: a list that fits is copied into the existing storage, and when
// the vector has to grow, the old buffer is handed to a capsule that lives
// as long as the owner (and so as long as any Point taken from it).  Growth
// is geometric, so the retained buffers stay below the live one in total.
void assignLandmarks(py::handle self, std::vector<PointF> points) {
    // `points` arrives already converted from the Python list, as a separate vector; only
    // `landmarks` belongs to the owner.
    auto& landmarks = self.cast<FaceBoxAndLandmarks&>().landmarks;
    // Example: with capacity 5, a list of 3 or 5 points takes this branch and the buffer stays in
    // place.
    if (points.size() <= landmarks.capacity()) {
        landmarks.assign(points.begin(), points.end());
        return;
    }
    std::vector<PointF> grown;
    // Capacity at least doubles: from capacity 5, a list of 7 reserves 10, and a list of 12
    // reserves 12.
    grown.reserve(std::max(points.size(), 2 * landmarks.capacity()));
    grown.assign(points.begin(), points.end());
    // A capacity of 0 means no buffer has existed that a Point could refer to, so nothing needs
    // keeping.
    if (landmarks.capacity() > 0) {
        // Moving the vector hands its buffer to the heap copy without relocating the elements, so
        // Points taken earlier still point at live memory.
        auto* retired = new std::vector<PointF>(std::move(landmarks));
        // The capsule owns the retired vector and deletes it only when the capsule itself is
        // freed.
        py::capsule keeper(retired, [](void* p) { delete static_cast<std::vector<PointF>*>(p); });
        // Ties the capsule's lifetime to the owning Python object, so the old buffer lasts exactly
        // as long as the FaceBoxAndLandmarks does.
        py::detail::keep_alive_impl(self, keeper);
    }
    // `landmarks` is empty after being moved from and now takes over the buffer of `grown`.
    landmarks = std::move(grown);
}

// ---- Integer fields -------------------------------------------------------------

// A read-write integer field whose setter takes only what Python takes as
// an integer (IntArg): an enumeration member or a NumPy float assigned to
// it raises TypeError.
template <typename C, typename D>
void intField(py::class_<C>& cls, const char* name, D C::*pm, const char* doc) {
    // The getter returns the field by value, as a Python int; only the setter is restricted.
    // Making both functions methods of `cls` binds the instance as `self`.
    cls.def_property(
        name, py::cpp_function([pm](const C& c) { return c.*pm; }, py::is_method(cls)),
        py::cpp_function([pm](C& c, IntArg<D> value) { c.*pm = value.value; }, py::is_method(cls)), doc);
}

// ---- Classes, in registration order ------------------------------------------

void registerLandmark(py::module_& m) {
    // `point` is defined again once Point is registered (addForwardProperties).
    py::class_<Landmark>(m, "Landmark")
        .def(py::init<>())
        .def_readwrite("point", &Landmark::point, "Coordinate of the joint.")
        .def_readwrite("score", &Landmark::score, "Score for the joint.")
        .def_readwrite("label", &Landmark::label, "Label for the joint.")
        .def("__repr__", &reprLandmark);
}

// width, height and channels refuse floats and enumeration members through intField; is_GPU_image
// is a plain bool field.
void registerImageProperties(py::module_& m) {
    py::class_<ImageProperties> cls(m, "ImageProperties");
    cls.def(py::init<>());
    intField(cls, "width", &ImageProperties::width, "The image width.");
    intField(cls, "height", &ImageProperties::height, "The image height.");
    intField(cls, "channels", &ImageProperties::channels, "Number of channels for the image.");
    cls.def_readwrite("is_GPU_image", &ImageProperties::is_GPU_image, "Is the image stored in VRAM / GPU memory.");
}

// Point is registered after Landmark, which is why Landmark.point is defined a second time later
// on.
void registerPoint(py::module_& m) {
    py::class_<PointF>(m, "Point")
        .def(py::init<>())
        .def_readwrite("x", &PointF::x, "Coordinate along the horizontal axis, or pixel column.")
        .def_readwrite("y", &PointF::y, "Coordinate along the vertical axis, or pixel row.")
        .def("__repr__", &reprPoint);
}

// BlinkState has only plain read-write fields, with no text form and no pickling.
void registerBlinkState(py::module_& m) {
    py::class_<BlinkState>(m, "BlinkState")
        .def(py::init<>())
        .def_readwrite("is_left_eye_closed", &BlinkState::is_left_eye_closed,
                       "Predicted result for the left eye being closed. Computed as "
                       ":class:`qlsdk.BlinkState.left_eye_score` < 0.3 and "
                       ":class:`qlsdk.BlinkState.left_eye_aspect_ratio` < 0.22.")
        .def_readwrite("is_right_eye_closed", &BlinkState::is_right_eye_closed,
                       "Predicted result for the right eye being closed. Computed as "
                       ":class:`qlsdk.BlinkState.right_eye_score` < 0.3 and "
                       ":class:`qlsdk.BlinkState.right_eye_aspect_ratio` < 0.22.")
        .def_readwrite("left_eye_score", &BlinkState::left_eye_score,
                       "Score indicating if the left eye is open or closed. 0 indicates closed, 1 indicates open.")
        .def_readwrite("right_eye_score", &BlinkState::right_eye_score,
                       "Score indicating if the right eye is open or closed. 0 indicates closed, 1 indicates open.")
        .def_readwrite("left_eye_aspect_ratio", &BlinkState::left_eye_aspect_ratio,
                       "The aspect ratio of the left eye, computed as height / width.")
        .def_readwrite("right_eye_aspect_ratio", &BlinkState::right_eye_aspect_ratio,
                       "The aspect ratio of the right eye, computed as height / width.");
}

// The label converts through the enumeration's own type, and top_left is returned as a Point
// referring into the box.
void registerBoundingBox(py::module_& m) {
    py::class_<BoundingBox>(m, "BoundingBox")
        .def(py::init<>())
        .def_readwrite("label", &BoundingBox::label, "The object class as a label")
        .def_readwrite("probability", &BoundingBox::probability, "The detection's confidence probability")
        .def_readwrite("top_left", &BoundingBox::top_left, "The top left corner :class:`.Point` of the bounding box")
        .def_readwrite("width", &BoundingBox::width, "The width of the bounding box")
        .def_readwrite("height", &BoundingBox::height, "The height of the bounding box")
        .def("__repr__", &reprBoundingBox);
}

// Reached mostly as ConfigurationOptions.initialize_module, which returns an object referring into
// the options, so setting a flag here changes those options.
void registerInitializeModule(py::module_& m) {
    py::class_<InitializeModule>(m, "InitializeModule")
        .def(py::init<>())
        .def_readwrite("face_detector", &InitializeModule::face_detector, "Face detector")
        .def_readwrite("face_recognizer", &InitializeModule::face_recognizer, "Face recognizer")
        .def_readwrite("object_detector", &InitializeModule::object_detector, "Object detector")
        .def_readwrite("bodypose_estimator", &InitializeModule::bodypose_estimator, "Bodypose estimator")
        .def_readwrite("liveness", &InitializeModule::liveness, "Liveness")
        .def_readwrite("active_spoof", &InitializeModule::active_spoof, "Active spoof")
        .def_readwrite("landmark_detector", &InitializeModule::landmark_detector, "Landmark detector");
}

// Faceprint's feature vector is returned as a new list, so changing one element has no effect
// until the whole list is assigned back.
void registerFaceprint(py::module_& m) {
    py::class_<Faceprint> cls(m, "Faceprint");
    cls.def(py::init<>())
        .def_readwrite("sdk_version", &Faceprint::sdk_version, "SDK version used to generate feature vector.")
        .def_readwrite("feature_vector", &Faceprint::feature_vector, "Vector of floats which describe the face.")
        .def_readwrite("model_name", &Faceprint::model_name, "Name of model used to generate feature vector.")
        // Defined again once ModelOptions is registered (addForwardProperties).
        .def_readwrite("model_options", &Faceprint::model_options,
                       "Additional options used for generating the feature vector.");
    addFaceprintVectorAccess(cls);
    cls.def("__repr__", &reprFaceprint);
    addFaceprintCompare(cls);
    // Adds __getstate__ and __setstate__ as well as __copy__ and __deepcopy__; the state carries
    // the raw storage bytes when model_options asks for compression.
    addFaceprintPickle(cls);
}

// landmarks is the one list field given its own getter and setter, because its Points refer into
// the vector.
void registerFaceBoxAndLandmarks(py::module_& m) {
    // The getter returns the vector by reference with reference_internal, so each Point in the
    // resulting list refers into the owner's storage and keeps the owner alive; assignLandmarks
    // then keeps those references valid.
    py::class_<FaceBoxAndLandmarks>(m, "FaceBoxAndLandmarks")
        .def(py::init<>())
        .def_readwrite("top_left", &FaceBoxAndLandmarks::top_left,
                       "The top-left corner :class:`.Point` of the bounding box.")
        .def_readwrite("bottom_right", &FaceBoxAndLandmarks::bottom_right,
                       "The bottom-right corner :class:`.Point` of the bounding box.")
        .def_property(
            "landmarks",
            py::cpp_function([](const FaceBoxAndLandmarks& f) -> const std::vector<PointF>& { return f.landmarks; },
                             py::return_value_policy::reference_internal),
            py::cpp_function(&assignLandmarks),
            "The list of facial landmark points (:class:`.Point`) in this order: left eye, right eye, nose, left "
            "mouth corner, right mouth corner.")
        .def_readwrite("score", &FaceBoxAndLandmarks::score,
                       "Likelihood of this being a true positive; a value lower than 0.85 indicates a high chance "
                       "of being a false positive.")
        .def("__repr__", &reprFace);
}

// ModelOptions is registered after Faceprint, which holds one; addForwardProperties fixes the
// signature that this order produces.
void registerModelOptions(py::module_& m) {
    py::class_<ModelOptions> cls(m, "ModelOptions");
    cls.def(py::init<>())
        .def_readwrite("fr_vector_compression", &ModelOptions::fr_vector_compression,
                       "Indicates if the :class:`qlsdk.ConfigurationOptions.fr_vector_compression` option was "
                       "enabled when generating the feature vector.")
        .def("__repr__", &reprModelOptions);
    // Its pickled state is the 1-tuple (fr_vector_compression).
    addModelOptionsPickle(cls);
}

// Candidate is a plain value class with no pickling.
void registerCandidate(py::module_& m) {
    py::class_<Candidate>(m, "Candidate")
        .def(py::init<>())
        .def_readwrite("similarity_measure", &Candidate::similarity_measure, "The computed similarity measure.")
        .def_readwrite("match_probability", &Candidate::match_probability,
                       "The probability the two face feature vectors are a match.")
        .def_readwrite("identity", &Candidate::identity, "The identity of the match.")
        .def_readwrite("UUID", &Candidate::UUID, "The UUID of the match.")
        .def("__repr__", &reprCandidate);
}

// The chain is broken around the integer fields because intField needs the class object itself,
// and the calls keep the fields in declaration order.
void registerCollectionMetadata(py::module_& m) {
    py::class_<CollectionMetadata> cls(m, "CollectionMetadata");
    cls.def(py::init<>())
        .def_readwrite("collection_name", &CollectionMetadata::collection_name, "The name of the collection.");
    intField(cls, "num_identities", &CollectionMetadata::num_identities,
             "The number of unique identities in the collection.");
    intField(cls, "num_faceprints", &CollectionMetadata::num_faceprints,
             "The total number of Faceprints enrolled in the collection.");
    cls.def_readwrite("model_name", &CollectionMetadata::model_name,
                      "The name of the face recognition model used to generate the Faceprints enrolled in the "
                      "collection.");
    intField(cls, "feature_vector_size_bytes", &CollectionMetadata::feature_vector_size_bytes,
             "The size of the Faceprint feature vector in bytes.");
    cls.def_readwrite("model_options", &CollectionMetadata::model_options,
                      "Additional options which were used to generate Faceprints enrolled in the collection.")
        .def_readwrite("encrypted", &CollectionMetadata::encrypted, "Indicates if the collection is encrypted.")
        .def("__repr__", &reprCollectionMetadata);
}

// The key is an ordinary read-write field here, but ConfigurationOptions' pickled state leaves it
// out; only the enable flag can appear there.
void registerEncryptDatabase(py::module_& m) {
    py::class_<EncryptDatabase>(
        m, "EncryptDatabase",
        "Encrypt the biometric templates and identity strings when storing in the database using AES encryption. "
        "Note, enabling this option does add overhead to Faceprint enrollment as well as loading a collection "
        "from a database into memory. Enabling encryption does not increase the 1 to N identification time.")
        .def(py::init<>())
        .def_readwrite("enable_encryption", &EncryptDatabase::enable_encryption,
                       "Enable database encryption. Must provide encryption key if encryption is enabled.If enabling "
                       "encryption with PostgreSQL backend, it is strongly advised to require SSL for PostgreSQL "
                       "connection.")
        .def_readwrite("key", &EncryptDatabase::key,
                       "Encryption key. The key is hashed to a fixed length before being used for encryption.");
}

void registerEnableGPU(py::module_& m) {
    py::class_<EnableGPU> cls(m, "EnableGPU",
                              "Enable GPU support (default is False). Note, GPU support requires a different "
                              "version of the SDK. You are able to enable GPU for all modules or only specific "
                              "modules. ");
    // The bool constructor sets both flags at once; the implicit conversion declared after
    // registration relies on it.
    cls.def(py::init<>(), "Default constructor initializes GPU inference for all modules to false")
        .def(py::init<bool>(), py::arg("val"),
             "\n            Enable or disable GPU inference for all modules.\n\n            :Parameters:\n"
             "             **val** - enable GPU for all modules.\n            ")
        .def_readwrite("face_detector", &EnableGPU::face_detector, "Enable GPU inference for face detection")
        .def_readwrite("face_recognizer", &EnableGPU::face_recognizer,
                       "Enable GPU inference for face recognition template generation");
    // Picklable so that a pickled ConfigurationOptions, which holds one,
    // loads again.
    addEnableGPUPickle(cls);
}

// ConfigurationOptions' attribute order differs from its pickled state, whose fixed order is set
// in configurationState.
void registerConfigurationOptions(py::module_& m) {
    py::class_<ConfigurationOptions> cls(m, "ConfigurationOptions");
    cls.def(py::init<>())
        .def_readwrite("fr_model", &ConfigurationOptions::fr_model,
                       "The model to be used for facial recognition (default is ZED5). See "
                       ":class:`FACIALRECOGNITIONMODEL`")
        .def_readwrite("fd_filter", &ConfigurationOptions::fd_filter,
                       "The threshold level to use when filtering detected faces (default is BALANCED). See "
                       ":class:`FACEDETECTIONFILTER`")
        .def_readwrite("obj_model", &ConfigurationOptions::obj_model,
                       "The model to be used for object detection (default is ACCURATE model). See "
                       ":class:`OBJECTDETECTIONMODEL`")
        .def_readwrite("dbms", &ConfigurationOptions::dbms,
                       "Database management system for storing Faceprints (default is SQLITE). See "
                       ":class:`DATABASEMANAGEMENTSYSTEM`")
        .def_readwrite("fr_vector_compression", &ConfigurationOptions::fr_vector_compression,
                       "Improves the computation speed for 1 to 1 comparisons and 1 to N searches. Also reduces the "
                       "feature vector length (default is False).")
        .def_readwrite("models_path", &ConfigurationOptions::models_path,
                       "The directory path containing the model files (default is ./ )")
        .def_readwrite("enable_GPU", &ConfigurationOptions::enable_GPU,
                       "Enable GPU support (default is False). Note, GPU support requires a different version of "
                       "the SDK. You are able to enable GPU for all modules or only specific modules. See "
                       ":class:`EnableGPU`");
    // GPU_device_index is unsigned 32-bit, so -1 or 2**32 fails to convert and raises TypeError.
    intField(cls, "GPU_device_index", &ConfigurationOptions::GPU_device_index, "GPU device index (default is 0)");
    cls.def_readwrite(
        "initialize_module", &ConfigurationOptions::initialize_module,
        "Initialize module in SDK constructor. By default, the SDK uses lazy initialization, meaning modules "
        "are only initialized when they are first used (on first inference). This is done so that modules "
        "which are not used do not load their models into memory, and hence do not utilize memory. The "
        "downside to this is that the first inference will be much slower as the model file is being "
        "decrypted and loaded into memory. Therefore, if you know you will use a module, choose to "
        "pre-initialize the module, which reads the model file into memory in the SDK constructor. See "
        ":class:`InitializeModule`. ");
    // smallest_face_height is signed 32-bit, so the -1 setting described in the docstring is
    // accepted.
    intField(
        cls, "smallest_face_height", &ConfigurationOptions::smallest_face_height,
        "The smallest face height that the face detector can detect (default is 40 pixels). The face detector "
        "has a detection scale range of about 5 octaves. Ex. 40 pixels yields the detection scale range of ~40 "
        "pixels to 1280 (=40x2^5) pixels. If set to -1, will dynamically adjusts the face detection scale "
        "range from image-height/32 to image-height to ensure that large faces are detected in high "
        "resolution images. Increasing the :class:`qlsdk.ConfigurationOptions.smallest_face_height` will "
        "result in faster face detection.");
    // Like initialize_module and enable_GPU, this record field is returned referring into the
    // options, so `options.encrypt_database.enable_encryption = True` takes effect.
    cls.def_readwrite("encrypt_database", &ConfigurationOptions::encrypt_database,
                      "Encrypt the biometric templates and identity strings when storing in the database using AES "
                      "encryption (default is disabled).");
    // Must come after every field the state reads is registered, including EnableGPU, whose pickle
    // support this state relies on.
    addConfigurationOptionsPickle(cls);
}

// Properties whose type is a class registered after their own.  The binding
// layer writes a property's signature when the property is defined, naming
// an unregistered type by its C++ name; defined again here, Landmark.point
// and Faceprint.model_options show the Python classes in help() and the
// stub, and keep their places among the class's attributes (replacing a
// class attribute keeps its position).
void addForwardProperties(py::module_& m) {
    // reinterpret_borrow wraps the already registered class without creating a new type, so
    // def_readwrite replaces the existing property.
    py::reinterpret_borrow<py::class_<Landmark>>(m.attr("Landmark"))
        .def_readwrite("point", &Landmark::point, "Coordinate of the joint.");
    py::reinterpret_borrow<py::class_<Faceprint>>(m.attr("Faceprint"))
        .def_readwrite("model_options", &Faceprint::model_options,
                       "Additional options used for generating the feature vector.");
}

}  // namespace

// Order matters: Point precedes BoundingBox and FaceBoxAndLandmarks, and EnableGPU precedes the
// implicit conversion and ConfigurationOptions.
void registerRecords(py::module_& m) {
    registerLandmark(m);
    registerImageProperties(m);
    registerPoint(m);
    registerBlinkState(m);
    registerBoundingBox(m);
    registerInitializeModule(m);
    registerFaceprint(m);
    registerFaceBoxAndLandmarks(m);
    registerModelOptions(m);
    // Runs as soon as ModelOptions exists, the later of the two types that Landmark and Faceprint
    // refer to ahead of their registration.
    addForwardProperties(m);
    registerCandidate(m);
    registerCollectionMetadata(m);
    registerEncryptDatabase(m);
    // The conversion below needs EnableGPU registered with its bool constructor.
    registerEnableGPU(m);
    // `options.enable_GPU = True` sets both flags.  Only a real bool (or a
    // NumPy bool) converts; integers do not.
    py::implicitly_convertible<bool, EnableGPU>();
    // Registered last because its fields hold EnableGPU, InitializeModule and EncryptDatabase
    // values.
    registerConfigurationOptions(m);
}

}  // namespace qlsdk_py
