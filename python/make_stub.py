"""Writes the type stub of the built qlsdk module, qlsdk.pyi, and the py.typed
marker into the module's folder, so that type checkers and editors see every
class, method, argument and result tuple.

    python make_stub.py MODULE_DIR

The stub is generated from the module itself (pybind11-stubgen), from the
signatures that the binding layer writes into every docstring.  Any name the
generator cannot resolve fails the build rather than leaving a hole in the
stub.  The module in MODULE_DIR is the one imported, whatever else is on the
path.
"""
import sys
from pathlib import Path

from pybind11_stubgen import main


# The module itself has no docstring (qlsdk.__doc__ is None, as callers may
# test); editors show the stub's, which points a new user the right way.
STUB_DOC = '''"""Face detection, Faceprints and one-to-one and one-to-many face recognition
on the CPU: start with the SDK class. The project's README shows a first
example, the forms in which images go in, the accept rates of the
similarity thresholds and what the SDK's messages mean."""
'''


def write_stub(module_dir: Path) -> None:
    sys.path.insert(0, str(module_dir))
    main(["qlsdk", "--exit-code", "--output-dir", str(module_dir)])
    stub = module_dir / "qlsdk.pyi"
    stub.write_text(STUB_DOC + stub.read_text())
    (module_dir / "py.typed").write_text("")


if __name__ == "__main__":
    write_stub(Path(sys.argv[1]).resolve())
