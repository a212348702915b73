"""The module frame: import, version check, module attributes."""
import os
import shutil
import subprocess
import sys
import sysconfig
import textwrap

import pytest

import qlsdk

VALUE_CLASSES = [
    "Landmark", "ImageProperties", "Point", "BlinkState", "BoundingBox", "InitializeModule", "Faceprint",
    "FaceBoxAndLandmarks", "ModelOptions", "Candidate", "CollectionMetadata", "EncryptDatabase", "EnableGPU",
    "ConfigurationOptions",
]
ENUMS = [
    "FACIALRECOGNITIONMODEL", "DATABASEMANAGEMENTSYSTEM", "SPOOFLABEL", "ACTIVESPOOFSTAGE", "MASKLABEL",
    "GLASSESLABEL", "FACEDETECTIONFILTER", "OBJECTDETECTIONMODEL", "ERRORCODE", "COLORCODE", "OBJECTLABEL",
]


def run_python(code, **env):
    """Runs code in a fresh interpreter with the test's PYTHONPATH."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env={**os.environ, **env}, timeout=120)


def test_module_has_no_docstring_and_no_functions():
    assert qlsdk.__doc__ is None
    assert qlsdk.__name__ == "qlsdk"
    assert not [n for n, v in vars(qlsdk).items() if callable(v) and not isinstance(v, type)]


@pytest.mark.parametrize("name", VALUE_CLASSES + ENUMS + ["SDK"])
def test_types_report_module_qlsdk(name):
    assert getattr(qlsdk, name).__module__ == "qlsdk"


@pytest.mark.parametrize("name, exported", [("NO_ERROR", True), ("bgr", True), ("person", True), ("FAKE", True),
                                            ("ZED5", True), ("NONE", True), ("NEAR", False), ("FAR", False)])
def test_module_level_exports(name, exported):
    assert hasattr(qlsdk, name) == exported


def test_reimport_reuses_the_first_module():
    out = run_python("""
        import sys, qlsdk
        first = qlsdk.SDK
        del sys.modules["qlsdk"]
        import qlsdk
        print(qlsdk.SDK is first, qlsdk.__doc__)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "None"]


def test_import_without_numpy_and_file_intake(photos):
    # NumPy is looked up only when an array crosses the boundary.
    out = run_python(f"""
        import sys
        sys.modules["numpy"] = None
        import qlsdk
        sdk = qlsdk.SDK()
        print("FILE", sdk.set_image({str(photos / 'astronaut.png')!r}))
        try:
            sdk.set_image([[1, 2, 3]], 1, 1, qlsdk.rgb)
        except ImportError:
            print("ARRAY ImportError")
    """, QL_LOG_LEVEL="OFF")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["FILE ERRORCODE.NO_ERROR", "ARRAY ImportError"]


@pytest.fixture(scope="module")
def version_shim(tmp_path_factory):
    """A preloadable library whose Py_GetVersion returns $FAKE_PY_VERSION."""
    if not sysconfig.get_config_var("Py_ENABLE_SHARED"):
        pytest.skip("the interpreter links its C interface statically; Py_GetVersion cannot be interposed")
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        pytest.skip("no C compiler to build the Py_GetVersion shim")
    folder = tmp_path_factory.mktemp("shim")
    src = folder / "shim.c"
    src.write_text('#include <stdlib.h>\n'
                   'const char* Py_GetVersion(void) { return getenv("FAKE_PY_VERSION"); }\n')
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(folder / "shim.so"), str(src)], check=True)
    # An interpreter whose executable carries the C interface itself (Debian's
    # python3, with a shared libpython beside it) resolves Py_GetVersion to its
    # own copy ahead of any preloaded one; ask it which copy it finds.
    probe = run_python("""
        import ctypes
        ctypes.pythonapi.Py_GetVersion.restype = ctypes.c_char_p
        print(ctypes.pythonapi.Py_GetVersion().decode())
    """, LD_PRELOAD=str(folder / "shim.so"), FAKE_PY_VERSION="shim")
    if probe.stdout.strip() != "shim":
        pytest.skip("the interpreter's own Py_GetVersion comes before a preloaded one; it cannot be interposed")
    return folder / "shim.so"


COMPILED = f"{sys.version_info.major}.{sys.version_info.minor}"


@pytest.mark.parametrize("version, accepted", [
    (f"{COMPILED}.3 (main, Jan 1 2024)", True),
    (COMPILED, True),
    (f"{COMPILED}0.1", False),          # 3.110 is not 3.11
    ("3.6.9 (default, Nov 7 2019)", False),
    (f"{sys.version_info.major}.{sys.version_info.minor + 1}.0", False),
])
def test_version_check(version_shim, version, accepted):
    out = run_python("""
        try:
            import qlsdk
            print("imported")
        except ImportError as e:
            print(e)
    """, LD_PRELOAD=str(version_shim), FAKE_PY_VERSION=version)
    assert out.returncode == 0, out.stderr
    expected = ("imported" if accepted else
                f"Python version mismatch: module was compiled for Python {COMPILED}, "
                f"but the interpreter version is incompatible: {version}.")
    assert out.stdout.strip() == expected
