"""Enumeration types: members, values, docstrings, export and comparison rules."""
import operator
import pickle

import numpy as np
import pytest

import qlsdk

OBJECT_LABELS = ["background", "aeroplane", "bicycle", "bird", "boat", "bottle", "bus", "car", "cat", "chair",
                 "cow", "diningtable", "dog", "horse", "motorbike", "person", "pottedplant", "sheep", "sofa",
                 "train", "tvmonitor"]

# type name, exported to module scope, members in registration order
ENUMS = [
    ("FACIALRECOGNITIONMODEL", True, [("LITE", 0), ("LITE_V2", 1), ("FULL", 2), ("ZED5", 3)]),
    ("DATABASEMANAGEMENTSYSTEM", True, [("SQLITE", 0), ("POSTGRESQL", 1), ("NONE", 2)]),
    ("SPOOFLABEL", True, [("FAKE", 1), ("REAL", 0)]),
    ("ACTIVESPOOFSTAGE", False, [("NEAR", 0), ("FAR", 1)]),
    ("MASKLABEL", True, [("MASK", 0), ("NO_MASK", 1)]),
    ("GLASSESLABEL", True, [("GLASSES", 0), ("NO_GLASSES", 1)]),
    ("FACEDETECTIONFILTER", True, [("HIGH_RECALL", 0), ("HIGH_PRECISION", 1), ("BALANCED", 2),
                                   ("UNFILTERED", 3)]),
    ("OBJECTDETECTIONMODEL", True, [("ACCURATE", 0), ("FAST", 1)]),
    ("ERRORCODE", True, [("NO_ERROR", 0), ("EXTREME_FACE_ANGLE", 14), ("FILE_READ_FAIL", 2),
                         ("UNSUPPORTED_IMAGE_FORMAT", 3), ("UNSUPPORTED_MODEL", 4), ("NO_FACE_IN_FRAME", 5),
                         ("FACE_TOO_CLOSE", 15), ("FACE_TOO_FAR", 16), ("COLLECTION_CREATION_ERROR", 7),
                         ("DATABASE_CONNECTION_ERROR", 8), ("ENROLLMENT_ERROR", 9), ("FAILED", 6),
                         ("NO_RECORD_FOUND", 11), ("NO_COLLECTION_FOUND", 12),
                         ("COLLECTION_DELETION_ERROR", 13)]),
    ("COLORCODE", True, [("bgr", 0), ("rgb", 1), ("bgra", 2), ("rgba", 3), ("gray", 4), ("yuv_i420", 5),
                         ("yuv_nv12", 6)]),
    ("OBJECTLABEL", True, [(name, i) for i, name in enumerate(OBJECT_LABELS)]),
]

TYPE_DOCS = {
    "FACIALRECOGNITIONMODEL": None,  # checked by its own test (link targets are ours)
    "DATABASEMANAGEMENTSYSTEM": "Database Management System for storing Faceprints",
    "FACEDETECTIONFILTER": "Filters the detected faces based on score thresholds obtained from ROC curve.",
    "OBJECTDETECTIONMODEL": "Object detection models",
}

MEMBER_DOCS = [
    ("FACIALRECOGNITIONMODEL", "LITE", "Our most lightweight model with fastest inference time but lowest "
     "accuracy, ideal for embedded systems or lightweight CPU only deployments, prototyping, and some 1 to 1 "
     "matching use cases."),
    ("FACIALRECOGNITIONMODEL", "LITE_V2", "Lightweight model which has improved accuracy over the previous LITE "
     "model, though does have slightly larger inference time. Ideal for embedded systems or lightweight CPU only "
     "deployments, prototyping, and some 1 to 1 matching use cases."),
    ("FACIALRECOGNITIONMODEL", "FULL", "Full VAV4 model which has better accuracy than the LITE model, but also "
     "has greater inference time. Ideal for GPU deployments and for 1 to N use cases. Note, VAV4 has now been "
     "deprecated and replaced by ZED5 which has better performance. Despite this, we will continue providing "
     "support for VAV4 for clients with existing collections."),
    ("FACIALRECOGNITIONMODEL", "ZED5", "ZED5 is currently the highest accuracy model. Ideal for GPU deployments "
     "and for 1 to N use cases."),
    ("DATABASEMANAGEMENTSYSTEM", "SQLITE", "Use sqlite backend. Write Faceprints to local disk. Ideal for "
     "embedded systems or use cases where only one process connects to the database."),
    ("DATABASEMANAGEMENTSYSTEM", "POSTGRESQL", "Use PostgreSQL backend. Ideal for distributed systems requiring "
     "synchronization."),
    ("DATABASEMANAGEMENTSYSTEM", "NONE", "Do not write Faceprints to disk, only store in ram. Warning, enrolled "
     "Faceprints will not be saved after the program terminates. Switching to a new collections will also "
     "delete all enrolled templates."),
    ("SPOOFLABEL", "FAKE", "The image may be an attempted spoof"),
    ("SPOOFLABEL", "REAL", "The face image is real"),
    ("ACTIVESPOOFSTAGE", "NEAR", "Near image"),
    ("ACTIVESPOOFSTAGE", "FAR", "Far image"),
    ("MASKLABEL", "MASK", "There is a mask on the face"),
    ("MASKLABEL", "NO_MASK", "There is no mask on the face"),
    ("GLASSESLABEL", "GLASSES", "There are glasses on the face"),
    ("GLASSESLABEL", "NO_GLASSES", "There are no glasses on the face"),
    ("FACEDETECTIONFILTER", "HIGH_RECALL", "Filter the detected faces based on a low score threshold. Limits "
     "false negatives (does not detect a face), but may have more false positives (classifies a non-face as a "
     "face)."),
    ("FACEDETECTIONFILTER", "HIGH_PRECISION", "Filter the detected faces based on a high score threshold. Limits "
     "false positives (classifies a non-face as a face), but may have more false negatives (does not detect a "
     "face)."),
    ("FACEDETECTIONFILTER", "BALANCED", "Filter the detected faces based on a medium score threshold to balance "
     "false positives and false negatives. We advise using this option most of the time."),
    ("FACEDETECTIONFILTER", "UNFILTERED", "Do not filter the detected faces by score. Will have a large number "
     "of false positives (classifies a non-face as a face)."),
]


@pytest.mark.parametrize("type_name, exported, members", ENUMS, ids=[e[0] for e in ENUMS])
def test_members_values_and_export(type_name, exported, members):
    enum = getattr(qlsdk, type_name)
    assert [(name, int(member)) for name, member in enum.__members__.items()] == members
    for name, value in members:
        member = getattr(enum, name)
        assert member.name == name and int(member) == value
        assert enum(value) == member
        if exported:
            assert getattr(qlsdk, name) is member
        else:
            assert not hasattr(qlsdk, name)


@pytest.mark.parametrize("type_name, exported, members", ENUMS, ids=[e[0] for e in ENUMS])
def test_type_docstring_lists_members_in_order(type_name, exported, members):
    doc = getattr(qlsdk, type_name).__doc__
    expected_head = TYPE_DOCS.get(type_name, "")
    if expected_head:
        assert doc.startswith(expected_head + "\n\n")
    positions = [doc.index(f"\n  {name}") for name, _ in members]
    assert positions == sorted(positions)


@pytest.mark.parametrize("type_name, member, doc", MEMBER_DOCS)
def test_member_docstrings(type_name, member, doc):
    assert f"\n  {member} : {doc}" in getattr(qlsdk, type_name).__doc__


def test_types_without_member_docstrings():
    for type_name in ("OBJECTDETECTIONMODEL", "ERRORCODE", "COLORCODE", "OBJECTLABEL"):
        assert " : " not in getattr(qlsdk, type_name).__doc__


def test_recognition_model_docstring_links():
    doc = qlsdk.FACIALRECOGNITIONMODEL.__doc__.split("\n\n")[0]
    assert doc.startswith("Facial recognition models. To compare model performances, refer to our `ROC curves <")
    assert ">`_. You can also find more information on our `FAQ page <" in doc
    assert doc.endswith(">`_. The current most accurate model is ZED5.")


@pytest.mark.parametrize("a, b, equal", [
    (qlsdk.ERRORCODE.NO_ERROR, 0, False),
    (qlsdk.rgb, 1, False),
    (qlsdk.REAL, qlsdk.MASK, False),          # same value, other type
    (qlsdk.FAKE, qlsdk.SPOOFLABEL(1), True),
    (qlsdk.ERRORCODE(12), qlsdk.NO_COLLECTION_FOUND, True),
])
def test_equality_only_within_a_type(a, b, equal):
    assert (a == b) is equal and (a != b) is (not equal)


def test_no_ordering_or_arithmetic():
    with pytest.raises(TypeError):
        qlsdk.rgb < qlsdk.bgr
    with pytest.raises(TypeError):
        qlsdk.rgb + 1


def test_values_without_member_pass_through():
    code = qlsdk.COLORCODE(9)
    assert int(code) == 9 and code not in qlsdk.COLORCODE.__members__.values()
    assert int(qlsdk.ERRORCODE(99)) == 99


@pytest.mark.parametrize("member", [qlsdk.FAKE, qlsdk.FACE_TOO_FAR, qlsdk.tvmonitor, qlsdk.ACTIVESPOOFSTAGE.FAR])
def test_hash_and_pickle_by_value(member):
    assert hash(member) == hash(int(member))
    assert pickle.loads(pickle.dumps(member)) == member


def test_object_label_names_follow_their_values():
    person = qlsdk.OBJECTLABEL(15)
    assert person == qlsdk.person and person.name == "person"
    assert [m.name for m in qlsdk.OBJECTLABEL.__members__.values()] == OBJECT_LABELS


def point():
    return qlsdk.Point()


# Where an integer is expected, a member is refused (it has no __index__, and
# the module's integer parameters take only what Python takes as integers).
MEMBER_AS_INTEGER = {
    "operator.index": lambda m: operator.index(m),
    "list-index": lambda m: [0, 1, 2][m],
    "range": lambda m: range(m),
    "set_image-width": lambda m: qlsdk.SDK().set_image(np.zeros((1, 1, 3), np.uint8), m, 1, qlsdk.rgb),
    "set_image-stride": lambda m: qlsdk.SDK().set_image(0, 1, 1, qlsdk.rgb, m),
    "extract_aligned_face-margin": lambda m: qlsdk.SDK().extract_aligned_face(qlsdk.FaceBoxAndLandmarks(), m),
    "feature-vectors-address": lambda m: qlsdk.SDK().get_face_feature_vectors([m]),
    "identify_top_candidates": lambda m: qlsdk.SDK().identify_top_candidates(qlsdk.Faceprint(), m),
    "ObjectTracker": lambda m: qlsdk.ObjectTracker(m),
    "update_and_predict": lambda m: qlsdk.ObjectTracker(3).update_and_predict(m, point()),
    "ImageProperties.width": lambda m: setattr(qlsdk.ImageProperties(), "width", m),
    "CollectionMetadata.num_faceprints": lambda m: setattr(qlsdk.CollectionMetadata(), "num_faceprints", m),
    "smallest_face_height": lambda m: setattr(qlsdk.ConfigurationOptions(), "smallest_face_height", m),
    "GPU_device_index": lambda m: setattr(qlsdk.ConfigurationOptions(), "GPU_device_index", m),
    "Point.x": lambda m: setattr(point(), "x", m),
    "detect_spoof-threshold": lambda m: qlsdk.SDK().detect_spoof(qlsdk.FaceBoxAndLandmarks(), m),
    "other-enumeration": lambda m: qlsdk.ERRORCODE(m),
}


@pytest.mark.parametrize("member", [qlsdk.FAKE, qlsdk.rgb, qlsdk.ACTIVESPOOFSTAGE.FAR], ids=lambda m: m.name)
@pytest.mark.parametrize("use", MEMBER_AS_INTEGER)
def test_members_do_not_pass_as_integers(use, member):
    with pytest.raises(TypeError):
        MEMBER_AS_INTEGER[use](member)


@pytest.mark.parametrize("value", [1, True, np.int64(1), np.uint8(1)], ids=["int", "bool", "int64", "uint8"])
def test_integers_still_pass(value):
    assert int(qlsdk.rgb) == 1 and qlsdk.COLORCODE(value) == qlsdk.rgb
    assert qlsdk.ObjectTracker(value).update_and_predict(value - 1, point()).x == 0.0
    props = qlsdk.ImageProperties()
    props.width = value
    assert props.width == 1


@pytest.mark.parametrize("value", [np.float32(1.0), 1.0, "1"], ids=["float32", "float", "str"])
def test_other_numbers_do_not_pass_as_integers(value):
    with pytest.raises(TypeError):
        qlsdk.ObjectTracker(value)
    with pytest.raises(TypeError):
        setattr(qlsdk.ImageProperties(), "width", value)
