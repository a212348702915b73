"""Passive spoof, mask and glasses methods of the SDK class."""
import csv
import warnings

import pytest

import qlsdk

DEPRECATION = "detect_spoof() is deprecated due to suboptimal performance."
MISSING = ("Unable to open model file (antispoof_k5.quillane.enc). Be sure to run fetch_antispoof.sh and set the "
           "modelsPath correctly")


# For the models_dir and make_sdk fixtures: the archive these tests need, and
# two inference threads, which keep the spoof networks quick on a busy
# machine.
MODEL_ARCHIVE = "antispoof_k5.quillane.enc"
THREADS = 2


@pytest.fixture(scope="module")
def astronaut(make_sdk, models_dir, photos):
    sdk = make_sdk(models_dir)
    assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
    found, face = sdk.detect_largest_face()
    assert found
    return sdk, face


def unalignable():
    # No landmarks: no transform can be found for this face.
    face = qlsdk.FaceBoxAndLandmarks()
    face.top_left.x, face.top_left.y, face.bottom_right.x, face.bottom_right.y = 10, 10, 100, 100
    return face


def test_detect_spoof_warns_on_every_call(astronaut):
    sdk, face = astronaut
    for _ in range(2):
        with pytest.warns(DeprecationWarning) as record:
            code, label, score = sdk.detect_spoof(face)
        assert [str(w.message) for w in record] == [DEPRECATION]
        assert (code, label) == (qlsdk.NO_ERROR, qlsdk.REAL)
        assert isinstance(label, qlsdk.SPOOFLABEL) and isinstance(score, float)
        assert 0.5 < score <= 1.0


def test_detect_spoof_goes_on_when_the_warning_is_an_error(astronaut):
    sdk, face = astronaut
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        code, label, _ = sdk.detect_spoof(face, 0.5)
    assert (code, label) == (qlsdk.NO_ERROR, qlsdk.REAL)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_detect_spoof_threshold(astronaut):
    sdk, face = astronaut
    _, _, score = sdk.detect_spoof(face)
    # The score comes back as the float the SDK computed: as the threshold it
    # is equal to the score, which makes FAKE.
    cases = [(score, qlsdk.FAKE), (1, qlsdk.FAKE), (0, qlsdk.REAL), (score - 0.01, qlsdk.REAL)]
    for threshold, expected in cases:
        code, label, again = sdk.detect_spoof(face, threshold=threshold)
        assert (code, label, again) == (qlsdk.NO_ERROR, expected, score), threshold


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_detect_spoof_refuses_a_nan_threshold(astronaut):
    # "threshold >= score" is false for NaN, so every face would come out
    # REAL.  Refused as a face that is not finite is.
    sdk, face = astronaut
    for threshold in (float("nan"), -float("nan")):
        with pytest.raises(ValueError, match="^threshold = nan is not a number"):
            sdk.detect_spoof(face, threshold)
    assert sdk.detect_spoof(face, float("inf"))[:2] == (qlsdk.NO_ERROR, qlsdk.FAKE)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_unalignable_face(astronaut):
    sdk, _ = astronaut
    code, _, _ = sdk.detect_spoof(unalignable())
    assert code == qlsdk.FAILED
    # The classifiers get no chip to cut their band from.
    for method in (sdk.detect_mask, sdk.detect_glasses):
        with pytest.raises(RuntimeError):
            method(unalignable())


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_missing_spoof_archive(make_sdk, tmp_path, photos):
    sdk = make_sdk(tmp_path)
    assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
    _, face = sdk.detect_largest_face()
    for _ in range(2):
        with pytest.raises(RuntimeError) as error:
            sdk.detect_spoof(face)
        assert str(error.value) == MISSING
    # The classifiers are built in and need no archive.
    assert sdk.detect_mask(face)[0] == qlsdk.NO_ERROR


@pytest.mark.parametrize("method, label_type, labels", [
    ("detect_mask", qlsdk.MASKLABEL, (qlsdk.MASK, qlsdk.NO_MASK)),
    ("detect_glasses", qlsdk.GLASSESLABEL, (qlsdk.GLASSES, qlsdk.NO_GLASSES)),
])
def test_classifier_results(astronaut, method, label_type, labels):
    sdk, face = astronaut
    code, label, score = getattr(sdk, method)(face)
    assert code == qlsdk.NO_ERROR
    assert isinstance(label, label_type) and label in labels
    assert isinstance(score, float)
    threshold = 3.0 if method == "detect_mask" else 0.0
    assert (label == labels[0]) == (score > threshold)
    assert getattr(sdk, method)(face) == (code, label, score)


@pytest.mark.parametrize("args", [(), (None,), ("face",), (qlsdk.FaceBoxAndLandmarks(), "0.5")])
def test_argument_types(astronaut, args):
    sdk, _ = astronaut
    with pytest.raises(TypeError):
        sdk.detect_spoof(*args)


def test_docstrings_and_order():
    # The binding layer puts the signature on the first line.
    assert "Detect if there is a spoof attempt. Returns the spoof score." in qlsdk.SDK.detect_spoof.__doc__.splitlines()
    assert "Detect if there is a mask on the face in the given image." in qlsdk.SDK.detect_mask.__doc__
    assert "\"Detect if there are eye glasses on the face in the given image." in qlsdk.SDK.detect_glasses.__doc__.splitlines()
    names = list(qlsdk.SDK.__dict__)
    at = names.index("detect_spoof")
    assert names[at - 1:at + 4] == ["enroll_faceprint", "detect_spoof", "detect_mask", "detect_glasses",
                                    "identify_top_candidates"]


# Photos held back from training the built-in classifiers: the "test" split
# of the mask photos and the hand-labelled glasses photos (the JPEG ones;
# the SDK reads no GIF).  The best face of each photo is checked; measured
# 99.0 % (mask, 510 faces) and 97.5 % (glasses, 40 faces).
@pytest.mark.parametrize("dataset, method, positive, keep, label_column, floor", [
    ("mask", "detect_mask", qlsdk.MASK, lambda r: r["split"] == "test", "mask", 0.97),
    ("glasses", "detect_glasses", qlsdk.GLASSES, lambda r: r["file"].endswith(".jpg"), "glasses", 0.9),
])
def test_held_back_labels(make_sdk, shared_dir, tmp_path, dataset, method, positive, keep, label_column, floor):
    folder = shared_dir / "datasets" / dataset
    with open(folder / "labels.csv", newline="") as f:
        rows = [r for r in csv.DictReader(f) if keep(r)]
    sdk = make_sdk(tmp_path, smallest_face_height=20)  # the mask photos hold small faces
    right = found = 0
    for row in rows:
        assert sdk.set_image(str(folder / row["file"])) == qlsdk.NO_ERROR, row["file"]
        faces = sdk.detect_faces()
        if not faces:
            continue
        found += 1
        code, label, _ = getattr(sdk, method)(faces[0])
        assert code == qlsdk.NO_ERROR
        right += (label == positive) == (row[label_column] == "1")
    assert found >= 0.8 * len(rows)
    assert right / found >= floor, f"{right}/{found}"
