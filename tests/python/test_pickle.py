"""Pickle states of Faceprint, ModelOptions, EnableGPU and ConfigurationOptions."""
import copy
import os
import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import qlsdk

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)
CAST_MESSAGE = "Unable to cast Python instance to C++ type (compile in debug mode for details)"

# Loads a pickle from stdin in a fresh interpreter and writes back, as a
# pickle, what the restored object holds (Faceprints as their raw storage).
CHILD = textwrap.dedent("""
    import pickle, sys
    import qlsdk
    obj = pickle.load(sys.stdin.buffer)
    if isinstance(obj, qlsdk.Faceprint):
        out = (obj.get_quantized_vector().tobytes(), obj.sdk_version, obj.model_name,
               obj.model_options.fr_vector_compression, pickle.dumps(obj))
    elif isinstance(obj, qlsdk.ConfigurationOptions):
        out = (obj.fr_model, obj.obj_model, obj.smallest_face_height, obj.fd_filter, obj.dbms, obj.models_path,
               obj.fr_vector_compression, obj.enable_GPU.face_detector, obj.enable_GPU.face_recognizer,
               obj.GPU_device_index, obj.initialize_module.liveness, obj.encrypt_database.enable_encryption,
               obj.encrypt_database.key)
    else:
        out = obj.__getstate__()
    pickle.dump(out, sys.stdout.buffer)
""")


def in_child(obj):
    """Pickles obj, restores it in a new process and returns what the child saw."""
    done = subprocess.run([sys.executable, "-c", CHILD], input=pickle.dumps(obj), capture_output=True,
                          env=dict(os.environ), timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    return pickle.loads(done.stdout)


def faceprint(values=(), compressed=False, quantized=None, model="zed5", version="0.30.12705"):
    fp = qlsdk.Faceprint()
    fp.feature_vector = list(values)
    fp.sdk_version, fp.model_name = version, model
    fp.model_options.fr_vector_compression = compressed
    if quantized is not None:
        fp.feature_vector = [0.0] * (len(quantized) // 2)
        fp.set_quantized_vector(np.array(quantized, np.int16))
    return fp


def storage(fp):
    return fp.get_quantized_vector().tobytes()


# Upper halves from -128 to -65 and 32640 to 32703 with a non-zero pattern
# below make signalling NaNs: a trip through a Python float would set their
# quiet bit (add 64 to the upper half).
SNAN_PAIRS = [1, 32640, 0, 32641, -1, -128, 5, -65, 0, 32703, 1234, -100]
RNG_VALUES = np.random.default_rng(7).integers(-32768, 32767, 512, dtype=np.int16).tolist()

FACEPRINTS = {
    "plain": lambda: faceprint([0.5, -0.25, 1e-40, -0.0, 3.4e38, float("inf")]),
    "plain-empty": lambda: faceprint([], version="", model=""),
    "compressed-snan": lambda: faceprint(compressed=True, quantized=SNAN_PAIRS),
    "compressed-512": lambda: faceprint(compressed=True, quantized=RNG_VALUES, model="vav4"),
    "compressed-empty": lambda: faceprint(compressed=True),
    "text": lambda: faceprint([1.0], version="v\u00e9rsion", model="lite_v2"),
}


@pytest.mark.parametrize("name", FACEPRINTS)
def test_faceprint_round_trip_in_a_new_process(name):
    fp = FACEPRINTS[name]()
    raw, version, model, compressed, again = in_child(fp)
    assert raw == storage(fp)
    assert (version, model, compressed) == (fp.sdk_version, fp.model_name, fp.model_options.fr_vector_compression)
    # The child's own pickle of what it restored restores the same bytes here.
    assert storage(pickle.loads(again)) == storage(fp)


def test_faceprint_states():
    plain = faceprint([0.5, -0.25]).__getstate__()
    assert len(plain) == 4 and plain[:3] == ([0.5, -0.25], "0.30.12705", "zed5")
    assert isinstance(plain[3], qlsdk.ModelOptions) and not plain[3].fr_vector_compression

    fp = faceprint(compressed=True, quantized=SNAN_PAIRS)
    state = fp.__getstate__()
    assert len(state) == 5 and state[4] == storage(fp) and len(state[0]) == len(SNAN_PAIRS) // 2
    # The state's items are copies.
    state[3].fr_vector_compression = False
    assert fp.model_options.fr_vector_compression


def test_compressed_faceprint_from_a_four_tuple_takes_the_floats():
    # A 4-tuple (as older pickles of compressed Faceprints hold) still loads.
    fp = faceprint(compressed=True, quantized=[1, 2, 3, 4])
    restored = qlsdk.Faceprint.__new__(qlsdk.Faceprint)
    restored.__setstate__(fp.__getstate__()[:4])
    assert storage(restored) == storage(fp) and restored.model_options.fr_vector_compression


def restore(cls, state):
    obj = cls.__new__(cls)
    obj.__setstate__(state)
    return obj


MO = qlsdk.ModelOptions()
FP_BAD_STATES = [
    ((), RuntimeError, "Invalid state!"),
    (([1.0], "v", "m"), RuntimeError, "Invalid state!"),
    (([1.0], "v", "m", MO, b"\0" * 4, 1), RuntimeError, "Invalid state!"),
    (([1.0], "v", "m", MO, b"\0" * 8), RuntimeError, "Invalid state!"),    # bytes for two elements, one listed
    (([1.0], "v", "m", MO, "abcd"), RuntimeError, CAST_MESSAGE),
    (("ab", "v", "m", MO), RuntimeError, CAST_MESSAGE),
    (([1.0], 5, "m", MO), RuntimeError, CAST_MESSAGE),
    (([1.0], bytearray(b"v"), "m", MO), RuntimeError, CAST_MESSAGE),      # texts are str or bytes
    (([1.0], "v", "m", True), RuntimeError, CAST_MESSAGE),
    (([1.0], "v", "m", None), TypeError, None),
    ([[1.0], "v", "m", MO], TypeError, None),                               # a list is not a state
]


def test_faceprint_state_accepts_any_number_sequence_and_bytes_texts():
    fp = restore(qlsdk.Faceprint, ((1, 2.5, True), b"v1", "m", MO))
    assert (fp.feature_vector, fp.sdk_version, fp.model_name) == ([1.0, 2.5, 1.0], "v1", "m")


@pytest.mark.parametrize("flag", [False, True])
def test_model_options_round_trip(flag):
    o = qlsdk.ModelOptions()
    o.fr_vector_compression = flag
    assert o.__getstate__() == (flag,)
    assert in_child(o) == (flag,)
    assert copy.copy(o).fr_vector_compression is flag


@pytest.mark.parametrize("cls, state", [
    (qlsdk.ModelOptions, ()), (qlsdk.ModelOptions, (True, False)),
    (qlsdk.EnableGPU, (True,)), (qlsdk.EnableGPU, (True, False, True)),
])
def test_wrong_length_is_an_invalid_state(cls, state):
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        restore(cls, state)


@pytest.mark.parametrize("state", [(True, False), (False, True), (1 == 1, np.bool_(True))])
def test_enable_gpu_round_trip(state):
    g = restore(qlsdk.EnableGPU, state)
    assert in_child(g) == (bool(state[0]), bool(state[1]))


@pytest.mark.parametrize("member", [qlsdk.ZED5, qlsdk.POSTGRESQL, qlsdk.FAST, qlsdk.UNFILTERED, qlsdk.FAKE,
                                    qlsdk.ACTIVESPOOFSTAGE.FAR, qlsdk.FACE_TOO_FAR, qlsdk.yuv_nv12, qlsdk.person])
def test_enumerations_pickle_as_members(member):
    back = pickle.loads(pickle.dumps(member))
    assert type(back) is type(member) and back == member and back.name == member.name


def configuration():
    c = qlsdk.ConfigurationOptions()
    c.fr_model, c.obj_model, c.fd_filter, c.dbms = qlsdk.LITE_V2, qlsdk.FAST, qlsdk.HIGH_RECALL, qlsdk.NONE
    c.smallest_face_height, c.models_path, c.fr_vector_compression = -1, "m\u00f6dels/", True
    c.enable_GPU.face_recognizer = True
    c.GPU_device_index = 2**32 - 1
    c.initialize_module.liveness = True
    c.encrypt_database.enable_encryption, c.encrypt_database.key = True, "secret"
    return c


def test_configuration_state_and_round_trip_in_a_new_process():
    state = configuration().__getstate__()
    # Encryption asked for: the flag rides as a tenth item, the key never.
    assert len(state) == 10 and state[9] is True and "secret" not in repr(state)
    assert state[:7] == (qlsdk.LITE_V2, qlsdk.FAST, -1, qlsdk.HIGH_RECALL, qlsdk.NONE, "m\u00f6dels/", True)
    assert isinstance(state[7], qlsdk.EnableGPU) and state[8] == 2**32 - 1
    # initialize_module and the key are not carried; the encryption flag is.
    assert in_child(configuration()) == (qlsdk.LITE_V2, qlsdk.FAST, -1, qlsdk.HIGH_RECALL, qlsdk.NONE,
                                         "m\u00f6dels/", True, False, True, 2**32 - 1, False, True, "")


def test_configuration_without_encryption_keeps_the_nine_item_state():
    c = configuration()
    c.encrypt_database.enable_encryption = False
    assert len(c.__getstate__()) == 9
    assert in_child(c)[-2:] == (False, "")


def fields(c):
    return (c.fr_model, c.obj_model, c.smallest_face_height, c.fd_filter, c.dbms, c.models_path,
            c.fr_vector_compression, c.enable_GPU.face_detector, c.enable_GPU.face_recognizer, c.GPU_device_index,
            c.initialize_module.liveness, c.encrypt_database.enable_encryption, c.encrypt_database.key)


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
def test_copies_in_a_process_are_exact_and_independent(duplicate):
    original = configuration()
    c = duplicate(original)
    assert type(c) is qlsdk.ConfigurationOptions and c is not original
    assert fields(c) == fields(original)
    assert c.encrypt_database.key == "secret"
    c.encrypt_database.key, c.initialize_module.liveness = "other", False
    assert fields(original)[-3:] == (True, True, "secret")
    nested = duplicate([original, original])
    assert nested[0] is nested[1] if duplicate is copy.deepcopy else nested[0] is original
    fp = faceprint(compressed=True, quantized=SNAN_PAIRS, version="v")
    assert storage(duplicate(fp)) == storage(fp) and duplicate(fp).sdk_version == "v"
    gpu = qlsdk.EnableGPU(True)
    assert duplicate(gpu).face_detector and duplicate(qlsdk.ModelOptions()).fr_vector_compression is False


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_pickled_options_ask_for_encryption_without_the_key(protocol):
    c = pickle.loads(pickle.dumps(configuration(), protocol))
    assert (c.encrypt_database.enable_encryption, c.encrypt_database.key) == (True, "")


GOOD = (qlsdk.ZED5, qlsdk.ACCURATE, 40, qlsdk.BALANCED, qlsdk.SQLITE, "./", False, qlsdk.EnableGPU(), 0)


def with_item(i, value):
    return GOOD[:i] + (value,) + GOOD[i + 1:]


CONFIG_BAD_STATES = [
    (GOOD[:8], RuntimeError, "Invalid state!"),
    (GOOD + (True, 0), RuntimeError, "Invalid state!"),
    (with_item(0, 3), RuntimeError, CAST_MESSAGE),                # the int 3 is not the ZED5 member
    (with_item(0, qlsdk.FAST), RuntimeError, CAST_MESSAGE),       # a member of another enumeration
    (with_item(2, 2**31), RuntimeError, CAST_MESSAGE),
    (with_item(2, qlsdk.FAST), RuntimeError, CAST_MESSAGE),       # a member is no integer
    (with_item(8, np.float32(1)), RuntimeError, CAST_MESSAGE),
    (with_item(5, None), RuntimeError, CAST_MESSAGE),
    (with_item(5, bytearray(b"./")), RuntimeError, CAST_MESSAGE),
    (with_item(7, 1), RuntimeError, CAST_MESSAGE),                # only a bool converts to EnableGPU
    (with_item(8, -1), RuntimeError, CAST_MESSAGE),
    (with_item(8, 2**32), RuntimeError, CAST_MESSAGE),
    (with_item(0, None), TypeError, None),
    (with_item(7, None), TypeError, None),
    (list(GOOD), TypeError, None),
]


@pytest.mark.parametrize("cls, state, error, message",
                         [(qlsdk.Faceprint,) + row for row in FP_BAD_STATES] +
                         [(qlsdk.ConfigurationOptions,) + row for row in CONFIG_BAD_STATES])
def test_bad_states(cls, state, error, message):
    with pytest.raises(error) as info:
        restore(cls, state)
    if message:
        assert str(info.value) == message


def test_configuration_state_conversions():
    c = restore(qlsdk.ConfigurationOptions, with_item(7, True)[:5] + (b"path", 0, True, 7))
    assert c.enable_GPU.face_detector and c.enable_GPU.face_recognizer
    assert (c.models_path, c.fr_vector_compression, c.GPU_device_index) == ("path", False, 7)



@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_every_protocol_round_trips(protocol):
    fp = faceprint(compressed=True, quantized=SNAN_PAIRS)
    assert storage(pickle.loads(pickle.dumps(fp, protocol))) == storage(fp)
    c = pickle.loads(pickle.dumps(configuration(), protocol))
    assert (c.fr_model, c.models_path, c.enable_GPU.face_recognizer) == (qlsdk.LITE_V2, "m\u00f6dels/", True)
    assert pickle.loads(pickle.dumps(qlsdk.ERRORCODE.FACE_TOO_FAR, protocol)) == qlsdk.FACE_TOO_FAR


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("make", [qlsdk.Point, qlsdk.Candidate, qlsdk.FaceBoxAndLandmarks, qlsdk.EncryptDatabase,
                                  lambda: qlsdk.ObjectTracker(1)])
def test_other_classes_refuse_pickling(make, protocol):
    obj = make()
    with pytest.raises(TypeError, match=f"^cannot pickle '{type(obj).__name__}' object$"):
        pickle.dumps(obj, protocol)
