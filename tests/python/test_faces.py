"""Face methods of the SDK class: detection, chips, feature vectors, head
orientation, quality and saved chips."""

import numpy as np
import pytest

import qlsdk
from conftest import make_face

# The astronaut's eyes, nose tip and mouth corners in astronaut.png.
ASTRONAUT = [(202, 101), (247, 103), (223, 124), (203, 141), (242, 143)]
CHIP = (112, 112, 3)
MODEL_ARCHIVE = "recognizer_k5.quillane.enc"
SDK_OPTIONS = {"fr_model": qlsdk.LITE}
THREADS = 1


@pytest.fixture(scope="module")
def face(astronaut):
    faces = astronaut.detect_faces()
    assert len(faces) == 1
    return faces[0]


def test_astronaut_face_and_landmarks(face):
    assert face.score > 0.9
    assert len(face.landmarks) == 5
    for point, (x, y) in zip(face.landmarks, ASTRONAUT):
        assert abs(point.x - x) < 3 and abs(point.y - y) < 3
        assert face.top_left.x < point.x < face.bottom_right.x
        assert face.top_left.y < point.y < face.bottom_right.y


def test_no_face_in_coffee(make_sdk, models_dir, photos):
    sdk = make_sdk(models_dir)
    assert sdk.set_image(str(photos / "coffee.png")) == qlsdk.NO_ERROR
    assert sdk.detect_faces() == []
    found, _ = sdk.detect_largest_face()
    assert found is False
    code, faceprint, found = sdk.get_largest_face_feature_vector()
    assert (code, found, list(faceprint.feature_vector)) == (qlsdk.NO_FACE_IN_FRAME, False, [])


def test_largest_face(astronaut, face):
    found, largest = astronaut.detect_largest_face()
    assert found is True
    assert largest.score == face.score


@pytest.mark.parametrize("margins, scale, shape", [
    ((0, 0, 0, 0), 1.0, (112, 112, 3)),
    ((8, 0, 8, 0), 1.0, (112, 128, 3)),
    ((0, 0, 0, 0), 0.5, (56, 56, 3)),
    ((1, 1, 1, 1), 1.5, (171, 171, 3)),
    ((10, 20, 10, 0), 1.0, (132, 132, 3)),
    ((0, 0, 0, 0), 2.0, (224, 224, 3)),
    ((10, 20, 10, 20), 0.5, (76, 66, 3)),
])
def test_extract_aligned_face_shapes(astronaut, face, margins, scale, shape):
    left, top, right, bottom = margins
    chip = astronaut.extract_aligned_face(face, left, top, right, bottom, scale)
    assert chip.shape == shape and chip.dtype == np.uint8 and chip.flags.c_contiguous
    assert chip.any()
    # The address form writes the same chip into the caller's memory.
    buffer = np.full(shape, 7, dtype=np.uint8)
    code = astronaut.extract_aligned_face(buffer.ctypes.data, face, margin_left=left, margin_top=top,
                                          margin_right=right, margin_bottom=bottom, scale=scale)
    assert code == qlsdk.NO_ERROR
    assert np.array_equal(buffer, chip)


@pytest.mark.parametrize("kwargs", [dict(scale=0.0), dict(margin_left=-112, margin_right=0), dict(margin_top=-200)])
def test_chips_below_one_pixel_are_refused(astronaut, face, kwargs):
    with pytest.raises(ValueError):
        astronaut.extract_aligned_face(face, **kwargs)
    buffer = np.zeros(16, dtype=np.uint8)
    assert astronaut.extract_aligned_face(buffer.ctypes.data, face, **kwargs) == qlsdk.FAILED
    assert not buffer.any()


# Sides beyond the int range; the margin sum once wrapped around to a small chip.
@pytest.mark.parametrize("kwargs", [
    dict(margin_left=2**31 - 1, margin_right=2**31 - 1), dict(margin_top=-2**31, margin_bottom=-2**31),
    dict(margin_left=2**31 - 112), dict(scale=1e30), dict(scale=float("inf")), dict(scale=float("nan")),
])
def test_chips_beyond_the_int_range_are_refused(astronaut, face, kwargs):
    test_chips_below_one_pixel_are_refused(astronaut, face, kwargs)


def test_feature_vector_forms_agree(astronaut, face):
    chip = astronaut.extract_aligned_face(face)
    code, from_chip = astronaut.get_face_feature_vector(chip)
    assert code == qlsdk.NO_ERROR
    code, from_face = astronaut.get_face_feature_vector(face)
    assert code == qlsdk.NO_ERROR
    code, largest, found = astronaut.get_largest_face_feature_vector()
    assert (code, found) == (qlsdk.NO_ERROR, True)
    vector = np.asarray(from_chip.feature_vector)
    assert vector.shape == (128,) and abs(float(vector @ vector) - 1) < 1e-5
    assert list(from_face.feature_vector) == list(from_chip.feature_vector) == list(largest.feature_vector)
    assert (largest.sdk_version, largest.model_name) == ("0.30.12705", "lite")
    assert largest.model_options.fr_vector_compression is False

    # The list forms: arrays, then addresses; an empty list gives none.
    code, prints = astronaut.get_face_feature_vectors([chip, np.zeros(CHIP, np.uint8), chip])
    assert code == qlsdk.NO_ERROR and len(prints) == 3
    assert list(prints[2].feature_vector) == list(from_chip.feature_vector)
    code, prints = astronaut.get_face_feature_vectors([chip.ctypes.data])
    assert list(prints[0].feature_vector) == list(from_chip.feature_vector)
    assert astronaut.get_face_feature_vectors([]) == (qlsdk.NO_ERROR, [])
    # A chip read through a copy: strided views and other element types.
    code, strided = astronaut.get_face_feature_vector(np.ascontiguousarray(chip[:, ::-1])[:, ::-1])
    assert list(strided.feature_vector) == list(from_chip.feature_vector)


def test_chip_arrays_are_checked(astronaut):
    read_only = np.zeros(CHIP, np.uint8)
    read_only.flags.writeable = False
    for call in (astronaut.get_face_feature_vector, astronaut.estimate_face_image_quality,
                 lambda a: astronaut.get_face_feature_vectors([np.zeros(CHIP, np.uint8), a]),
                 lambda a: astronaut.save_face_image(a, "never_written")):
        with pytest.raises(ValueError, match="array is not writeable"):
            call(read_only)
    with pytest.raises(ValueError):
        astronaut.get_face_feature_vector(np.zeros((112, 112), np.uint8))  # too few bytes


@pytest.mark.parametrize("model, name, plain, compressed", [
    (qlsdk.LITE, "lite", 128, 64),
    (qlsdk.LITE_V2, "lite_v2", 128, 64),
    (qlsdk.FULL, "vav4", 512, 125),
    (qlsdk.ZED5, "zed5", 128, 64),
])
def test_faceprint_lengths_per_model(make_sdk, models_dir, photos, model, name, plain, compressed):
    for compression, length in ((False, plain), (True, compressed)):
        sdk = make_sdk(models_dir, fr_model=model, fr_vector_compression=compression)
        assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
        code, faceprint, found = sdk.get_largest_face_feature_vector()
        assert (code, found) == (qlsdk.NO_ERROR, True)
        assert len(faceprint.feature_vector) == length
        assert faceprint.model_name == name
        assert faceprint.model_options.fr_vector_compression is compression


def test_missing_model_archive(make_sdk, tmp_path, photos):
    sdk = make_sdk(tmp_path, fr_model=qlsdk.LITE_V2)
    assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
    with pytest.raises(RuntimeError, match=r"^Unable to open model file \(recognizer_lite_k2\.quillane\.enc\)\. "
                                           r"Be sure to run fetch_recognizer_lite_k2\.sh and set the modelsPath"):
        sdk.get_largest_face_feature_vector()


def test_head_orientation_and_quality(astronaut, face):
    code, yaw, pitch, roll = astronaut.estimate_head_orientation(face)
    assert code == qlsdk.NO_ERROR and abs(roll) < 0.3 and abs(yaw) < 0.6
    line = qlsdk.FaceBoxAndLandmarks()
    points = []
    for x in (100.0, 140.0, 120.0, 110.0, 130.0):
        point = qlsdk.Point()
        point.x, point.y = x, 100.0
        points.append(point)
    line.landmarks = points
    assert astronaut.estimate_head_orientation(line)[0] == qlsdk.FAILED

    chip = astronaut.extract_aligned_face(face)
    code, sharp = astronaut.estimate_face_image_quality(chip)
    assert code == qlsdk.NO_ERROR and 0.5 < sharp <= 1
    blurred = ((chip[:-1:, :-1].astype(np.uint16) + chip[1:, 1:]) // 2).astype(np.uint8)
    blurred = np.ascontiguousarray(np.pad(blurred, ((0, 1), (0, 1), (0, 0)), mode="edge"))
    assert astronaut.estimate_face_image_quality(blurred)[1] < sharp
    assert astronaut.estimate_face_image_quality(np.full(CHIP, 128, np.uint8))[1] < 1e-12


def test_save_face_image(astronaut, tmp_path):
    chip = np.full(CHIP, 50, np.uint8)
    chip[0, 0] = (10, 20, 30)
    assert astronaut.save_face_image(chip, str(tmp_path / "face")) is None
    assert tuple(chip[0, 0]) == (30, 20, 10)
    assert (tmp_path / "face.jpg").stat().st_size > 0
    wide = np.zeros((40, 60, 3), np.uint8)
    astronaut.save_face_image(wide, str(tmp_path / "wide"), 40, 60)
    assert (tmp_path / "wide.jpg").is_file()
    with pytest.raises(ValueError):
        astronaut.save_face_image(wide, str(tmp_path / "big"), 112, 112)  # too few bytes


def finite_face():
    return make_face((165, 55, 285, 195), ASTRONAUT)


def spoiled(where, value):
    """A copy of finite_face() with one coordinate replaced: ("top_left", "x"),
    or (index, "y") for a landmark."""
    face = finite_face()
    part, axis = where
    if isinstance(part, int):
        points = face.landmarks
        setattr(points[part], axis, value)
        face.landmarks = points
    else:
        setattr(getattr(face, part), axis, value)
    return face


BUFFER = np.zeros(CHIP, np.uint8)
# method, what it reads of the face (box, landmarks)
FACE_CALLS = {
    "get_face_landmarks": (lambda sdk, f: sdk.get_face_landmarks(f), "box"),
    "extract_aligned_face": (lambda sdk, f: sdk.extract_aligned_face(f), "landmarks"),
    "extract_aligned_face-address": (lambda sdk, f: sdk.extract_aligned_face(BUFFER.ctypes.data, f), "landmarks"),
    "get_face_feature_vector": (lambda sdk, f: sdk.get_face_feature_vector(f), "landmarks"),
    "estimate_head_orientation": (lambda sdk, f: sdk.estimate_head_orientation(f), "landmarks"),
    "detect_blink": (lambda sdk, f: sdk.detect_blink(f), "box landmarks"),
    "detect_spoof": (lambda sdk, f: sdk.detect_spoof(f), "landmarks"),
    "detect_mask": (lambda sdk, f: sdk.detect_mask(f), "landmarks"),
    "detect_glasses": (lambda sdk, f: sdk.detect_glasses(f), "landmarks"),
}
SPOILS = [(("top_left", "x"), np.nan, "box", r"top_left = \(nan, 55\.0+\)"),
          (("bottom_right", "y"), np.inf, "box", r"bottom_right = \(285\.0+, inf\)"),
          ((0, "x"), np.nan, "landmarks", r"landmarks\[0\] = \(nan, 101\.0+\)"),
          ((4, "y"), -np.inf, "landmarks", r"landmarks\[4\] = \(242\.0+, -inf\)")]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("where, value, part, shown", SPOILS,
                         ids=["box-nan", "box-inf", "landmark-nan", "landmark-inf"])
@pytest.mark.parametrize("call", FACE_CALLS)
def test_non_finite_faces_are_refused_before_the_sdk_runs(sdk, call, where, value, part, shown):
    # The plain SDK holds no image and has no model archives: a refused face
    # never reaches either, and a coordinate the method does not read passes.
    method, reads = FACE_CALLS[call]
    name = "target_face" if call == "detect_blink" else "face_box_and_landmarks"
    if part in reads:
        with pytest.raises(ValueError, match=rf"^{name}\.{shown} is not a finite point; pass a face found by "
                                             r"detect_faces or detect_largest_face$"):
            method(sdk, spoiled(where, value))
    else:
        try:
            method(sdk, spoiled(where, value))
        except ValueError as error:
            pytest.fail(f"refused a coordinate it does not read: {error}")
        except RuntimeError:
            pass    # no image or no model archive: the face itself was taken


def test_empty_faceprint_of_a_photo_without_a_face(make_sdk, models_dir, photos):
    sdk = make_sdk(models_dir)
    assert sdk.set_image(str(photos / "coffee.png")) == qlsdk.NO_ERROR
    code, empty, found = sdk.get_largest_face_feature_vector()
    assert (code, found) == (qlsdk.NO_FACE_IN_FRAME, False)
    assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
    face = sdk.get_largest_face_feature_vector()[1]
    for first, second in [(empty, empty), (empty, face)]:
        # The model-name message first, then what the empty Faceprint is.
        with pytest.raises(RuntimeError, match=r"^Unsupported model name: \(none: this is the empty Faceprint, "
                                               r"without a feature vector, returned when no face is found; check "
                                               r"the result code and the found flag before using a Faceprint\)$"):
            sdk.get_similarity(first, second)
    assert sdk.get_similarity(face, empty)[0] == qlsdk.FAILED      # sizes differ: a code, as before
