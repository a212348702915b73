"""The type stub qlsdk.pyi and the py.typed marker that the build writes
beside the module: the stub names every public class, member and overload of
the module, and mypy accepts the README's example against it."""
import ast
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import qlsdk
from conftest import missing

MODULE_DIR = Path(qlsdk.__file__).parent
STUB = MODULE_DIR / "qlsdk.pyi"
README = Path(__file__).resolve().parents[2] / "README.md"


@pytest.fixture(scope="module")
def stub():
    if not STUB.is_file():
        missing(f"no type stub beside the module: {STUB} (the build writes it when pybind11-stubgen is "
                "installed; scripts/setup installs it)")
    assert (MODULE_DIR / "py.typed").is_file()
    return ast.parse(STUB.read_text())


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_classes(tree):
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def stub_members(cls):
    """name -> number of definitions (overloads count one each)."""
    counts = {}
    for node in cls.body:
        if isinstance(node, ast.FunctionDef):
            counts[node.name] = counts.get(node.name, 0) + 1
        elif isinstance(node, ast.AnnAssign):
            counts[node.target.id] = counts.get(node.target.id, 0) + 1
    return counts


def test_every_public_name_of_the_module_is_in_the_stub(stub):
    top = set(stub_classes(stub))
    top |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert public(dir(qlsdk)) <= top


CLASSES = sorted(name for name, value in vars(qlsdk).items() if isinstance(value, type))


@pytest.mark.parametrize("name", CLASSES)
def test_every_member_and_overload_of_a_class_is_in_the_stub(stub, name):
    cls = getattr(qlsdk, name)
    members = stub_members(stub_classes(stub)[name])
    assert public(vars(cls)) <= set(members)
    assert "__init__" in members
    for member in public(vars(cls)):
        attribute = getattr(cls, member)
        if callable(attribute):
            doc = attribute.__doc__ or ""
            overloads = len(re.findall(rf"^\d+\. {member}\(", doc, re.M)) if "Overloaded function." in doc else 1
            assert members[member] == overloads, member


def readme_example():
    text = README.read_text()
    return re.search(r"```python\n(.*?)```", text, re.S).group(1)


def test_mypy_accepts_the_readme_example_and_sees_the_stub(tmp_path):
    try:
        import mypy  # noqa: F401
    except ImportError:
        missing("mypy is not installed (scripts/setup installs it)")
    (tmp_path / "example.py").write_text(readme_example())
    # A misuse mypy can only catch through the stub: the faces are a list.
    (tmp_path / "misuse.py").write_text("import qlsdk\n\ncode: int = qlsdk.SDK().detect_faces()\n")
    env = {**os.environ, "MYPYPATH": str(MODULE_DIR)}
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull,
                          "example.py", "misuse.py"], cwd=tmp_path, env=env, capture_output=True, text=True)
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert not [e for e in errors if e.startswith("example.py")], run.stdout
    assert any(e.startswith("misuse.py:3:") and "list[FaceBoxAndLandmarks]" in e for e in errors), run.stdout


def stub_method(tree, cls, name):
    return next(node for node in stub_classes(tree)[cls].body
                if isinstance(node, ast.FunctionDef) and node.name == name)


def test_the_stub_types_what_python_gets(stub):
    # The found flags are a list of bools, and the thresholds' default reads
    # as the 0.4 the documentation states rather than its float32 value.
    batch = stub_method(stub, "SDK", "batch_identify_top_candidate")
    assert ast.unparse(batch.returns) == "tuple[ERRORCODE, list[bool], list[Candidate]]"
    for name in ("identify_top_candidate", "identify_top_candidates", "batch_identify_top_candidate"):
        assert ast.unparse(stub_method(stub, "SDK", name).args.defaults[-1]) == "0.4", name
    assert "0.4000000059604645" not in STUB.read_text()
    # Paths take what open() takes.
    path = stub_method(stub, "SDK", "draw_pose").args.args[1]
    assert "os.PathLike" in ast.unparse(path.annotation)


def test_where_a_new_user_is_pointed(stub):
    # The module keeps no docstring of its own; the stub's and the SDK
    # class's point to the README.
    assert qlsdk.__doc__ is None
    assert "README" in ast.get_docstring(stub)
    assert "README" in qlsdk.SDK.__doc__
    assert "check the :class:`qlsdk.ERRORCODE`" in qlsdk.SDK.__doc__
