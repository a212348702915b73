"""The README's C++ section shows the example of examples/cpp as it is, so
the text a user copies is the one that tests/consumer/run_consumer.sh (run by
CI) builds and runs."""
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.mark.parametrize("language, path", [("cmake", "examples/cpp/CMakeLists.txt"),
                                            ("cpp", "examples/cpp/identify_face.cpp")])
def test_the_readme_shows_the_example_as_it_is(language, path):
    blocks = re.findall(rf"```{language}\n(.*?)```", (ROOT / "README.md").read_text(), re.S)
    assert len(blocks) == 1, f"README.md has {len(blocks)} {language} blocks"
    assert blocks[0] == (ROOT / path).read_text()
