"""Collections are the process's: a later SDK that asks for encryption the
process-wide matcher does not give is refused what would store (nothing is
stored in clear) and served the rest; Faceprints holding NaN or infinity are
refused, those longer than unit are compared as their direction, identities
of any bytes are taken.  Tests that need a matcher of their own run in a new
process."""
import math
import os
import sqlite3
import subprocess
import sys
import textwrap

import pytest

import qlsdk

NOT_FINITE = "[Error] Faceprint feature vector holds NaN or infinity; it cannot be compared, enrolled or searched"
LOOKS_RANDOM = ("[Error] Faceprint feature vector holds values of 2^64 or more beside ordinary ones, as random bits "
                "do; a load could not tell its row from one written with another key, so it cannot be enrolled")


def faceprint(values):
    fp = qlsdk.Faceprint()
    fp.feature_vector, fp.model_name, fp.sdk_version = list(values), "zed5", "0.30.12705"
    return fp


def run_child(source, *args, cwd, **environment):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(qlsdk.__file__)), QL_LOG_LEVEL="OFF",
               **environment)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(source), *args], capture_output=True, env=env,
                          cwd=cwd, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode().splitlines()


# The first SDK builds the matcher over faces.db; the second asks for other
# encryption and tries every kind of collection call.
MIXED = """
    import sys
    import qlsdk

    def options(encrypted, key):
        o = qlsdk.ConfigurationOptions()
        o.dbms = qlsdk.SQLITE
        o.encrypt_database.enable_encryption = encrypted
        o.encrypt_database.key = key
        return o

    first, second = (options(e == "on", k) for e, k in (sys.argv[1:3], sys.argv[3:5]))
    a = qlsdk.SDK(first)
    fp = qlsdk.Faceprint()
    fp.feature_vector, fp.model_name = [1.0, 0.0], "zed5"
    assert a.create_database_connection("faces.db") == qlsdk.NO_ERROR
    assert a.create_load_collection("people") == qlsdk.NO_ERROR
    assert a.enroll_faceprint(fp, "ann")[0] == qlsdk.NO_ERROR
    b = qlsdk.SDK(second)
    for call in (lambda: b.enroll_faceprint(fp, "bob"), lambda: b.create_load_collection("people"),
                 lambda: b.create_collection("others"), lambda: b.identify_top_candidate(fp)[:2],
                 lambda: b.get_collection_names(), lambda: b.remove_by_identity("ann")):
        try:
            print("answered", call())
        except RuntimeError as e:
            print(e)
"""


@pytest.mark.parametrize("first, second, held", [
    (("off", ""), ("on", "secret"), "does not encrypt the database"),
    (("on", "k1"), ("on", "k2"), "encrypts with another key"),
    (("on", "k1"), ("on", "k1 "), "encrypts with another key"),
], ids=["plain-then-encrypted", "another-key", "trailing-blank"])
def test_a_later_sdk_asking_for_other_encryption_is_refused_storing_and_served_reading(tmp_path, first, second,
                                                                                      held):
    lines = run_child(MIXED, *first, *second, cwd=tmp_path)
    expected = ("Error, the process's matcher was built by another SDK with other settings: it " + held +
                ", so this SDK's encrypt_database cannot be honoured for what it stores.  The matcher and its loaded "
                "collection are shared by every SDK of the process: give them all the same encrypt_database")
    assert lines[-6:] == [expected] * 3 + [
        "answered (<ERRORCODE.NO_ERROR: 0>, True)",
        "answered (<ERRORCODE.NO_ERROR: 0>, ['people'])",
        "answered (<ERRORCODE.NO_ERROR: 0>, 1)",
    ]
    with sqlite3.connect(tmp_path / "faces.db") as db:
        assert db.execute("SELECT count(*) FROM people").fetchone() == (0,)  # bob never written, ann removed
        assert db.execute("SELECT name FROM sqlite_master WHERE name LIKE 'others%'").fetchall() == []


def test_a_later_sdk_with_the_same_encryption_shares_the_matcher(tmp_path):
    lines = run_child(MIXED, "on", "k1", "on", "k1", cwd=tmp_path)
    assert lines[0].startswith("answered (<ERRORCODE.NO_ERROR")


@pytest.mark.parametrize("bad", [[math.nan, 0.0], [math.inf, 0.0], [-math.inf, 0.0], [1e30, math.nan]],
                         ids=["nan", "inf", "-inf", "1e30-and-nan"])
def test_faceprints_not_finite_are_not_compared(bad):
    good, odd = faceprint([1.0, 0.0]), faceprint(bad)
    sdk = qlsdk.SDK()
    for code, probability, similarity in (sdk.get_similarity(good, odd), sdk.get_similarity(odd, good),
                                          odd.compare(good)):
        assert code == qlsdk.FAILED
        assert similarity == 0.0  # the caller's initial value, untouched
    assert sdk.get_similarity(good, faceprint([0.0, 0.0]))[0] == qlsdk.NO_ERROR  # shorter can only lose


@pytest.mark.parametrize("long, similarity", [([1e30, 1e30], math.sqrt(0.5)), ([30.0, 0.0], 1.0),
                                               ([1.0006, 0.0], 1.0), ([0.0, 5.0], 0.0)],
                         ids=["1e30", "norm-30", "norm-1.0006", "orthogonal"])
def test_faceprints_longer_than_unit_are_compared_as_their_direction(long, similarity):
    good, odd = faceprint([1.0, 0.0]), faceprint(long)
    sdk = qlsdk.SDK()
    for code, _, got in (sdk.get_similarity(good, odd), sdk.get_similarity(odd, good), odd.compare(good)):
        assert code == qlsdk.NO_ERROR
        assert got == pytest.approx(similarity, abs=1e-6)


# A memory-only matcher: Faceprints not finite are refused at enrolment and
# search, one that a load would take for random bits at enrolment; one
# longer than unit is searched as its direction; identities of any bytes
# enrol, and reading one that is not UTF-8 back as text raises.
MEMORY = """
    import math
    import qlsdk
    o = qlsdk.ConfigurationOptions()
    o.dbms = qlsdk.NONE
    sdk = qlsdk.SDK(o)
    assert sdk.create_load_collection("people") == qlsdk.NO_ERROR

    def fp(values):
        f = qlsdk.Faceprint()
        f.feature_vector, f.model_name = values, "zed5"
        return f

    for call in (lambda: sdk.enroll_faceprint(fp([math.nan, 0.0]), "ann"),
                 lambda: sdk.identify_top_candidate(fp([math.inf, 0.0])),
                 lambda: sdk.identify_top_candidates(fp([-math.inf, 0.0]), 3),
                 lambda: sdk.enroll_faceprint(fp([1e30, 1e30]), "mallory"),
                 lambda: sdk.identify_top_candidate(fp([30.0, 0.0]))[:2]):
        try:
            print("answered", call())
        except RuntimeError as e:
            print(e)
    print(sdk.enroll_faceprint(fp([1.0, 0.0]), b"caf\\xe9")[0])
    try:
        sdk.identify_top_candidate(fp([1.0, 0.0]))[2].identity
    except UnicodeDecodeError:
        print("UnicodeDecodeError")
"""


def test_faceprints_not_finite_are_refused_longer_ones_searched_and_identities_are_bytes(tmp_path):
    lines = run_child(MEMORY, cwd=tmp_path)
    assert lines == [NOT_FINITE] * 3 + [LOOKS_RANDOM, "answered (<ERRORCODE.NO_ERROR: 0>, False)",
                                        "ERRORCODE.NO_ERROR", "UnicodeDecodeError"]


# The SQLite database is a file: its name is taken as the file system
# encodes it, and a NUL, which would end the name early, is refused before
# the matcher is built.
DATABASE_PATHS = """
    import os
    import pathlib
    import qlsdk

    o = qlsdk.ConfigurationOptions()
    o.dbms = qlsdk.SQLITE
    sdk = qlsdk.SDK(o)
    for path in ("faces.db\\0other", b"faces.db\\0other"):
        try:
            sdk.create_database_connection(path)
        except ValueError as e:
            print(e)
    print(sdk.create_database_connection(pathlib.Path(os.fsdecode(b"faces \\xff.db"))))
    print(sdk.create_load_collection("people"))
"""


def test_database_file_names(tmp_path):
    assert run_child(DATABASE_PATHS, cwd=tmp_path) == ["embedded null byte"] * 2 + ["ERRORCODE.NO_ERROR"] * 2
    assert sorted(os.listdir(os.fsencode(tmp_path))) == [b"faces \xff.db"]


# A connection text given as str goes to the database library as UTF-8,
# which both libraries take whatever the locale; under the C locale the
# file system encoding is ASCII, and a non-ASCII file name or PostgreSQL
# password would not encode.  bytes go as they are, and a path object is
# still a path, encoded as os.fsencode does.
LOCALE_FREE = """
    import pathlib
    import sys
    import qlsdk

    print(sys.getfilesystemencoding())
    o = qlsdk.ConfigurationOptions()
    o.dbms = qlsdk.SQLITE
    sdk = qlsdk.SDK(o)
    print(sdk.create_database_connection("caf\\u00e9.db"))
    print(sdk.create_load_collection("people"))
    print(sdk.create_database_connection(b"\\xc3\\xa9t\\xc3\\xa9.db"))
    try:
        sdk.create_database_connection(pathlib.Path("caf\\u00e9 2.db"))
    except UnicodeEncodeError:
        print("UnicodeEncodeError")
"""


def test_database_connection_text_is_utf8_under_any_locale(tmp_path):
    lines = run_child(LOCALE_FREE, cwd=tmp_path, LC_ALL="C", PYTHONUTF8="0", PYTHONCOERCECLOCALE="0")
    assert lines == ["ascii", "ERRORCODE.NO_ERROR", "ERRORCODE.NO_ERROR", "ERRORCODE.NO_ERROR", "UnicodeEncodeError"]
    assert sorted(os.listdir(os.fsencode(tmp_path))) == ["caf\u00e9.db".encode(), "\u00e9t\u00e9.db".encode()]
    with sqlite3.connect(tmp_path / "caf\u00e9.db") as db:
        assert ("people",) in db.execute("SELECT name FROM sqlite_master WHERE type='table'").fetchall()
