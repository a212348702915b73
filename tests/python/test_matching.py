"""Faceprint vector access and comparison; the SDK's JSON, collection and identification methods.

Faceprints are made by hand (no networks).  The collection tests use the
memory-only store: the matcher is process-wide and is created by the first
collection call of the process, so every collection test of a session uses
the options of the `store` fixture below.
"""
import itertools
import json
import re

import numpy as np
import pytest

import qlsdk

VERSION = "0.30.12705"
DIM = 8
COEF = {"lite": (12.692123, -4.0483346), "lite_v2": (33.777683, -10.134074), "vav4": (24.64509, -6.6153936),
        "zed5": (26.104317, -7.9171963)}


def probability(similarity, model):
    """The logistic match probability, in the precision the SDK computes it."""
    a, b = (np.float32(v) for v in COEF[model])
    t = np.float32(np.float32(similarity) * a) + b
    return float(np.float32(1.0 / (float(np.exp(-t, dtype=np.float32)) + 1.0)))


def faceprint(values=(), model="zed5", compressed=False, quantized=None):
    fp = qlsdk.Faceprint()
    fp.feature_vector, fp.model_name, fp.sdk_version = list(values), model, VERSION
    fp.model_options.fr_vector_compression = compressed
    if quantized is not None:
        fp.feature_vector = [0.0] * (len(quantized) // 2)
        fp.set_quantized_vector(np.array(quantized, np.int16))
    return fp


def mix(**weights):
    """A unit vector with the given weights on axes e0..e6; e7 takes up the rest."""
    v = np.zeros(DIM)
    for axis, w in weights.items():
        v[int(axis[1:])] = w
    v[7] = np.sqrt(max(0.0, 1.0 - float(np.sum(v[:7] ** 2))))
    return faceprint(v.tolist())


def raw(fp):
    return np.asarray(fp.feature_vector, np.float32).tobytes() if not fp.model_options.fr_vector_compression \
        else fp.get_quantized_vector().tobytes()


# ---- Faceprint vector access ------------------------------------------------------------

def test_quantized_view_of_float_and_packed_vectors():
    floats = np.random.default_rng(1).standard_normal(128).astype(np.float32)
    q = faceprint(floats.tolist()).get_quantized_vector()
    assert q.dtype == np.int16 and q.shape == (1, 256)
    assert q.tobytes() == floats.tobytes()                     # the halves of the float bit patterns

    values = np.random.default_rng(2).integers(-32768, 32768, 512).astype(np.int16)
    fp = faceprint(compressed=True, quantized=values)
    q = fp.get_quantized_vector()
    assert q.shape == (1, 512) and (q[0] == values).all()
    q[0, 0] += 1                                               # a copy: the Faceprint is unchanged
    assert (fp.get_quantized_vector()[0] == values).all()


def test_packed_signalling_nan_patterns_survive():
    values = [1, 32640, 0, 32641, -1, -128, 5, -65, 0, 32703]
    fp = faceprint(compressed=True, quantized=values)
    assert fp.get_quantized_vector()[0].tolist() == values


def test_default_faceprint_has_an_empty_view():
    fp = qlsdk.Faceprint()
    assert fp.get_quantized_vector().shape == (1, 0)
    fp.set_quantized_vector(np.arange(6, dtype=np.int16))
    assert fp.feature_vector == []


@pytest.mark.parametrize("array, expected", [
    (np.arange(1, 9, dtype=np.int16), list(range(1, 9))),                            # exact length
    (np.arange(1, 13, dtype=np.int16), list(range(1, 9))),                           # longer: first 8 used
    (np.arange(1, 9, dtype=np.int16).reshape(2, 4), list(range(1, 9))),              # shape does not matter
    (np.array([1.7, -2.2, 3.9, 4, 5, 6, 7, 8.5]), [1, -2, 3, 4, 5, 6, 7, 8]),        # converted to int16 first
    ([9, 8, 7, 6, 5, 4, 3, 2], [9, 8, 7, 6, 5, 4, 3, 2]),                              # any sequence
    (np.arange(1, 17, dtype=np.int16)[::2], [1, 3, 5, 7, 9, 11, 13, 15]),             # strided: refused
    (np.arange(1, 17, dtype=np.float64)[::2], [1, 3, 5, 7, 9, 11, 13, 15]),           # converted into a copy
])
def test_set_quantized_vector(array, expected):
    fp = faceprint([0.0] * 4, compressed=True)
    if isinstance(array, np.ndarray) and array.dtype == np.int16 and not array.flags.c_contiguous:
        with pytest.raises(ValueError):                        # a strided view is refused, never read
            fp.set_quantized_vector(array)
        fp.set_quantized_vector(np.ascontiguousarray(array))
    else:
        fp.set_quantized_vector(array)
    assert fp.get_quantized_vector()[0].tolist() == expected
    assert len(fp.feature_vector) == 4


def test_set_quantized_vector_accepts_read_only_and_copies_between_faceprints():
    a = faceprint(compressed=True, quantized=list(range(-8, 8)))
    b = faceprint([0.0] * 8)
    q = a.get_quantized_vector()
    q.setflags(write=False)
    b.set_quantized_vector(q)
    assert b.get_quantized_vector().tobytes() == a.get_quantized_vector().tobytes()
    a.set_quantized_vector(a.get_quantized_vector())
    assert a.get_quantized_vector()[0].tolist() == list(range(-8, 8))
    assert (b.sdk_version, b.model_name, b.model_options.fr_vector_compression) == (VERSION, "zed5", False)


@pytest.mark.parametrize("array, error", [
    (np.zeros(7, np.int16), ValueError),                                 # one value short
    (np.zeros((2, 3), np.int16), ValueError),
    (np.zeros(16, np.int16)[::2], ValueError),                           # not one packed run
    (np.asfortranarray(np.zeros((2, 4), np.int16)), ValueError),
    (None, TypeError),
    ("abc", TypeError),
])
def test_set_quantized_vector_refusals_leave_the_faceprint_alone(array, error):
    fp = faceprint(compressed=True, quantized=[5] * 8)
    with pytest.raises(error):
        fp.set_quantized_vector(array)
    assert fp.get_quantized_vector()[0].tolist() == [5] * 8


# ---- One-to-one comparison -------------------------------------------------------------

@pytest.mark.parametrize("model, similarity, expected", [
    ("lite", 0.0, 0.0172), ("zed5", 0.3, 0.4785), ("zed5", 0.4, 0.9258), ("zed5", 0.5, 0.9941),
    ("vav4", 0.4, 0.9624), ("lite_v2", 0.4, 0.9670),
])
def test_compare_and_get_similarity(sdk, model, similarity, expected):
    a = faceprint([1.0, 0.0], model=model)
    b = faceprint([similarity, float(np.sqrt(1 - similarity ** 2))], model="zed5")
    code, p, s = a.compare(b)
    assert (code, s) == (qlsdk.NO_ERROR, float(np.float32(similarity)))
    assert p == pytest.approx(expected, abs=5e-5) and p == pytest.approx(probability(similarity, model), rel=1e-6)
    assert sdk.get_similarity(a, b) == (code, p, s) == qlsdk.SDK().get_similarity(a, b)


def test_compare_packed_vectors_and_clamping():
    unit = faceprint(np.full(DIM, 1 / np.sqrt(DIM)).tolist())
    assert unit.compare(unit)[2] == pytest.approx(1.0, abs=1e-6) and unit.compare(unit)[2] <= 1.0
    a = faceprint(compressed=True, quantized=[32767, 0, 0, 0])
    b = faceprint(compressed=True, quantized=[16384, 0, 0, 0])
    assert a.compare(b)[2] == float(np.float32(32767 * 16384) * np.float32(2.0 ** -30))
    near = faceprint(compressed=True, quantized=[23170, 23171, 0, 0])        # 1.0000022 before clamping
    assert near.compare(near)[:1] + near.compare(near)[2:] == (qlsdk.NO_ERROR, 1.0)
    over = faceprint(compressed=True, quantized=[32767, 32767, 0, 0])        # longer than unit: no comparison
    assert over.compare(over)[0] == qlsdk.FAILED


def test_compare_failures(sdk):
    a, b = faceprint([1.0, 0.0]), faceprint([1.0, 0.0, 0.0])
    assert a.compare(b) == (qlsdk.FAILED, probability(0.0, "zed5"), 0.0)
    empty = r"^Unsupported model name: \(none: this is the empty Faceprint, without a feature vector, returned when no "
    for call in (lambda: qlsdk.Faceprint().compare(qlsdk.Faceprint()),
                 lambda: sdk.get_similarity(qlsdk.Faceprint(), a)):
        with pytest.raises(RuntimeError, match=empty):
            call()
    with pytest.raises(RuntimeError, match="^Unsupported model name: xyz$"):
        sdk.get_similarity(faceprint([1.0], model="xyz"), faceprint([1.0]))
    for call in (lambda: a.compare(None), lambda: sdk.get_similarity(a, None), lambda: a.compare([1.0, 0.0])):
        with pytest.raises(TypeError):
            call()


# ---- JSON text ---------------------------------------------------------------------------

def test_faceprint_to_json_text():
    fp = faceprint([0.5, -0.25])
    text = '{"feature_vector":[0.5,-0.25],"model_name":"zed5","model_options":"none","sdk_version":"%s"}' % VERSION
    assert qlsdk.SDK.faceprint_to_json(fp) == text
    packed = faceprint(compressed=True, quantized=[1, -1])
    assert qlsdk.SDK.faceprint_to_json(packed).startswith('{"feature_vector":[1,0,255,255],')


@pytest.mark.parametrize("fp", [faceprint([0.1, -3.5, 1e-30]), faceprint(compressed=True, quantized=[1, 32640, -7, -128]),
                                faceprint([], model="lite")], ids=["plain", "packed", "empty"])
def test_json_round_trip(sdk, fp):
    code, back = sdk.json_to_faceprint(sdk.faceprint_to_json(fp))
    assert code == qlsdk.NO_ERROR and raw(back) == raw(fp)
    assert (back.sdk_version, back.model_name, back.model_options.fr_vector_compression) == (
        fp.sdk_version, fp.model_name, fp.model_options.fr_vector_compression)


@pytest.mark.parametrize("text", ["[]", "42", '{"feature_vector":[],"model_name":"zed5","model_options":"none"}'])
def test_json_without_a_faceprint_fails(text):
    code, fp = qlsdk.SDK.json_to_faceprint(text)
    assert code == qlsdk.FAILED and (fp.feature_vector, fp.model_name, fp.sdk_version) == ([], "", "")


def test_malformed_json_raises():
    with pytest.raises(RuntimeError):
        qlsdk.SDK.json_to_faceprint("{")


# ---- Collections and identification (memory-only store) ---------------------------------

@pytest.fixture(scope="module")
def store():
    options = qlsdk.ConfigurationOptions()
    options.dbms = qlsdk.NONE
    sdk = qlsdk.SDK(options)
    assert sdk.create_database_connection("ignored without a database") == qlsdk.NO_ERROR
    return sdk


PEOPLE = [("alice", "e0"), ("alice", "e1"), ("bob", "e2"), ("\u00c9mile", "e3")]
names = (f"people_{i}" for i in itertools.count())


@pytest.fixture
def people(store):
    """A fresh collection with the PEOPLE enrolled; returns (name, UUIDs in PEOPLE order)."""
    name = next(names)
    assert store.create_load_collection(name) == qlsdk.NO_ERROR
    code, listing = store.get_collection_identities(name)
    assert (code, listing) == (qlsdk.NO_ERROR, "null")
    uuids = []
    for identity, axis in PEOPLE:
        code, uuid = store.enroll_faceprint(mix(**{axis: 1.0}), identity)
        assert code == qlsdk.NO_ERROR and len(uuid) == 36
        uuids.append(uuid)
    assert len(set(uuids)) == len(uuids)
    return name, uuids


# probe weights, extra arguments, expected found, index into PEOPLE of the match, its similarity
TOP1 = [
    ({"e0": 0.9}, (), True, 0, 0.9),
    ({"e2": 0.41, "e0": 0.2}, (), True, 2, 0.41),
    ({"e3": 0.39}, (), False, None, None),          # the default threshold is 0.4
    ({"e3": 0.39}, (0.38,), True, 3, 0.39),
    ({"e1": 0.5}, (0.5,), False, None, None),       # equal to the threshold is no match
    ({"e6": 1.0}, (0.0,), False, None, None),
]


@pytest.mark.parametrize("weights, args, found, index, similarity", TOP1)
def test_identify_top_candidate(store, people, weights, args, found, index, similarity):
    _, uuids = people
    code, got, c = store.identify_top_candidate(mix(**weights), *args)
    assert (code, got) == (qlsdk.NO_ERROR, found)
    if found:
        assert (c.identity, c.UUID, c.similarity_measure) == (PEOPLE[index][0], uuids[index],
                                                               float(np.float32(similarity)))
        assert c.match_probability == pytest.approx(probability(similarity, "zed5"), rel=1e-6)
    else:
        assert (c.similarity_measure, c.match_probability, c.identity, c.UUID) == (0.0, 0.0, "", "")


TOPN_PROBE = {"e0": 0.6, "e1": 0.5, "e2": 0.45, "e3": 0.3}
# number of candidates, extra arguments, expected (index into PEOPLE, similarity) best first
TOPN = [
    (3, (), [(0, 0.6), (2, 0.45)]),                 # one per identity; 0.3 is below the default 0.4
    (5, (0.25,), [(0, 0.6), (2, 0.45), (3, 0.3)]),
    (2, (0.25,), [(0, 0.6), (2, 0.45)]),
    (1, (), [(0, 0.6)]),
    (3, (0.3,), [(0, 0.6), (2, 0.45), (3, 0.3)]),   # equal to the threshold competes here
    (3, (0.7,), []),
    (1, (0.7,), []),
]


@pytest.mark.parametrize("n, args, expected", TOPN)
def test_identify_top_candidates(store, people, n, args, expected):
    _, uuids = people
    code, found, candidates = store.identify_top_candidates(mix(**TOPN_PROBE), n, *args)
    assert (code, found) == (qlsdk.NO_ERROR, bool(expected))
    assert [(c.identity, c.UUID, c.similarity_measure) for c in candidates] == [
        (PEOPLE[i][0], uuids[i], float(np.float32(s))) for i, s in expected]
    for c, (_, s) in zip(candidates, expected):
        assert c.match_probability == pytest.approx(probability(s, "zed5"), rel=1e-6)


def test_identify_top_candidates_refusals(store, people):
    assert store.identify_top_candidates(mix(e0=1.0), 0) == (qlsdk.FAILED, False, [])
    for n in (-1, 2**32):
        with pytest.raises(TypeError):
            store.identify_top_candidates(mix(e0=1.0), n)


NAN_REFUSED = "[Error] Identification threshold is NaN; a search compares similarities with a number"


# Every comparison with NaN is false, so a NaN threshold would find nobody:
# each method refuses it as it refuses other input, the two top-1 searches
# with RuntimeError (like a probe that cannot be searched), the top-N
# search with FAILED (like 0 candidates).  0.5 finds alice with each.
@pytest.mark.parametrize("search, refused", [
    (lambda sdk, fp, t: sdk.identify_top_candidate(fp, t), RuntimeError),
    (lambda sdk, fp, t: sdk.identify_top_candidate(fp, threshold=t), RuntimeError),
    (lambda sdk, fp, t: sdk.batch_identify_top_candidate([fp], t), RuntimeError),
    (lambda sdk, fp, t: sdk.batch_identify_top_candidate([], t), RuntimeError),
    (lambda sdk, fp, t: sdk.identify_top_candidates(fp, 1, t), (qlsdk.FAILED, False, [])),
    (lambda sdk, fp, t: sdk.identify_top_candidates(fp, 3, t), (qlsdk.FAILED, False, [])),
], ids=["top1", "top1-keyword", "batch", "batch-empty", "top-n-1", "top-n-3"])
def test_identification_refuses_a_nan_threshold(store, people, search, refused):
    probe = mix(e0=0.9)
    assert search(store, probe, 0.5)[0] == qlsdk.NO_ERROR
    for nan in (float("nan"), np.float32("nan"), -float("nan")):
        if isinstance(refused, tuple):
            assert search(store, probe, nan) == refused
        else:
            with pytest.raises(refused, match=f"^{re.escape(NAN_REFUSED)}$"):
                search(store, probe, nan)


def test_batch_identify_top_candidate(store, people):
    _, uuids = people
    probes = [mix(e0=0.9), mix(e6=1.0), mix(e2=0.45), mix(e3=0.39)]
    code, found, candidates = store.batch_identify_top_candidate(probes)
    assert (code, found) == (qlsdk.NO_ERROR, [True, False, True, False])
    assert [(c.UUID, c.similarity_measure) for c in candidates] == [
        (uuids[0], float(np.float32(0.9))), ("", 0.0), (uuids[2], float(np.float32(0.45))), ("", 0.0)]
    assert [c.match_probability for c in candidates] == pytest.approx(
        [probability(0.9, "zed5"), 0.0, probability(0.45, "zed5"), 0.0], rel=1e-6)
    assert store.batch_identify_top_candidate(probes, 0.38)[1] == [True, False, True, True]
    assert store.batch_identify_top_candidate([]) == (qlsdk.NO_ERROR, [], [])
    with pytest.raises(TypeError):
        store.batch_identify_top_candidate([probes[0], None])


def identities_text(listing):
    """The identity listing as the SDK prints it: two-space indent, members in byte order."""
    lines = ["{"]
    items = sorted(listing.items(), key=lambda kv: kv[0].encode())
    for k, (identity, uuids) in enumerate(items):
        lines.append(f'  "{identity}": [')
        lines += [f'    "{u}"' + ("," if j < len(uuids) - 1 else "") for j, u in enumerate(uuids)]
        lines.append("  ]" + ("," if k < len(items) - 1 else ""))
    return "\n".join(lines + ["}"])


def test_collection_identities_metadata_and_names(store, people):
    name, uuids = people
    code, text = store.get_collection_identities(name)
    assert code == qlsdk.NO_ERROR
    alice = json.loads(text)["alice"]                   # the order within one identity is not fixed
    assert sorted(alice) == sorted(uuids[:2])
    assert text == ('{\n  "alice": [\n    "%s",\n    "%s"\n  ],\n  "bob": [\n    "%s"\n  ],\n'
                    '  "\u00c9mile": [\n    "%s"\n  ]\n}' % (alice[0], alice[1], uuids[2], uuids[3]))
    assert text == identities_text({"bob": [uuids[2]], "\u00c9mile": [uuids[3]], "alice": alice})

    code, meta = store.get_collection_metadata(name)
    assert code == qlsdk.NO_ERROR
    assert (meta.collection_name, meta.num_identities, meta.num_faceprints, meta.model_name) == (name, 3, 4, "zed5")
    assert not meta.model_options.fr_vector_compression
    assert store.get_collection_names() == (qlsdk.NO_ERROR, [name])


def test_removal(store, people):
    name, uuids = people
    assert store.remove_by_UUID(uuids[1]) == qlsdk.NO_ERROR
    assert store.remove_by_UUID(uuids[1]) == qlsdk.NO_RECORD_FOUND
    assert store.remove_by_identity("bob".encode()) == (qlsdk.NO_ERROR, 1)
    assert store.remove_by_identity("bob")[0] == qlsdk.NO_RECORD_FOUND
    assert store.get_collection_identities(name)[1] == identities_text({"alice": [uuids[0]], "\u00c9mile": [uuids[3]]})
    assert store.identify_top_candidate(mix(e2=0.9))[1] is False
    assert store.identify_top_candidate(mix(e1=0.9))[1] is False
    assert store.remove_by_identity("alice") == (qlsdk.NO_ERROR, 1)
    assert store.get_collection_metadata(name)[1].num_faceprints == 1


# Texts are str or bytes; anything else, a bytearray included, matches no
# signature and nothing is called.
@pytest.mark.parametrize("method", [
    "create_database_connection", "create_load_collection", "create_collection", "load_collection",
    "delete_collection", "remove_by_UUID", "remove_by_identity", "get_collection_metadata",
    "get_collection_identities", "json_to_faceprint",
])
@pytest.mark.parametrize("text", [bytearray(b"people"), 5, None])
def test_text_arguments_take_only_str_and_bytes(store, method, text):
    with pytest.raises(TypeError):
        getattr(store, method)(text)


def test_enroll_identity_takes_only_str_and_bytes(store):
    with pytest.raises(TypeError):
        store.enroll_faceprint(mix(e1=1.0), bytearray(b"alice"))


def test_collection_lifecycle_and_refusals(store, people):
    name, _ = people
    with pytest.raises(RuntimeError, match="^Collection name cannot be empty$"):
        store.create_collection("")
    with pytest.raises(RuntimeError, match="does not match"):
        store.enroll_faceprint(faceprint([1.0, 0.0]), "short")       # not the collection's kind
    with pytest.raises(RuntimeError, match="does not match"):
        store.identify_top_candidate(faceprint([1.0] + [0.0] * (DIM - 1), model="lite"))
    with pytest.raises(TypeError):
        store.enroll_faceprint(None, "nobody")
    # Identities are bytes: one that is not UTF-8 enrols, and reading it back
    # as text raises (the listing with the JSON library's error).
    code, uuid = store.enroll_faceprint(mix(e5=1.0), b"\xff")
    assert code == qlsdk.NO_ERROR
    with pytest.raises(UnicodeDecodeError):
        store.identify_top_candidate(mix(e5=1.0))[2].identity
    with pytest.raises(RuntimeError, match="invalid UTF-8"):
        store.get_collection_identities(name)
    assert store.remove_by_UUID(uuid) == qlsdk.NO_ERROR
    assert store.get_collection_identities(name)[0] == qlsdk.NO_ERROR
    assert store.delete_collection(name) == qlsdk.NO_ERROR
    assert store.get_collection_identities(name) == (qlsdk.NO_COLLECTION_FOUND, "null")
    assert store.get_collection_names() == (qlsdk.NO_ERROR, [])
