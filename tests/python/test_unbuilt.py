"""Instances made by __new__ without __init__ hold no value: every use of one is
refused with TypeError instead of reading unconstructed memory."""
import pickle

import pytest

import qlsdk

UNBUILT = "object is not initialized"

TYPES = [value for value in vars(qlsdk).values() if isinstance(value, type)]


def unbuilt(cls):
    return cls.__new__(cls)


def functions(cls):
    """(name, kind) of every method and property that reads an instance."""
    for name, value in vars(cls).items():
        if name in ("__init__", "__setstate__"):
            continue
        if type(value) is property:
            yield name, "property"
        elif callable(value) and not isinstance(value, (staticmethod, type)):
            yield name, "method"


FUNCTIONS = [(cls, name, kind) for cls in TYPES for name, kind in functions(cls)]


def test_every_type_is_covered():
    assert len(TYPES) == 27
    assert {cls for cls, _, _ in FUNCTIONS} == set(TYPES)


@pytest.mark.parametrize("cls, name, kind", FUNCTIONS, ids=[f"{c.__name__}.{n}" for c, n, _ in FUNCTIONS])
def test_every_method_and_property_refuses_an_unbuilt_self(cls, name, kind):
    obj = unbuilt(cls)
    with pytest.raises(TypeError, match=UNBUILT):
        if kind == "property":
            getattr(obj, name)
        else:
            getattr(obj, name)()
    if kind == "property" and vars(cls)[name].fset is not None:
        with pytest.raises(TypeError, match=UNBUILT):
            setattr(obj, name, None)


@pytest.mark.parametrize("cls", TYPES, ids=[c.__name__ for c in TYPES])
def test_protocols_refuse_an_unbuilt_object(cls):
    obj = unbuilt(cls)
    with pytest.raises(TypeError, match=UNBUILT if "__getstate__" in vars(cls) else "cannot pickle|" + UNBUILT):
        pickle.dumps(obj)
    if "__repr__" in vars(cls):
        with pytest.raises(TypeError, match=UNBUILT):
            repr(obj)


def test_the_pickle_that_skips_the_state():
    # NEWOBJ of Faceprint without a BUILD: __setstate__ never runs.
    fp = pickle.loads(b"\x80\x04\x8c\x05qlsdk\x8c\tFaceprint\x93)\x81.")
    for use in (repr, lambda f: f.feature_vector, lambda f: f.compare(qlsdk.Faceprint()),
                lambda f: f.get_quantized_vector(), qlsdk.SDK.faceprint_to_json):
        with pytest.raises(TypeError, match=r"^qlsdk\.Faceprint " + UNBUILT):
            use(fp)


def landmark_lists(point):
    face = qlsdk.FaceBoxAndLandmarks()
    face.landmarks = [qlsdk.Point(), point]


# Unbuilt objects as arguments, alone or inside lists and tuples.
ARGUMENT_CASES = {
    "constructor": lambda: qlsdk.SDK(unbuilt(qlsdk.ConfigurationOptions)),
    "static": lambda: qlsdk.SDK.faceprint_to_json(unbuilt(qlsdk.Faceprint)),
    "method": lambda: qlsdk.Faceprint().compare(unbuilt(qlsdk.Faceprint)),
    "keyword": lambda: qlsdk.Faceprint().compare(fp=unbuilt(qlsdk.Faceprint)),
    "record-setter": lambda: setattr(qlsdk.ConfigurationOptions(), "enable_GPU", unbuilt(qlsdk.EnableGPU)),
    "list-setter": lambda: landmark_lists(unbuilt(qlsdk.Point)),
    "list": lambda: qlsdk.SDK().batch_identify_top_candidate([qlsdk.Faceprint(), unbuilt(qlsdk.Faceprint)]),
    "nested-list": lambda: qlsdk.SDK().draw_pose("never_written", [[qlsdk.Landmark(), unbuilt(qlsdk.Landmark)]]),
    "state": lambda: qlsdk.Faceprint().__setstate__(([1.0], "v", "m", unbuilt(qlsdk.ModelOptions))),
}


@pytest.mark.parametrize("case", ARGUMENT_CASES)
def test_unbuilt_arguments_are_refused(case):
    with pytest.raises(TypeError, match=UNBUILT):
        ARGUMENT_CASES[case]()


@pytest.mark.parametrize("cls, build", [
    (qlsdk.Point, lambda p: p.__init__()),
    (qlsdk.EnableGPU, lambda g: g.__init__(True)),
    (qlsdk.ModelOptions, lambda o: o.__setstate__((True,))),
])
def test_a_late_init_or_setstate_builds_the_object(cls, build):
    obj = unbuilt(cls)
    build(obj)
    assert repr(obj)
    for name, kind in functions(cls):
        if kind == "property":
            getattr(obj, name)


def test_a_failed_setstate_leaves_the_object_unbuilt():
    fp = unbuilt(qlsdk.Faceprint)
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        fp.__setstate__(())
    with pytest.raises(TypeError, match=UNBUILT):
        repr(fp)
    fp.__setstate__(([0.5], "v", "m", qlsdk.ModelOptions()))
    assert fp.feature_vector == [0.5]


def test_wrapped_functions_keep_their_docstrings_and_dispatch():
    assert qlsdk.Point.x.__doc__ == "Coordinate along the horizontal axis, or pixel column."
    assert qlsdk.SDK.get_version.__doc__.startswith("get_version() -> str")
    with pytest.raises(TypeError, match="incompatible function arguments"):
        qlsdk.Faceprint().compare(None)
