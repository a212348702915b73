"""Object detection, object-class texts and body pose through the SDK class."""

import numpy as np
import pytest

import qlsdk

LABELS = ["background", "aeroplane", "bicycle", "bird", "boat", "bottle", "bus", "car", "cat", "chair", "cow",
          "diningtable", "dog", "horse", "motorbike", "person", "pottedplant", "sheep", "sofa", "train", "tvmonitor"]
UNEXPECTED = "Unexpected object class encountered!"
JOINTS = ["nose", "left eye", "right eye", "left ear", "right ear", "left shoulder", "right shoulder", "left elbow",
          "right elbow", "left wrist", "right wrist", "left hip", "right hip", "left knee", "right knee",
          "left ankle", "right ankle"]
# The astronaut's face in astronaut.png (x, y, width, height).
FACE = (165, 55, 120, 140)
MODEL_ARCHIVE = "objects_k1.quillane.enc"


def box(label, x, y, w, h):
    b = qlsdk.BoundingBox()
    b.label, b.top_left.x, b.top_left.y, b.width, b.height = label, x, y, w, h
    return b


def inside(point, rect):
    x, y, w, h = rect
    return x <= point.x <= x + w and y <= point.y <= y + h


@pytest.mark.parametrize("value, text", list(enumerate(LABELS)))
def test_label_text_is_static(value, text):
    assert qlsdk.SDK.get_object_label_string(qlsdk.OBJECTLABEL(value)) == text


def test_label_text_outside_the_table():
    with pytest.raises(RuntimeError, match=UNEXPECTED):
        qlsdk.SDK.get_object_label_string(qlsdk.OBJECTLABEL(21))
    with pytest.raises(TypeError):
        qlsdk.SDK.get_object_label_string(15)


@pytest.mark.parametrize("photo, label, point", [("astronaut.png", qlsdk.OBJECTLABEL.person, (225, 130)),
                                                 ("chelsea.png", qlsdk.OBJECTLABEL.cat, (200, 150))])
@pytest.mark.parametrize("model", [qlsdk.ACCURATE, qlsdk.FAST])
def test_detect_objects_on_photos(make_sdk, models_dir, photos, photo, label, point, model):
    sdk = make_sdk(models_dir, obj_model=model)
    assert sdk.set_image(str(photos / photo)) == qlsdk.NO_ERROR
    boxes = sdk.detect_objects()
    assert all(isinstance(b, qlsdk.BoundingBox) for b in boxes)
    best = max((b for b in boxes if b.label == label), key=lambda b: b.probability)
    assert best.probability > 0.5
    assert best.top_left.x <= point[0] <= best.top_left.x + best.width
    assert best.top_left.y <= point[1] <= best.top_left.y + best.height


@pytest.mark.parametrize("w, h, model, message", [
    (65535, 1, qlsdk.ACCURATE, "65535 x 1 pixels would be scaled to 512 x 0; its longer side may be at most 32 times"),
    (1000, 10, qlsdk.ACCURATE, "1000 x 10 pixels would be scaled to 512 x 0; its longer side may be at most 32 times"),
    (10, 190, qlsdk.FAST, "10 x 190 pixels would be scaled to 0 x 288; its longer side may be at most 18 times"),
])
def test_images_too_narrow_for_the_detector_are_named_as_such(make_sdk, models_dir, w, h, model, message):
    sdk = make_sdk(models_dir, obj_model=model)
    assert sdk.set_image(np.zeros((h, w, 3), np.uint8), w, h, qlsdk.rgb) == qlsdk.NO_ERROR
    with pytest.raises(RuntimeError, match="^The image is too narrow for the object detector: " + message):
        sdk.detect_objects()
    fits = 32 if model == qlsdk.ACCURATE else 18
    assert sdk.set_image(np.zeros((1, fits, 3), np.uint8), fits, 1, qlsdk.rgb) == qlsdk.NO_ERROR
    assert isinstance(sdk.detect_objects(), list)


def test_pose_of_the_astronaut(astronaut):
    boxes = astronaut.detect_objects()
    poses = astronaut.estimate_pose(boxes)
    assert len(poses) == sum(b.label == qlsdk.OBJECTLABEL.person for b in boxes) == 1
    pose = poses[0]
    assert [j.label for j in pose] == JOINTS
    for joint in pose[:3]:  # nose and eyes
        assert inside(joint.point, FACE), joint
        assert joint.score > 0.5


def test_pose_only_for_person_boxes(astronaut):
    assert astronaut.estimate_pose([]) == []
    car = box(qlsdk.OBJECTLABEL.car, 10, 10, 100, 100)
    person = box(qlsdk.OBJECTLABEL.person, 100, 50, 240, 400)
    poses = astronaut.estimate_pose([car, person, car])
    assert len(poses) == 1 and len(poses[0]) == 17
    with pytest.raises(RuntimeError, match=UNEXPECTED):
        astronaut.estimate_pose([person, box(qlsdk.OBJECTLABEL(21), 0, 0, 10, 10)])


def test_draw_pose_writes_a_jpeg(astronaut, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    poses = astronaut.estimate_pose(astronaut.detect_objects())
    astronaut.draw_pose("pose", poses)
    astronaut.draw_pose(b"plain", [])  # bytes paths too
    drawn, plain = (tmp_path / "pose.jpg").read_bytes(), (tmp_path / "plain.jpg").read_bytes()
    assert drawn[:2] == plain[:2] == b"\xff\xd8"
    assert drawn != plain
    # The picture has the held image's size.
    check = qlsdk.SDK()
    assert check.set_image(str(tmp_path / "pose.jpg")) == qlsdk.NO_ERROR
    assert (check.get_image_properties().width, check.get_image_properties().height) == (512, 512)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["plain.jpg", "pose.jpg"]


@pytest.mark.parametrize("count", [0, 16])
def test_draw_pose_refuses_short_poses(astronaut, tmp_path, count):
    pose = [qlsdk.Landmark() for _ in range(count)]
    with pytest.raises(ValueError, match=f"got {count}"):
        astronaut.draw_pose(str(tmp_path / "short"), [pose])
    assert not (tmp_path / "short.jpg").exists()


def test_no_module_is_loaded_without_need(make_sdk, photos, tmp_path):
    sdk = make_sdk(tmp_path)  # a models folder without archives
    assert sdk.set_image(str(photos / "chelsea.png")) == qlsdk.NO_ERROR
    assert sdk.estimate_pose([box(qlsdk.OBJECTLABEL.cat, 0, 0, 50, 50)]) == []
    sdk.draw_pose(str(tmp_path / "plain"), [])
    assert (tmp_path / "plain.jpg").is_file()
    with pytest.raises(RuntimeError, match="posenet_k1.quillane.enc"):
        sdk.estimate_pose([box(qlsdk.OBJECTLABEL.person, 0, 0, 50, 50)])
    with pytest.raises(RuntimeError, match="objects_k1.quillane.enc"):
        sdk.detect_objects()


@pytest.mark.parametrize("name, summary", [
    ("get_object_label_string", "Converts an object label to a string."),
    ("detect_objects", "Detect people and objects in the image."),
    ("estimate_pose", "Estimate body pose."),
    ("draw_pose", "Draw body pose."),
])
def test_docstring_summaries(name, summary):
    doc = getattr(qlsdk.SDK, name).__doc__
    assert doc.split("\n\n")[1] == summary  # after pybind11's signature line
