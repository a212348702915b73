"""Registration order of the module's types, the attribute order of the
classes and of every SDK method with its overloads, argument names,
defaults and docstring summary.  Overloads are tried in registration order,
so a reordering changes which form a call selects."""
import re

import pytest

import qlsdk

TYPES = [
    "FACIALRECOGNITIONMODEL", "DATABASEMANAGEMENTSYSTEM", "SPOOFLABEL", "ACTIVESPOOFSTAGE", "MASKLABEL",
    "GLASSESLABEL", "FACEDETECTIONFILTER", "OBJECTDETECTIONMODEL", "ERRORCODE", "COLORCODE", "OBJECTLABEL",
    "Landmark", "ImageProperties", "Point", "BlinkState", "BoundingBox", "InitializeModule", "Faceprint",
    "FaceBoxAndLandmarks", "ModelOptions", "Candidate", "CollectionMetadata", "EncryptDatabase", "EnableGPU",
    "ConfigurationOptions", "ObjectTracker", "SDK",
]

FACE = "face_box_and_landmarks"
MARGINS = ["margin_left=0", "margin_top=0", "margin_right=0", "margin_bottom=0", "scale=1.0"]
THRESHOLD = "threshold=0.4"  # narrowed to single precision by the call

# Every SDK method in registration order: (name, one argument list per
# overload in the order they are tried, summary the docstring starts with).
SDK_METHODS = [
    ("get_version", [[]], "Gets the version-build number of the SDK."),
    ("get_object_label_string", [["object_label"]], "Converts an object label to a string."),
    ("faceprint_to_json", [["faceprint"]], "Convert a :class:`qlsdk.Faceprint` into a json string."),
    ("json_to_faceprint", [["json_string"]], "Create a :class:`qlsdk.Faceprint` from a json string."),
    ("set_image", [["pixel_array", "width", "height", "color_code"],
                   ["pointer", "width", "height", "color_code", "stride"],
                   ["image_filepath"],
                   ["encoded_image_buffer"]], None),
    ("detect_objects", [[]], "Detect people and objects in the image."),
    ("get_largest_face_feature_vector", [[]],
     "Detect the largest face in the image and return the corresponding feature vector."),
    ("get_image_properties", [[]], "Get properties of the image set by :meth:`qlsdk.SDK.set_image`."),
    ("detect_largest_face", [[]], "Detect the largest face in the image."),
    ("get_face_landmarks", [[FACE]], "Obtain the 106 face landmarks."),
    ("detect_faces", [[]], "Detect all the faces in the image and return the bounding boxes and facial landmarks."),
    ("get_similarity", [["feature_vector_1", "feature_vector_2"]],
     "Compute the similarity of the given feature vectors."),
    ("extract_aligned_face", [[FACE] + MARGINS, ["buffer_pointer", FACE] + MARGINS], None),
    ("get_face_feature_vector", [["aligned_face_image"], [FACE]], None),
    ("get_face_feature_vectors", [["aligned_face_images"], ["aligned_face_images"]],
     "Extract the face feature vectors from the aligned face images."),
    ("estimate_head_orientation", [[FACE]], "Estimate the head orientation using the detected facial landmarks."),
    ("estimate_pose", [["bounding_boxes"]], "Estimate body pose."),
    ("draw_pose", [["filepath", "landmarks"]], "Draw body pose."),
    ("estimate_face_image_quality", [["aligned_face_image"]], "Estimate the image quality for face recognition."),
    ("save_face_image", [["face_image", "filepath", "height=112", "width=112"]],
     "Store the face image in JPEG file. If face image has non-standard size (112x112), must specify width and "
     "height."),
    ("detect_blink", [["target_face"]], "Determine if the eyes of the specified face are open or closed."),
    ("create_database_connection", [["database_connection_string"]],
     "Create a connection to a new or existing database."),
    ("create_load_collection", [["collection_name"]],
     "Create a new collection, or load data from an existing collection into memory (RAM) if one with the "
     "provided name already exists in the database."),
    ("create_collection", [["collection_name"]], "Create a new collection in the database."),
    ("load_collection", [["collection_name"]], "Loads the collection into memory."),
    ("delete_collection", [["collection_name"]], "Deletes a collection from the current database."),
    ("check_spoof_image_face_size", [[FACE, "image_properties", "active_spoof_state"]],
     "Ensures that the face size meets the requirements for active spoof."),
    ("remove_by_UUID", [["UUID"]], "Remove a Faceprint from the collection using the UUID."),
    ("remove_by_identity", [["identity"]], "Remove all Faceprints in the collection corresponding to the identity."),
    ("get_collection_names", [[]], "Get a list of the names of all the collections in the database."),
    ("detect_active_spoof", [["near_face_landmarks", "far_face_landmarks"]],
     "Detect if there is a presentation attack attempt."),
    ("get_collection_metadata", [["collection_name"]],
     "Get the metadata for the specified collection in the database, loaded or unloaded."),
    ("get_collection_identities", [["collection_name"]],
     "Get a map of identities and UUIDs for the specified collection in the database, loaded or unloaded."),
    ("enroll_faceprint", [["faceprint", "identity"]],
     "Enroll a Faceprint for a new or existing identity in the collection."),
    ("detect_spoof", [[FACE, "threshold=0.5"]], "Detect if there is a spoof attempt. Returns the spoof score."),
    ("detect_mask", [[FACE]], "Detect if there is a mask on the face in the given image."),
    ("detect_glasses", [[FACE]], "\"Detect if there are eye glasses on the face in the given image."),
    ("identify_top_candidates", [["faceprint", "num_candidates", THRESHOLD]],
     "Get a list of the top n match candidates in the collection and their corresponding similarity scores and "
     "match probabilities."),
    ("identify_top_candidate", [["faceprint", THRESHOLD]],
     "Get the top match candidate in the collection and the corresponding similarity score and match "
     "probability."),
    ("batch_identify_top_candidate", [["faceprints", THRESHOLD]],
     "Get the top match candidate in the collection and the corresponding similarity score and match "
     "probability for each probe faceprint."),
]

# Summaries of the single forms of overloaded methods, in overload order.
OVERLOAD_SUMMARIES = {
    "set_image": ["Load an image from the given pixel array in memory.",
                  "Load an image from the given memory pointer.",
                  "Load an image from the given JPEG, JPG, PNG, BMP, or TIFF file.",
                  "Load an image from an encoded image buffer, supports JPG, PNG, BMP, and TIFF."],
    "extract_aligned_face": ["Extract the aligned face chip in a Numpy array.", None],
    "get_face_feature_vector": ["Return the corresponding feature vector for the given aligned face image.",
                                "Extract the face feature vector from the face box."],
}
STATIC = {"get_version", "get_object_label_string", "faceprint_to_json", "json_to_faceprint"}

# Attribute order of the classes whose order is fixed.
CLASS_ATTRIBUTES = [
    (qlsdk.Faceprint, ["__init__", "sdk_version", "feature_vector", "model_name", "model_options",
                       "get_quantized_vector", "set_quantized_vector", "__repr__", "compare", "__getstate__",
                       "__setstate__"]),
    (qlsdk.ConfigurationOptions, ["__init__", "fr_model", "fd_filter", "obj_model", "dbms", "fr_vector_compression",
                                  "models_path", "enable_GPU", "GPU_device_index", "initialize_module",
                                  "smallest_face_height", "encrypt_database", "__getstate__", "__setstate__"]),
    (qlsdk.ModelOptions, ["__init__", "fr_vector_compression", "__repr__", "__getstate__", "__setstate__"]),
    (qlsdk.BoundingBox, ["__init__", "label", "probability", "top_left", "width", "height", "__repr__"]),
    (qlsdk.ObjectTracker, ["__init__", "update_and_predict"]),
]


def public_attributes(cls):
    """The class's own attributes in definition order, without the binding
    layer's private ones and the pickling guard added after registration."""
    return [n for n in vars(cls) if (not n.startswith("_") or n in ("__init__", "__repr__", "__getstate__",
                                                                     "__setstate__"))]


def overloads(name):
    """(argument list, summary) per overload, from the generated docstring."""
    doc = getattr(qlsdk.SDK, name).__doc__
    sig = re.compile(r"^(?:\d+\. )?" + re.escape(name) + r"\((.*)\) -> .*$")
    lines = doc.splitlines()
    found = []
    for i, line in enumerate(lines):
        m = sig.match(line)
        if not m or "*args" in line:
            continue
        args = []
        for part in re.split(r", (?=\w+: )", m.group(1)):
            if not part or part.startswith("self:"):
                continue
            arg, _, rest = part.partition(": ")
            default = re.search(r" = (\S+)$", rest)
            args.append(arg + ("=" + default.group(1) if default else ""))
        summary = next((l for l in lines[i + 1:] if l.strip()), "")
        found.append((args, summary))
    return found


def test_module_types_in_registration_order():
    assert [n for n, v in vars(qlsdk).items() if isinstance(v, type)] == TYPES


def test_sdk_methods_in_registration_order():
    assert public_attributes(qlsdk.SDK) == ["__init__"] + [name for name, _, _ in SDK_METHODS]


@pytest.mark.parametrize("name, forms, summary", SDK_METHODS, ids=[m[0] for m in SDK_METHODS])
def test_sdk_method_overloads_arguments_and_summary(name, forms, summary):
    found = overloads(name)
    assert [args for args, _ in found] == forms
    for i, (_, first_line) in enumerate(found):
        expected = OVERLOAD_SUMMARIES[name][i] if name in OVERLOAD_SUMMARIES else summary
        if expected is not None:
            assert first_line.startswith(expected)
    assert isinstance(vars(qlsdk.SDK)[name], staticmethod) == (name in STATIC)


def test_sdk_constructors():
    doc = qlsdk.SDK.__init__.__doc__
    assert "1. __init__(self: qlsdk.SDK) -> None\n\nInitialize the SDK using default configuration options." in doc
    assert ("2. __init__(self: qlsdk.SDK, configuration_options: qlsdk.ConfigurationOptions) -> None\n\n"
            "Initialize the SDK using custom configuration options.") in doc


@pytest.mark.parametrize("cls, names", CLASS_ATTRIBUTES, ids=[c.__name__ for c, _ in CLASS_ATTRIBUTES])
def test_class_attribute_order(cls, names):
    assert public_attributes(cls) == names
