"""The README's example as a user copies it: saved in a folder of its own and
run from there or from elsewhere, with the model archives named by
QL_MODELS_DIR or in a folder "models" beside the script, and under
python -O, which drops assert statements."""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import qlsdk

README = Path(__file__).resolve().parents[2] / "README.md"
MODEL_ARCHIVE = "recognizer_k5.quillane.enc"


def example():
    return re.search(r"```python\n(.*?)```", README.read_text(), re.S).group(1)


@pytest.fixture
def copied(tmp_path, shared_dir):
    """(folder holding example.py, environment without the repository's
    settings but the shared folder and the built module)."""
    folder = tmp_path / "copied"
    folder.mkdir()
    (folder / "example.py").write_text(example())
    env = {k: v for k, v in os.environ.items() if k not in ("QL_MODELS_DIR", "PYTHONPATH")}
    env.update(PYTHONPATH=str(Path(qlsdk.__file__).resolve().parent), QL_SHARED_DIR=str(shared_dir.resolve()),
               QL_LOG_LEVEL="WARN")
    return folder, env


@pytest.mark.parametrize("optimize, models_beside, run_there", [(False, False, True), (True, True, False)],
                         ids=["variable-run-there", "beside-O-run-elsewhere"])
def test_the_example_runs_where_it_is_copied(copied, models_dir, optimize, models_beside, run_there):
    folder, env = copied
    models = Path(models_dir).resolve()
    if models_beside:
        (folder / "models").symlink_to(models, target_is_directory=True)
    else:
        env["QL_MODELS_DIR"] = str(models)
    run = subprocess.run([sys.executable, *(["-O"] if optimize else []), str(folder / "example.py")],
                         cwd=folder if run_there else folder.parent, env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    assert sum(line.startswith("face at (") for line in lines) == 2, run.stdout
    assert any(re.match(r"similarity -?0\.\d{3}, match probability 0\.\d{3}$", line) for line in lines), run.stdout
    assert any(re.match(r"the largest face is person [01], similarity 1\.000$", line) for line in lines), run.stdout


def test_a_missing_folder_is_named(copied):
    folder, env = copied
    run = subprocess.run([sys.executable, str(folder / "example.py")], cwd=folder.parent, env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 1
    assert run.stderr.strip() == f"no folder {folder / 'models'}: set QL_MODELS_DIR and QL_SHARED_DIR"
