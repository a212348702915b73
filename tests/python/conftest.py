"""Shared fixtures of the Python tests.

The module is found through PYTHONPATH (build/python); photos come from the
shared data folder named by the QL_SHARED_DIR environment variable.
"""
import os
import struct
from pathlib import Path

import pytest

import qlsdk


def missing(what):
    """Skips the test for want of test data, naming what is missing; under CI
    (CI=true) the test fails instead, so that a broken set-up cannot pass as
    a green run of skipped tests."""
    if os.environ.get("CI", "").lower() == "true":
        pytest.fail(f"test data missing under CI: {what}", pytrace=False)
    pytest.skip(f"test data missing: {what}")


def make_face(box, landmarks):
    """A FaceBoxAndLandmarks of box (x0, y0, x1, y1) and landmarks [(x, y), ...]."""
    face = qlsdk.FaceBoxAndLandmarks()
    face.top_left.x, face.top_left.y, face.bottom_right.x, face.bottom_right.y = box
    points = []
    for x, y in landmarks:
        p = qlsdk.Point()
        p.x, p.y = x, y
        points.append(p)
    face.landmarks = points
    return face


def size_of(sdk):
    """Width, height, channels and GPU flag of the image the SDK holds."""
    p = sdk.get_image_properties()
    return p.width, p.height, p.channels, p.is_GPU_image


@pytest.fixture(scope="session")
def shared_dir():
    value = os.environ.get("QL_SHARED_DIR")
    if not value:
        missing("QL_SHARED_DIR is not set; it names the shared data folder with photos/")
    path = Path(value)
    if not (path / "photos").is_dir():
        missing(f"no photos/ folder in the shared data folder {path} (QL_SHARED_DIR)")
    return path


@pytest.fixture(scope="session")
def photos(shared_dir):
    return shared_dir / "photos"


@pytest.fixture(scope="session")
def png_size():
    """(width, height) from a PNG file's header, read without the SDK."""

    def read(path):
        with open(path, "rb") as f:
            head = f.read(24)
        assert head[:8] == b"\x89PNG\r\n\x1a\n", path
        return struct.unpack(">II", head[16:24])

    return read


@pytest.fixture(scope="module")
def models_dir(request):
    """The folder of the packed model archives, named by QL_MODELS_DIR; the
    test module names the archive it needs in MODEL_ARCHIVE and is skipped
    when that archive is not there."""
    archive = request.module.MODEL_ARCHIVE
    value = os.environ.get("QL_MODELS_DIR")
    if not value:
        missing("QL_MODELS_DIR is not set; it names the folder of the packed model archives")
    if not (Path(value) / archive).is_file():
        missing(f"model archive {archive} not built in {value} (QL_MODELS_DIR)")
    return value


@pytest.fixture(scope="module")
def make_sdk(request):
    """make_sdk(models_path, **fields): an SDK from default options with that
    models folder, the test module's SDK_OPTIONS and the given option fields.
    A module's THREADS, when set, becomes the default inference thread count
    (the SDK reads OMP_NUM_THREADS while it is constructed); fewer threads
    keep the suite quick and steady on a busy machine."""
    threads = getattr(request.module, "THREADS", None)
    defaults = getattr(request.module, "SDK_OPTIONS", {})

    def make(models_path, **fields):
        if threads:
            os.environ.setdefault("OMP_NUM_THREADS", str(threads))
        options = qlsdk.ConfigurationOptions()
        options.models_path = str(models_path)
        for name, value in {**defaults, **fields}.items():
            setattr(options, name, value)
        return qlsdk.SDK(options)

    return make


@pytest.fixture(scope="module")
def astronaut(make_sdk, models_dir, photos):
    """An SDK of the module's options holding astronaut.png."""
    sdk = make_sdk(models_dir)
    assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
    return sdk


@pytest.fixture
def sdk():
    # Default options; the start-up messages go to the captured stdout.
    return qlsdk.SDK()
