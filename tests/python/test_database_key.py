"""Options that ask for database encryption without a key are refused at every
collection call, whichever SDK built the process-wide matcher, so Faceprints
are never stored in clear by mistake (for example from unpickled options,
which carry the flag but never the key)."""
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

import qlsdk

NO_KEY = "Must provide encryption key if encryption is enabled"


def keyless(dbms):
    options = qlsdk.ConfigurationOptions()
    options.dbms = dbms
    options.encrypt_database.enable_encryption = True
    options.encrypt_database.key = "secret"
    # A pickled copy keeps the flag and drops the key.
    return pickle.loads(pickle.dumps(options))


def faceprint():
    fp = qlsdk.Faceprint()
    fp.feature_vector, fp.model_name = [1.0, 0.0], "zed5"
    return fp


CALLS = {
    "create_database_connection": lambda sdk, path: sdk.create_database_connection(path),
    "create_load_collection": lambda sdk, path: sdk.create_load_collection("people"),
    "enroll_faceprint": lambda sdk, path: sdk.enroll_faceprint(faceprint(), "ann"),
    "get_collection_names": lambda sdk, path: sdk.get_collection_names(),
    "identify_top_candidate": lambda sdk, path: sdk.identify_top_candidate(faceprint()),
}


@pytest.mark.parametrize("dbms", [qlsdk.SQLITE, qlsdk.POSTGRESQL], ids=["sqlite", "postgresql"])
@pytest.mark.parametrize("call", CALLS)
def test_collection_calls_refuse_options_without_a_key(tmp_path, dbms, call):
    sdk = qlsdk.SDK(keyless(dbms))
    path = str(tmp_path / "faces.db") if dbms == qlsdk.SQLITE else "host=127.0.0.1 port=1 dbname=none"
    with pytest.raises(RuntimeError, match=f"^{NO_KEY}$"):
        CALLS[call](sdk, path)
    assert not os.listdir(tmp_path)


def test_memory_only_options_without_a_key_are_refused_too():
    sdk = qlsdk.SDK(keyless(qlsdk.NONE))
    assert sdk.create_database_connection("") == qlsdk.NO_ERROR  # nothing to connect to
    with pytest.raises(RuntimeError, match=f"^{NO_KEY}$"):
        sdk.create_load_collection("people")


# In a new process, run in an empty folder: with "first", these options are
# the first to reach the matcher and the connection is refused with no
# database file made; with "later", a memory-only SDK without encryption has
# built the matcher, and these options still store nothing (they would get
# that matcher).
CHILD = textwrap.dedent("""
    import os, pickle, sys
    import qlsdk
    options = pickle.load(sys.stdin.buffer)
    target, order = sys.argv[1:]
    if order == "later":
        plain = qlsdk.ConfigurationOptions()
        plain.dbms = qlsdk.NONE
        assert qlsdk.SDK(plain).create_load_collection("people") == qlsdk.NO_ERROR
    sdk = qlsdk.SDK(options)
    fp = qlsdk.Faceprint()
    fp.feature_vector, fp.model_name = [1.0, 0.0], "zed5"
    for call in (lambda: sdk.create_database_connection(target), lambda: sdk.create_load_collection("people"),
                 lambda: sdk.enroll_faceprint(fp, "ann")):
        try:
            print(call())
        except RuntimeError as e:
            print(e)
    print(os.listdir("."))
""")


@pytest.mark.parametrize("order", ["first", "later"])
@pytest.mark.parametrize("dbms, target", [(qlsdk.SQLITE, "faces.db"),
                                          (qlsdk.POSTGRESQL, "host=127.0.0.1 port=1 dbname=none")],
                         ids=["sqlite", "postgresql"])
def test_connections_of_a_new_process_are_refused(tmp_path, dbms, target, order):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(qlsdk.__file__)))
    done = subprocess.run([sys.executable, "-c", CHILD, target, order], input=pickle.dumps(keyless(dbms)),
                          capture_output=True, env=env, cwd=tmp_path, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode().splitlines()[-4:] == [NO_KEY, NO_KEY, NO_KEY, "[]"]
