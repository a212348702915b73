"""Pixel arrays crossing into the SDK: images of every colour code and face
chips, the shapes and element types taken (converted as NumPy's cast
converts them, fractions dropped) and those refused because they would be
misread."""
import os
import subprocess
import sys

import numpy as np
import pytest

import qlsdk
from conftest import make_face, size_of


# colour code, bytes per pixel row factor: total bytes = rows(h) * w * channels
PIXEL_FORMATS = [
    (qlsdk.bgr, lambda w, h: 3 * w * h),
    (qlsdk.rgb, lambda w, h: 3 * w * h),
    (qlsdk.bgra, lambda w, h: 4 * w * h),
    (qlsdk.rgba, lambda w, h: 4 * w * h),
    (qlsdk.gray, lambda w, h: w * h),
    (qlsdk.yuv_i420, lambda w, h: (3 * h // 2) * w),
    (qlsdk.yuv_nv12, lambda w, h: (3 * h // 2) * w),
]


@pytest.mark.parametrize("code, nbytes", PIXEL_FORMATS, ids=[c.name for c, _ in PIXEL_FORMATS])
def test_array_of_exact_size(sdk, code, nbytes):
    w, h = 6, 4
    pixels = np.arange(nbytes(w, h), dtype=np.uint8)
    assert sdk.set_image(pixels, w, h, code) == qlsdk.NO_ERROR
    assert size_of(sdk) == (w, h, 3, False)


@pytest.mark.parametrize("code, nbytes", PIXEL_FORMATS, ids=[c.name for c, _ in PIXEL_FORMATS])
def test_array_too_small_is_refused_and_image_kept(sdk, code, nbytes):
    assert sdk.set_image(np.zeros((2, 8, 3), np.uint8), 8, 2, qlsdk.rgb) == qlsdk.NO_ERROR
    w, h = 6, 4
    with pytest.raises(ValueError, match="pixel array holds"):
        sdk.set_image(np.zeros(nbytes(w, h) - 1, np.uint8), w, h, code)
    assert size_of(sdk)[:2] == (8, 2)


@pytest.mark.parametrize("make", [
    lambda a: a,                                   # C-contiguous uint8: used in place
    lambda a: np.asfortranarray(a),                # other memory order
    lambda a: a[::-1, :, ::-1],                    # negative strides (a flipped view)
    lambda a: np.pad(a, ((0, 0), (0, 2), (0, 0)))[:, :5],  # a padded row pitch
    lambda a: a.tolist(),                          # nested sequences of ints from 0 to 255
    lambda a: a.reshape(-1),                       # a packed buffer of exactly the bytes read
    lambda a: np.pad(a.reshape(-1), (0, 9)),       # a packed buffer with bytes beyond those read
], ids=["contiguous", "fortran", "flipped", "pitched", "list", "packed", "packed-longer"])
def test_array_layouts_and_types(sdk, make):
    pixels = np.arange(4 * 5 * 3, dtype=np.uint8).reshape(4, 5, 3)
    assert sdk.set_image(make(pixels), 5, 4, qlsdk.bgr) == qlsdk.NO_ERROR
    assert size_of(sdk) == (5, 4, 3, False)


# colour code, width, height, array of the right shape
RIGHT_SHAPES = [
    (qlsdk.rgb, 5, 4, np.zeros((4, 5, 3), np.uint8)),
    (qlsdk.bgra, 5, 4, np.zeros((4, 5, 4), np.uint8)),
    (qlsdk.gray, 5, 4, np.zeros((4, 5), np.uint8)),
    (qlsdk.yuv_i420, 4, 4, np.zeros((6, 4), np.uint8)),      # Y plane, then the two chroma planes
    (qlsdk.yuv_nv12, 6, 2, np.zeros((3, 6), np.uint8)),
    (qlsdk.rgb, 5, 4, np.zeros((4, 5, 3), np.uint8).tolist()),
]


@pytest.mark.parametrize("code, w, h, pixels", RIGHT_SHAPES, ids=[f"{c.name}-{w}x{h}" for c, w, h, _ in RIGHT_SHAPES])
def test_arrays_of_the_shape_read(sdk, code, w, h, pixels):
    assert sdk.set_image(pixels, w, h, code) == qlsdk.NO_ERROR
    assert size_of(sdk)[:2] == (w, h)


# array, width, height, colour code, the message's start
WRONG_ARRAYS = [
    (np.zeros((4, 5, 4), np.uint8), 5, 4, qlsdk.rgb,
     r"The pixel array has shape \(4, 5, 4\), but a 5 x 4 rgb image needs shape \(4, 5, 3\)"),     # RGBA read as RGB
    (np.zeros((100, 300, 3), np.uint8), 100, 300, qlsdk.rgb,
     r"The pixel array has shape \(100, 300, 3\), but a 100 x 300 rgb image needs shape \(300, 100, 3\)"),
    (np.zeros((4, 5, 3), np.uint8), 5, 4, qlsdk.rgba, r"The pixel array has shape \(4, 5, 3\), but a 5 x 4 rgba"),
    (np.zeros((4, 5, 3), np.uint8), 5, 4, qlsdk.gray, r"The pixel array has shape \(4, 5, 3\), but a 5 x 4 gray image "
                                                      r"needs shape \(4, 5\)"),
    (np.zeros((4, 4), np.uint8), 4, 4, qlsdk.yuv_i420, r"The pixel array has shape \(4, 4\), but a 4 x 4 yuv_i420 "
                                                       r"image needs shape \(6, 4\)"),
    (np.zeros(59, np.uint8), 5, 4, qlsdk.rgb, r"The pixel array holds 59 bytes, but a 5 x 4 rgb image needs 60"),
    (np.zeros((0, 0, 3), np.uint8), 5, 4, qlsdk.rgb, r"The pixel array is empty \(shape \(0, 0, 3\)\), but a 5 x 4 "
                                                     r"rgb image needs shape \(4, 5, 3\)"),
    (np.zeros(0, np.float64), 5, 4, qlsdk.rgb, r"The pixel array is empty \(shape \(0,\)\)"),
    (np.zeros((4, 18), np.uint8), 5, 4, qlsdk.rgb,
     r"The pixel array has shape \(4, 18\), but a 5 x 4 rgb image needs shape \(4, 5, 3\): 4 rows of 15 bytes$"),
    (np.zeros((5, 12), np.uint8), 5, 4, qlsdk.rgb, r"The pixel array has shape \(5, 12\)"),   # 60 bytes, 5 rows
    (np.zeros((4, 14), np.uint8), 5, 4, qlsdk.rgb, r"The pixel array has shape \(4, 14\)"),   # too short
    (np.zeros((4, 5, 3, 2), np.uint8), 5, 4, qlsdk.rgb, r"The pixel array has shape \(4, 5, 3, 2\)"),
    (np.zeros((100, 900), np.uint8), 100, 300, qlsdk.rgb, r"The pixel array has shape \(100, 900\)"),  # swapped
    (np.zeros((4, 5, 3), np.uint8)[0, 0, 0], 5, 4, qlsdk.rgb, r"The pixel array has shape \(\)"),
    # Values the conversion would wrap around or make arbitrary: refused.
    (np.full((4, 5, 3), -1.0, np.float32), 5, 4, qlsdk.rgb,
     r"The pixel array must hold uint8 values, not float32 such as -1\.0 \(arrays of other numbers are taken when "
     r"every value is from 0 to 255 once its fraction is dropped\)$"),
    (np.full((4, 5, 3), 256.0), 5, 4, qlsdk.rgb, r"The pixel array must hold uint8 values, not float64 such as 256\.0"),
    (np.full((4, 5, 3), -np.inf), 5, 4, qlsdk.rgb, r"The pixel array must hold uint8 values, not float64 such as -inf"),
    (np.full((4, 5, 3), -1, np.int8), 5, 4, qlsdk.rgb, r"The pixel array must hold uint8 values, not int8 such as -1 "),
    (np.full((4, 5), 256, np.uint16), 5, 4, qlsdk.gray,
     r"The pixel array must hold uint8 values, not uint16 such as 256 "),
    (np.full((4, 5), np.nan), 5, 4, qlsdk.gray, r"The pixel array must hold uint8 values, not float64 such as nan "),
    (np.full((4, 5), np.inf), 5, 4, qlsdk.gray, r"The pixel array must hold uint8 values, not float64 such as inf "),
    (np.full((4, 5), 1e300), 5, 4, qlsdk.gray, r"The pixel array must hold uint8 values, not float64 such as 1e\+300 "),
    (np.array([[7.0, 255.9, 256.0, -1.5, 0.0]] * 4), 5, 4, qlsdk.gray,
     r"The pixel array must hold uint8 values, not float64 such as 256\.0 "),                    # the first one named
    (np.zeros((4, 5, 3), np.complex64), 5, 4, qlsdk.rgb, r"The pixel array must hold uint8 values, not complex64$"),
    ([[[0, 0, 256]] * 5] * 4, 5, 4, qlsdk.rgb, r"The pixel array must hold uint8 values, not int64 such as 256 "),
    ([[[0.0, 0.0, -7.25]] * 5] * 4, 5, 4, qlsdk.rgb,
     r"The pixel array must hold uint8 values, not float64 such as -7\.25 "),
]


@pytest.mark.parametrize("pixels, w, h, code, message", WRONG_ARRAYS,
                         ids=["rgba-as-rgb", "swapped-sides", "rgb-as-rgba", "rgb-as-gray", "yuv-rows", "packed-short",
                              "empty-array", "empty-packed", "rows-too-long", "other-rows", "rows-too-short",
                              "channel-pairs", "swapped-rows", "scalar", "float-minus-1", "float-256", "minus-inf",
                              "negative", "above-255", "nan", "inf", "huge", "first-named", "complex", "list-256",
                              "list-negative"])
def test_arrays_that_would_be_misread_are_refused(sdk, pixels, w, h, code, message):
    assert sdk.set_image(np.zeros((2, 8, 3), np.uint8), 8, 2, qlsdk.rgb) == qlsdk.NO_ERROR
    with pytest.raises(ValueError, match="^" + message):
        sdk.set_image(pixels, w, h, code)
    assert size_of(sdk)[:2] == (8, 2)


@pytest.mark.parametrize("call, size", [
    (lambda sdk: sdk.set_image(np.zeros((0, 0, 3), np.uint8), 0, 0, qlsdk.rgb), "0 x 0"),
    (lambda sdk: sdk.set_image(np.zeros((4, 0), np.uint8), 0, 4, qlsdk.gray), "0 x 4"),
    (lambda sdk: sdk.set_image(np.zeros(16, np.uint8), 4, 0, qlsdk.yuv_i420), "4 x 0"),
    (lambda sdk: sdk.set_image(np.zeros(16, np.uint8).ctypes.data, 0, 4, qlsdk.rgb, 0), "0 x 4"),
], ids=["array", "gray", "yuv", "address"])
def test_empty_images_are_refused_in_the_callers_terms(sdk, call, size):
    # An exception of the same kind as the image library's, which refused
    # them before, now naming the fault.
    assert sdk.set_image(np.zeros((2, 8, 3), np.uint8), 8, 2, qlsdk.rgb) == qlsdk.NO_ERROR
    with pytest.raises(RuntimeError, match=rf"^The image is empty: width and height must be at least 1, not {size}$"):
        call(sdk)
    assert size_of(sdk)[:2] == (8, 2)


@pytest.mark.parametrize("code, w, h", [(qlsdk.yuv_i420, 5, 5), (qlsdk.yuv_nv12, 4, 1), (qlsdk.yuv_i420, 6, 3),
                                        (qlsdk.yuv_nv12, 3, 2)])
def test_yuv_images_of_odd_sides_are_refused_in_the_callers_terms(sdk, code, w, h):
    assert sdk.set_image(np.zeros((2, 8, 3), np.uint8), 8, 2, qlsdk.rgb) == qlsdk.NO_ERROR
    with pytest.raises(RuntimeError, match=rf"^A {code.name} image needs an even width and an even height \(one "
                                           rf"chroma sample per 2 x 2 pixels\), not {w} x {h}$"):
        sdk.set_image(np.zeros((3 * h // 2, w), np.uint8), w, h, code)
    assert size_of(sdk)[:2] == (8, 2)


# The five landmarks of the 112 x 112 chip template: a face whose landmarks
# lie there aligns a 112 x 112 image onto itself, so the chip shows every
# pixel of the held image.
TEMPLATE = [(38.2946, 51.6963), (73.5318, 51.5014), (56.0252, 71.7366), (41.5493, 92.3655), (70.7299, 92.2041)]


def held_pixels(sdk):
    return sdk.extract_aligned_face(make_face((20, 30, 90, 100), TEMPLATE))


RGB = np.random.default_rng(5).integers(0, 256, (112, 112, 3), dtype=np.uint8)
GRAY = RGB[:, :, 1].copy()
RGBA = np.random.default_rng(6).integers(0, 256, (112, 112, 4), dtype=np.uint8)
YUV = np.random.default_rng(7).integers(0, 256, (168, 112), dtype=np.uint8)
FRACTIONS = np.random.default_rng(8).random((112, 112, 3))      # from 0 to below 1
# what the caller passes, colour code, the uint8 array it stands for
CONVERTED = [
    (RGB.astype(np.int64), qlsdk.rgb, RGB),                 # image arithmetic in NumPy's default integers
    (RGB.astype(np.float64), qlsdk.bgr, RGB),               # whole numbers in floats
    (RGB.astype(np.float32), qlsdk.rgb, RGB),
    (RGB.astype(np.uint16), qlsdk.rgb, RGB),
    (RGB.astype(np.int8, casting="unsafe") & 0x7F, qlsdk.rgb, (RGB & 0x7F)),
    (RGB > 127, qlsdk.rgb, (RGB > 127).astype(np.uint8)),   # a bool mask reads as 0 and 1
    (GRAY[:, :, None], qlsdk.gray, GRAY),                   # one channel kept as a third dimension
    (GRAY[:, :, None].astype(np.float64), qlsdk.gray, GRAY),
    (np.concatenate([RGB.ravel(), np.full(100, 255, np.uint8)]), qlsdk.rgb, RGB),   # a longer packed buffer
    (np.concatenate([RGB.ravel(), np.zeros(7, np.uint8)]).astype(np.int64), qlsdk.rgb, RGB),
    (RGB.ravel().astype(np.float64)[::-1][::-1], qlsdk.rgb, RGB),
    (RGB.tolist(), qlsdk.rgb, RGB),
    (RGB.astype(float).tolist(), qlsdk.rgb, RGB),           # nested lists of whole floats
    # Fractions are dropped, as NumPy's cast drops them.
    (np.full((112, 112, 3), 127.5), qlsdk.rgb, np.full((112, 112, 3), 127, np.uint8)),
    (RGB + FRACTIONS, qlsdk.bgr, RGB),
    ((RGB + FRACTIONS).astype(np.float32), qlsdk.rgb, RGB),
    (np.where(RGB == 0, -FRACTIONS, RGB + FRACTIONS), qlsdk.rgb, RGB),    # above -1: 0 once the fraction is dropped
    ((GRAY + 0.999).tolist(), qlsdk.gray, GRAY),
    # The image's rows, their bytes spread over the other sides in any split.
    (RGB.reshape(112, 336), qlsdk.rgb, RGB),
    (RGB[..., None], qlsdk.rgb, RGB),
    (RGB.reshape(112, 2, 168), qlsdk.bgr, RGB),
    (RGBA.reshape(112, 448), qlsdk.rgba, RGBA),
    (np.asfortranarray(RGB.reshape(112, 336)), qlsdk.rgb, RGB),
    (YUV[:, :, None], qlsdk.yuv_i420, YUV),
    (YUV.reshape(168, 4, 28), qlsdk.yuv_nv12, YUV),
]


@pytest.mark.parametrize("pixels, code, same", CONVERTED,
                         ids=["int64", "float64", "float32", "uint16", "int8", "bool", "gray-hw1", "gray-hw1-float",
                              "longer-packed", "longer-packed-int64", "float-view", "list", "list-floats",
                              "half", "fractions", "fractions-float32", "above-minus-1", "list-fractions",
                              "rgb-h-3w", "rgb-hw31", "bgr-split", "rgba-h-4w", "fortran-rows", "yuv-rows-1",
                              "yuv-split"])
def test_arrays_of_byte_values_give_what_a_uint8_copy_gives(sdk, pixels, code, same):
    assert sdk.set_image(same, 112, 112, code) == qlsdk.NO_ERROR
    expected = held_pixels(sdk)
    assert sdk.set_image(np.zeros((2, 8, 3), np.uint8), 8, 2, qlsdk.rgb) == qlsdk.NO_ERROR
    assert sdk.set_image(pixels, 112, 112, code) == qlsdk.NO_ERROR
    assert size_of(sdk) == (112, 112, 3, False)
    np.testing.assert_array_equal(held_pixels(sdk), expected)


CHIP = (112, 112, 3)
WRONG_CHIPS = [
    (np.zeros((112, 112, 4), np.uint8), r"has shape \(112, 112, 4\), but a 112 x 112 RGB face chip needs shape "
                                        r"\(112, 112, 3\)"),
    (np.zeros((224, 224, 3), np.uint8), r"has shape \(224, 224, 3\), but a 112 x 112 RGB face chip"),
    (np.zeros((112, 112), np.uint8), r"has shape \(112, 112\), but a 112 x 112 RGB face chip"),
    (np.zeros(112 * 112 * 3 - 1, np.uint8), r"holds 37631 bytes, but a 112 x 112 RGB face chip needs 37632"),
    (np.zeros((0, 112, 3), np.uint8),
     r"The pixel array is empty \(shape \(0, 112, 3\)\), but a 112 x 112 RGB face chip"),
    (np.zeros((112, 337), np.uint8), r"has shape \(112, 337\), but a 112 x 112 RGB face chip needs shape "
                                     r"\(112, 112, 3\): 112 rows of 336 bytes"),
    (np.full(CHIP, -1.5, np.float32), r"must hold uint8 values, not float32 such as -1.5"),
    (np.full(CHIP, 256, np.uint16), r"must hold uint8 values, not uint16 such as 256"),
]
CHIP_CALLS = {
    "get_face_feature_vector": lambda sdk, chip, path: sdk.get_face_feature_vector(chip),
    "get_face_feature_vectors": lambda sdk, chip, path: sdk.get_face_feature_vectors([np.zeros(CHIP, np.uint8), chip]),
    "estimate_face_image_quality": lambda sdk, chip, path: sdk.estimate_face_image_quality(chip),
    "save_face_image": lambda sdk, chip, path: sdk.save_face_image(chip, str(path / "never_written")),
}


@pytest.mark.parametrize("call", CHIP_CALLS)
@pytest.mark.parametrize("chip, message", WRONG_CHIPS,
                         ids=["rgba", "224", "gray", "short", "empty", "long-rows", "negative", "uint16-256"])
def test_chips_that_are_not_112_x_112_rgb_bytes_are_refused(sdk, tmp_path, call, chip, message):
    with pytest.raises(ValueError, match=message.replace("RGB face chip", "RGB face (chip|image)")):
        CHIP_CALLS[call](sdk, chip, tmp_path)
    assert not list(tmp_path.iterdir())


def lite_sdk():
    options = qlsdk.ConfigurationOptions()
    options.fr_model = qlsdk.LITE      # built into the module: no archive needed
    return qlsdk.SDK(options)


@pytest.mark.parametrize("convert", [lambda c: c.astype(np.float64), lambda c: c.astype(np.int64),
                                     lambda c: c.reshape(-1).tolist(), lambda c: np.pad(c.reshape(-1), (0, 5)),
                                     lambda c: c + FRACTIONS, lambda c: c.reshape(112, 336)],
                         ids=["float64", "int64", "flat-list", "longer-packed", "fractions", "rows-of-bytes"])
def test_chips_of_byte_values_give_what_a_uint8_chip_gives(tmp_path, convert):
    sdk = lite_sdk()
    chip = RGB.copy()
    code, expected = sdk.get_face_feature_vector(chip.copy())
    assert code == qlsdk.NO_ERROR
    given = convert(chip)
    assert sdk.get_face_feature_vector(given)[1].feature_vector == expected.feature_vector
    assert sdk.get_face_feature_vectors([given, chip.copy()])[1][0].feature_vector == expected.feature_vector
    assert sdk.estimate_face_image_quality(given) == sdk.estimate_face_image_quality(chip.copy())
    sdk.save_face_image(chip.copy(), str(tmp_path / "bytes"))
    sdk.save_face_image(given, str(tmp_path / "given"))
    assert (tmp_path / "given.jpg").read_bytes() == (tmp_path / "bytes.jpg").read_bytes()


def test_saved_face_image_must_have_its_given_sides(sdk, tmp_path):
    with pytest.raises(ValueError, match=r"has shape \(40, 60, 3\), but a 40 x 60 RGB face image needs shape "
                                         r"\(60, 40, 3\)"):
        sdk.save_face_image(np.zeros((40, 60, 3), np.uint8), str(tmp_path / "wide"), 60, 40)
    assert not list(tmp_path.iterdir())


# Reading a broadcast view packed needs a copy of all its bytes; with the
# address space capped that copy cannot be made, and the caller gets
# NumPy's MemoryError rather than an internal error of the binding layer.
MEMORY_CAPPED = """
import resource
import numpy as np
import qlsdk

sdk = qlsdk.SDK()
assert sdk.set_image(np.zeros((2, 8, 3), np.uint8), 8, 2, qlsdk.rgb) == qlsdk.NO_ERROR
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + (512 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
for value in (np.uint8(7), np.float64(7.5)):
    view = np.broadcast_to(value, (20000, 20000, 3))     # 1.2 billion values, one in memory
    try:
        sdk.set_image(view, 20000, 20000, qlsdk.rgb)
        print("no error")
    except MemoryError:
        print("MemoryError")
print(sdk.get_image_properties().width)
"""


def test_a_copy_too_large_for_memory_raises_memory_error():
    run = subprocess.run([sys.executable, "-c", MEMORY_CAPPED], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "QL_LOG_LEVEL": "OFF", "OMP_NUM_THREADS": "1"})
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["MemoryError", "MemoryError", "8"], run.stdout + run.stderr
