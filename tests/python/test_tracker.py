"""ObjectTracker: the alpha-beta filter per identifier, its constructors and its refusals."""
import os

import numpy as np
import pytest

import qlsdk

f32 = np.float32


def point(x, y):
    p = qlsdk.Point()
    p.x, p.y = x, y
    return p


def reference(points, alpha, beta):
    """The filter written out in single precision, one rounding per operation."""
    alpha, beta = f32(alpha), f32(beta)
    out, pos, vel = [], None, np.zeros(2, np.float32)
    for m in (np.array(p, np.float32) for p in points):
        if pos is None:
            pos = m
        else:
            pred = pos + vel
            r = m - pred
            pos = (pred + vel) + alpha * r
            vel = vel + beta * r
        out.append((float(pos[0]), float(pos[1])))
    return out


def track(tracker, ident, points):
    return [(q.x, q.y) for q in (tracker.update_and_predict(ident, point(*p)) for p in points)]


def test_worked_example():
    t = qlsdk.ObjectTracker(1)
    got = track(t, 0, [(10, 10), (12, 10), (14, 10)])
    assert got[:2] == [(10.0, 10.0), (11.0, 10.0)]
    assert got[2] == pytest.approx((12.515, 10.0), abs=1e-4)
    assert got == reference([(10, 10), (12, 10), (14, 10)], 0.5, 0.005)


SEQUENCE = [(10, 10), (12, 10), (14, 10), (16, 11), (15, 13), (-3, 7.5), (0.25, -8)]


@pytest.mark.parametrize("args, alpha, beta", [
    ((4,), 0.5, 0.005),            # the one-argument form's gains
    ((4, 0.5, 0.005), 0.5, 0.005),
    ((2, 1.0, 0.0), 1.0, 0.0),     # follows the measurements exactly
    ((2, 0.0, 0.0), 0.0, 0.0),     # never leaves the first measurement
    ((1, 0.9, 0.3), 0.9, 0.3),
])
def test_matches_the_single_precision_recurrence(args, alpha, beta):
    got = track(qlsdk.ObjectTracker(*args), 0, SEQUENCE)
    assert got == reference(SEQUENCE, alpha, beta)
    if (alpha, beta) == (1.0, 0.0):
        assert got == [tuple(map(float, p)) for p in SEQUENCE]
    if (alpha, beta) == (0.0, 0.0):
        assert set(got) == {(10.0, 10.0)}


def test_identifiers_are_independent():
    t = qlsdk.ObjectTracker(3)
    track(t, 0, [(10, 10), (12, 10)])
    assert track(t, 2, [(-5, 7)]) == [(-5.0, 7.0)]      # first measurement comes back unchanged
    assert track(t, 0, [(14, 10)])[0] == pytest.approx((12.515, 10.0), abs=1e-4)
    assert track(t, 1, [(0.5, 0.25)]) == [(0.5, 0.25)]


def test_returns_a_new_point():
    t = qlsdk.ObjectTracker(1)
    p = point(1, 2)
    q = t.update_and_predict(0, p)
    assert q is not p and isinstance(q, qlsdk.Point)
    q.x = 99
    assert p.x == 1.0 and track(t, 0, [(1, 2)]) == [(1.0, 2.0)]


@pytest.mark.parametrize("n, ident", [(2, -1), (2, 2), (2, 2**31 - 1), (0, 0)])
def test_identifier_outside_the_table_raises_index_error(n, ident):
    t = qlsdk.ObjectTracker(n)
    with pytest.raises(IndexError):
        t.update_and_predict(ident, point(1, 1))
    if n:
        assert track(t, n - 1, [(3, 4)]) == [(3.0, 4.0)]   # the tracker still works


@pytest.mark.parametrize("args", [(-1,), (-5, 0.5, 0.005)])
def test_negative_count_raises_value_error(args):
    with pytest.raises(ValueError):
        qlsdk.ObjectTracker(*args)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.parametrize("n", [30_000_000, 2**31 - 1])
def test_any_count_pays_only_for_the_identifiers_measured(n):
    before = resident_bytes()
    t = qlsdk.ObjectTracker(n)
    assert track(t, 1000, [(5, 6), (7, 6)]) == reference([(5, 6), (7, 6)], 0.5, 0.005)
    assert track(t, 3, [(1, 2)]) == [(1.0, 2.0)]
    assert resident_bytes() - before < 16 * 2**20      # 1001 identifiers, not n
    with pytest.raises(IndexError):
        t.update_and_predict(n, point(1, 1))


@pytest.mark.parametrize("call", [
    lambda: qlsdk.ObjectTracker(2**31),
    lambda: qlsdk.ObjectTracker("2"),
    lambda: qlsdk.ObjectTracker(1).update_and_predict(0, None),
    lambda: qlsdk.ObjectTracker(1).update_and_predict(0, (1.0, 2.0)),
    lambda: qlsdk.ObjectTracker(1).update_and_predict(2**31, point(0, 0)),
])
def test_wrong_argument_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()
