"""The demo's picture: every face boxed and tagged with its number in the
printed list."""
import importlib.util
from pathlib import Path

import numpy as np
import pytest

from conftest import make_face

pytest.importorskip("PIL")
spec = importlib.util.spec_from_file_location("demo", Path(__file__).resolve().parents[2] / "tools" / "demo.py")
demo = importlib.util.module_from_spec(spec)
spec.loader.exec_module(demo)


def test_each_face_is_tagged_with_its_number():
    pixels = np.full((300, 400, 3), 128, np.uint8)
    # Room for a tag above the first face, none above the second.
    faces = [make_face((200, 100, 300, 220), []), make_face((20, 2, 120, 122), [])]
    picture = demo.draw_faces(pixels, faces)
    assert (pixels == 128).all()                                    # drawn into a copy
    green = (picture == (0, 255, 0)).all(axis=2)
    dark = picture.max(axis=2) < 100                                # the digits
    above, inside = np.s_[70:100, 200:230], np.s_[2:32, 20:50]
    for where in (above, inside):
        assert green[where].any() and dark[where].sum() > 5
    assert not dark[150:300, :].any() and not dark[:, 330:].any()   # nothing written elsewhere
    # The two tags show different digits, 0 and 1.
    first, second = dark[above], dark[inside]
    assert not np.array_equal(first[first.any(axis=1)][:, first.any(axis=0)],
                              second[second.any(axis=1)][:, second.any(axis=0)])
