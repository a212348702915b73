"""Dense landmarks, blink detection and the active spoof check of the SDK
class."""
import math
from pathlib import Path

import pytest

import qlsdk
from conftest import missing

MODEL_ARCHIVE = "landmarks106_k2.quillane.enc"
THREADS = 2


@pytest.fixture(scope="module")
def face(astronaut):
    found, face = astronaut.detect_largest_face()
    assert found
    return face


def point(x, y):
    p = qlsdk.Point()
    p.x, p.y = x, y
    return p


def box(x1, y1, x2, y2):
    f = qlsdk.FaceBoxAndLandmarks()
    f.top_left, f.bottom_right = point(x1, y1), point(x2, y2)
    return f


def test_astronaut_landmarks_lie_in_the_face_box_region(astronaut, face):
    code, points = astronaut.get_face_landmarks(face)
    assert code == qlsdk.NO_ERROR
    assert isinstance(points, list) and len(points) == 106
    assert all(isinstance(p, qlsdk.Point) for p in points)
    w = face.bottom_right.x - face.top_left.x
    h = face.bottom_right.y - face.top_left.y
    for p in points:
        assert face.top_left.x - 0.1 * w < p.x < face.bottom_right.x + 0.1 * w
        assert face.top_left.y - 0.1 * h < p.y < face.bottom_right.y + 0.1 * h
    # Eye corners left to right, as the blink check reads them.
    assert points[35].x < points[39].x < points[89].x < points[93].x


@pytest.mark.parametrize("corners", [(100, 50, 100, 178), (100, 50, 228, 50)])
def test_box_without_width_or_height_fails_with_zero_points(astronaut, corners):
    code, points = astronaut.get_face_landmarks(box(*corners))
    assert code == qlsdk.FAILED
    assert len(points) == 106
    assert all(p.x == 0 and p.y == 0 for p in points)


def test_blink_on_open_eyes(models_dir, astronaut, face):
    if not (Path(models_dir) / "eyestate_k1.quillane.enc").is_file():
        missing(f"model archive eyestate_k1.quillane.enc not built in {models_dir}")
    for _ in range(2):  # every call starts from a fresh record
        code, state = astronaut.detect_blink(face)
        assert code == qlsdk.NO_ERROR
        assert isinstance(state, qlsdk.BlinkState)
        assert not state.is_left_eye_closed and not state.is_right_eye_closed
        assert state.left_eye_score > 0.3 and state.right_eye_score > 0.3
        assert 0.22 < state.left_eye_aspect_ratio < 1 and 0.22 < state.right_eye_aspect_ratio < 1


@pytest.mark.parametrize(
    "photo, centre, shut",
    [
        ("dlib_faces/bald_guys.jpg", (397, 515), False),  # plainly open eyes
        ("dlib_faces/2008_007676.jpg", (244, 78), True),  # smiling with closed lids
    ],
)
def test_blink_on_real_faces(make_sdk, models_dir, photos, photo, centre, shut):
    if not (Path(models_dir) / "eyestate_k1.quillane.enc").is_file():
        missing(f"model archive eyestate_k1.quillane.enc not built in {models_dir}")
    sdk = make_sdk(models_dir)
    assert sdk.set_image(str(photos / photo)) == qlsdk.NO_ERROR
    face = min(sdk.detect_faces(), key=lambda f: math.hypot((f.top_left.x + f.bottom_right.x) / 2 - centre[0],
                                                            (f.top_left.y + f.bottom_right.y) / 2 - centre[1]))
    code, state = sdk.detect_blink(face)
    assert code == qlsdk.NO_ERROR
    closed = (state.is_left_eye_closed, state.is_right_eye_closed)
    assert any(closed) if shut else not any(closed)


def test_blink_refuses_a_turned_face(astronaut, face):
    turned = qlsdk.FaceBoxAndLandmarks()
    turned.top_left, turned.bottom_right, turned.score = face.top_left, face.bottom_right, face.score
    marks = list(face.landmarks)
    marks[2] = point(marks[2].x + 45, marks[2].y)  # the nose far to one side
    turned.landmarks = marks
    code, yaw, _, _ = astronaut.estimate_head_orientation(turned)
    assert code == qlsdk.NO_ERROR and math.degrees(yaw) > 45
    code, state = astronaut.detect_blink(turned)
    assert code == qlsdk.EXTREME_FACE_ANGLE
    assert (state.left_eye_score, state.right_eye_score, state.is_left_eye_closed) == (0, 0, False)


@pytest.mark.parametrize(
    "height, stage, area, expected",
    [
        (480, qlsdk.ACTIVESPOOFSTAGE.NEAR, 153600, qlsdk.NO_ERROR),
        (480, qlsdk.ACTIVESPOOFSTAGE.NEAR, 138240, qlsdk.NO_ERROR),
        (480, qlsdk.ACTIVESPOOFSTAGE.NEAR, 138239, qlsdk.FACE_TOO_FAR),
        (480, qlsdk.ACTIVESPOOFSTAGE.NEAR, 215041, qlsdk.FACE_TOO_CLOSE),
        (480, qlsdk.ACTIVESPOOFSTAGE.FAR, 42240, qlsdk.NO_ERROR),
        (481, qlsdk.ACTIVESPOOFSTAGE.FAR, 30720, qlsdk.NO_ERROR),
        (481, qlsdk.ACTIVESPOOFSTAGE.FAR, 42241, qlsdk.FACE_TOO_CLOSE),
        (480, qlsdk.ACTIVESPOOFSTAGE.FAR, 0, qlsdk.FACE_TOO_FAR),
    ],
)
def test_face_size_check_needs_no_image(sdk, height, stage, area, expected):
    properties = qlsdk.ImageProperties()
    properties.height = height
    assert sdk.check_spoof_image_face_size(box(10, 20, 10 + area, 21), properties, stage) == expected


def test_active_spoof_compares_the_two_landmark_sets(sdk):
    def marks(nose, width):
        points = [point(i, 2 * i) for i in range(106)]
        points[77], points[83] = point(100, 200), point(100 + nose, 200)
        points[10], points[26] = point(50, 180), point(50 + width, 180)
        return points

    assert sdk.detect_active_spoof(marks(30, 150), marks(30, 150)) == (qlsdk.NO_ERROR, 1.0, qlsdk.FAKE)
    code, score, label = sdk.detect_active_spoof(marks(33, 150), marks(30, 150))
    assert (code, label) == (qlsdk.NO_ERROR, qlsdk.REAL)
    assert score == pytest.approx(1.1)
    with pytest.raises(TypeError):
        sdk.detect_active_spoof(marks(30, 150)[:105], marks(30, 150))
    with pytest.raises(TypeError):
        sdk.detect_active_spoof(marks(30, 150), marks(30, 150) + [point(0, 0)])


@pytest.mark.parametrize(
    "name, summary",
    [
        ("get_face_landmarks", "Obtain the 106 face landmarks."),
        ("detect_blink", "Determine if the eyes of the specified face are open or closed."),
        ("check_spoof_image_face_size", "Ensures that the face size meets the requirements for active spoof."),
        ("detect_active_spoof", "Detect if there is a presentation attack attempt."),
    ],
)
def test_docstring_summaries(name, summary):
    assert summary in getattr(qlsdk.SDK, name).__doc__
