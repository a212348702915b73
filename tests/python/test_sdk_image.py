"""SDK construction, version and image intake through the four set_image forms."""
import array
import ctypes
import os
import pickle
import shutil

import numpy as np
import pytest

import qlsdk
from conftest import size_of

GPU_REFUSED = "SDK has not been built with GPU support. Please download the GPU enabled SDK, or disable the GPU flag"
NO_IMAGE = "Error, must set image before calling SDK::getImageProperties"


def test_version_is_static():
    assert qlsdk.SDK.get_version() == "0.30.12705"
    assert qlsdk.SDK().get_version() == "0.30.12705"


def test_construction_with_options_copies_them():
    options = qlsdk.ConfigurationOptions()
    options.fr_model = qlsdk.LITE
    sdk = qlsdk.SDK(options)
    options.enable_GPU = True  # later changes do not reach the SDK
    assert sdk.set_image(np.zeros((2, 2, 3), np.uint8), 2, 2, qlsdk.rgb) == qlsdk.NO_ERROR


@pytest.mark.parametrize("detector, recognizer", [(True, True), (True, False), (False, True)])
def test_gpu_options_are_refused(detector, recognizer):
    options = qlsdk.ConfigurationOptions()
    options.enable_GPU.face_detector = detector
    options.enable_GPU.face_recognizer = recognizer
    with pytest.raises(RuntimeError) as err:
        qlsdk.SDK(options)
    assert str(err.value) == GPU_REFUSED


def test_properties_need_an_image(sdk):
    with pytest.raises(RuntimeError) as err:
        sdk.get_image_properties()
    assert str(err.value) == NO_IMAGE


def test_read_only_array_is_accepted(sdk):
    pixels = np.zeros((3, 3, 3), np.uint8)
    pixels.flags.writeable = False
    assert sdk.set_image(pixels, 3, 3, qlsdk.rgb) == qlsdk.NO_ERROR


@pytest.mark.parametrize("args", [
    (70000, 10, qlsdk.rgb),      # width beyond 16 bits
    (10, -1, qlsdk.rgb),
    (10, 10, 1),                 # an int is not a COLORCODE
    (10.0, 10, qlsdk.rgb),
])
def test_array_form_argument_mismatch(sdk, args):
    with pytest.raises(TypeError):
        sdk.set_image(np.zeros(300, np.uint8), *args)


def test_unknown_colour_code_keeps_the_image(sdk):
    assert sdk.set_image(np.zeros((2, 3, 3), np.uint8), 3, 2, qlsdk.rgb) == qlsdk.NO_ERROR
    assert sdk.set_image(np.zeros(100, np.uint8), 4, 4, qlsdk.COLORCODE(7)) == qlsdk.UNSUPPORTED_IMAGE_FORMAT
    assert size_of(sdk)[:2] == (3, 2)


def test_pointer_form(sdk):
    pixels = np.zeros((4, 6, 4), np.uint8)
    address = pixels.ctypes.data
    assert sdk.set_image(address, 6, 4, qlsdk.rgba, 12345) == qlsdk.NO_ERROR  # the stride is not consulted
    assert size_of(sdk)[:2] == (6, 4)
    assert sdk.set_image(0, 6, 4, qlsdk.rgba, 0) == qlsdk.FAILED              # null address
    assert size_of(sdk)[:2] == (6, 4)


@pytest.mark.parametrize("args", [(-1, 2, 2, qlsdk.rgb, 0), (2**64, 2, 2, qlsdk.rgb, 0),
                                  (1, 2, 2, qlsdk.rgb, 70000)])
def test_pointer_form_argument_mismatch(sdk, args):
    with pytest.raises(TypeError):
        sdk.set_image(*args)


@pytest.mark.parametrize("as_type", [str, lambda p: str(p).encode()], ids=["str", "bytes"])
def test_file_form(sdk, photos, png_size, as_type):
    path = photos / "astronaut.png"
    assert sdk.set_image(as_type(path)) == qlsdk.NO_ERROR
    assert size_of(sdk) == (*png_size(path), 3, False)


def test_unreadable_files_keep_the_image(sdk, photos, tmp_path):
    assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
    text = tmp_path / "notes.png"
    text.write_text("not an image")
    for path in (tmp_path / "missing.png", text, tmp_path):
        assert sdk.set_image(str(path)) == qlsdk.FILE_READ_FAIL
    assert size_of(sdk)[:2] == (512, 512)


@pytest.mark.parametrize("wrap", [bytearray, list, lambda b: np.frombuffer(b, np.uint8)],
                         ids=["bytearray", "list", "uint8-array"])
def test_encoded_buffer_form(sdk, photos, png_size, wrap):
    path = photos / "chelsea.png"
    assert sdk.set_image(wrap(path.read_bytes())) == qlsdk.NO_ERROR
    assert size_of(sdk) == (*png_size(path), 3, False)


def strided(data):
    spaced = np.zeros(2 * len(data), np.uint8)
    spaced[::2] = np.frombuffer(data, np.uint8)
    return spaced[::2]


# Objects with the buffer protocol holding unsigned bytes in one dimension
# are read in one copy, whether or not they are sequences.
BUFFER_FORMS = {
    "memoryview": memoryview,
    "pickle-buffer": lambda b: pickle.PickleBuffer(bytearray(b)),      # a buffer, not a sequence
    "array-B": lambda b: array.array("B", b),
    "ctypes-ubyte": lambda b: (ctypes.c_ubyte * len(b)).from_buffer_copy(b),  # format "<B"
    "strided-view": strided,
    "read-only": lambda b: np.frombuffer(b, np.uint8),
    "int64-array": lambda b: np.frombuffer(b, np.uint8).astype(np.int64),  # not bytes: item by item
}


@pytest.mark.parametrize("wrap", BUFFER_FORMS.values(), ids=BUFFER_FORMS.keys())
def test_encoded_buffer_objects(sdk, photos, png_size, wrap):
    path = photos / "chelsea.png"
    assert sdk.set_image(wrap(path.read_bytes())) == qlsdk.NO_ERROR
    assert size_of(sdk) == (*png_size(path), 3, False)


@pytest.mark.parametrize("wrap", [
    lambda b: memoryview(b).cast("b"),                       # signed bytes: values below 0
    lambda b: np.frombuffer(b[:len(b) // 2 * 2], np.uint8).reshape(2, -1),   # not one dimension
    lambda b: memoryview(b[:len(b) // 4 * 4]).cast("I"),     # four-byte items
], ids=["signed", "2-d", "uint32"])
def test_encoded_buffers_of_other_items_do_not_match(sdk, photos, wrap):
    with pytest.raises(TypeError):
        sdk.set_image(wrap((photos / "chelsea.png").read_bytes()))


def test_bytes_argument_is_a_path_not_a_buffer(sdk, photos):
    # The PNG signature holds NUL bytes, which no path can.
    with pytest.raises(ValueError, match=r"^embedded null byte \(bytes are a file path; pass encoded image data as a "
                                         r"bytearray or memoryview\)$"):
        sdk.set_image((photos / "chelsea.png").read_bytes())
    assert sdk.set_image(b"no such file.png") == qlsdk.FILE_READ_FAIL


@pytest.mark.parametrize("as_type", [str, os.fsencode, lambda p: p], ids=["str", "bytes", "pathlib"])
def test_file_names_as_the_file_system_encodes_them(sdk, photos, tmp_path, png_size, as_type):
    # A name that is not UTF-8 comes back from os.listdir as a str with
    # surrogate escapes; it names the same file as its bytes do.
    path = tmp_path / os.fsdecode(b"astronaut \xff\xfe.png")
    shutil.copy(photos / "astronaut.png", path)
    assert sdk.set_image(as_type(path)) == qlsdk.NO_ERROR
    assert size_of(sdk) == (*png_size(path), 3, False)
    chip = np.zeros((112, 112, 3), np.uint8)
    sdk.save_face_image(chip, as_type(tmp_path / os.fsdecode(b"chip \xff")))
    assert (tmp_path / os.fsdecode(b"chip \xff.jpg")).is_file()


PATH_CALLS = {
    "set_image": lambda sdk, path: sdk.set_image(path),
    "save_face_image": lambda sdk, path: sdk.save_face_image(np.zeros((112, 112, 3), np.uint8), path),
    "draw_pose": lambda sdk, path: sdk.draw_pose(path, []),
}


@pytest.mark.parametrize("call", PATH_CALLS)
@pytest.mark.parametrize("as_type", [str, os.fsencode], ids=["str", "bytes"])
def test_a_path_with_a_nul_is_refused(sdk, photos, tmp_path, png_size, call, as_type):
    # The C library would end the path at the NUL and use another file.
    shutil.copy(photos / "astronaut.png", tmp_path / "a.png")
    assert sdk.set_image(str(photos / "chelsea.png")) == qlsdk.NO_ERROR
    with pytest.raises(ValueError, match="^embedded null byte"):
        PATH_CALLS[call](sdk, as_type(str(tmp_path / "a.png") + "\0.jpg"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.png"]
    assert size_of(sdk)[:2] == png_size(photos / "chelsea.png")


@pytest.mark.parametrize("path", ["\udc80\ud800.png", 7, None, bytearray(b"a.png")],
                         ids=["lone-surrogate", "int", "none", "bytearray"])
def test_what_is_no_path(sdk, path):
    with pytest.raises((TypeError, UnicodeEncodeError)):
        sdk.save_face_image(np.zeros((112, 112, 3), np.uint8), path)


def test_bad_encoded_buffers_keep_the_image(sdk, photos):
    assert sdk.set_image(str(photos / "astronaut.png")) == qlsdk.NO_ERROR
    rng = np.random.default_rng(7)
    assert sdk.set_image([]) == qlsdk.FAILED
    assert sdk.set_image(bytearray(rng.integers(0, 256, 4096, dtype=np.uint8).tobytes())) == qlsdk.FAILED
    assert sdk.set_image(bytearray((photos / "astronaut.png").read_bytes()[:64])) == qlsdk.FAILED
    assert size_of(sdk)[:2] == (512, 512)


def test_buffer_items_out_of_byte_range_do_not_match(sdk):
    with pytest.raises(TypeError):
        sdk.set_image([0, 256])


def test_overloads_are_listed_in_registration_order():
    doc = qlsdk.SDK.set_image.__doc__
    heads = ["Load an image from the given pixel array in memory.", "Load an image from the given memory pointer.",
             "Load an image from the given JPEG, JPG, PNG, BMP, or TIFF file.",
             "Load an image from an encoded image buffer, supports JPG, PNG, BMP, and TIFF."]
    positions = [doc.index(h) for h in heads]
    assert positions == sorted(positions)
