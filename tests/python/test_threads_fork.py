"""SDKs built and dropped from several threads, and forks while other threads
log, infer, search and build SDKs.  Each scenario runs in a new interpreter:
what it exercises is process-wide state set up by the first SDKs of a
process, and a test process that forks should hold no threads of its own."""
import os
import subprocess
import sys
import textwrap

import pytest

import qlsdk

COMMON = """
    import os, sys, threading, time
    import qlsdk

    def options(detector=False):
        o = qlsdk.ConfigurationOptions()  # the LITE networks are built in
        o.dbms = qlsdk.NONE
        o.fr_model = qlsdk.LITE
        modules = qlsdk.InitializeModule()
        modules.face_detector = detector
        o.initialize_module = modules
        return o
"""

# Four threads build and drop SDKs for a while, all starting at once; prints
# how many were built.
CHURN = COMMON + """
    seconds = float(sys.argv[1])
    built = [0] * 4
    start = threading.Barrier(4)

    def build(i):
        o = options(detector=i % 2 == 0)
        start.wait()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            sdk = qlsdk.SDK(o)
            del sdk
            built[i] += 1

    threads = [threading.Thread(target=build, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("built", sum(built), file=sys.stderr)
"""

# Forks for a few seconds while four threads log, search, infer and build
# SDKs; every child searches, computes a Faceprint from a chip, builds an SDK
# and exits.
# Prints the counts of forks, hung, crashed and wrong children.
FORKS = COMMON + """
    photo, seconds = sys.argv[1], float(sys.argv[2])
    main = qlsdk.SDK(options())
    assert main.set_image(photo) == qlsdk.NO_ERROR
    found, face = main.detect_largest_face()
    assert found
    chip = main.extract_aligned_face(face)
    code, probe = main.get_face_feature_vector(chip)
    assert code == qlsdk.NO_ERROR
    assert main.create_load_collection("people") == qlsdk.NO_ERROR
    assert main.enroll_faceprint(probe, "ann")[0] == qlsdk.NO_ERROR
    stop = threading.Event()

    def search(threshold):  # a threshold above one logs a WARN line per search
        sdk = qlsdk.SDK(options())
        while not stop.is_set():
            sdk.identify_top_candidate(probe, threshold)

    def infer():
        sdk = qlsdk.SDK(options())
        sdk.set_image(photo)
        while not stop.is_set():
            hit, box = sdk.detect_largest_face()
            if hit:
                sdk.get_face_feature_vector(box)

    def build():
        while not stop.is_set():
            qlsdk.SDK(options())

    workers = [threading.Thread(target=search, args=(1.5,)), threading.Thread(target=search, args=(0.5,)),
               threading.Thread(target=infer), threading.Thread(target=build)]
    for w in workers:
        w.start()

    def child():
        code, hit, c = main.identify_top_candidate(probe, 1.01)
        ok = code == qlsdk.NO_ERROR and not hit
        code, hit, c = main.identify_top_candidate(probe, 0.5)
        ok = ok and code == qlsdk.NO_ERROR and hit and c.identity == "ann"
        code, again = main.get_face_feature_vector(chip)
        ok = ok and code == qlsdk.NO_ERROR and list(again.feature_vector) == list(probe.feature_vector)
        qlsdk.SDK(options())
        return ok

    forks = hung = crashed = wrong = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and forks < 40:
        time.sleep(0.005)
        pid = os.fork()
        if pid == 0:
            try:
                ok = child()
            except BaseException:
                ok = False
            sys.stdout.flush()
            os._exit(0 if ok else 1)
        forks += 1
        deadline = time.monotonic() + 10
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                if os.WIFSIGNALED(status):
                    crashed += 1
                elif os.WEXITSTATUS(status) != 0:
                    wrong += 1
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                hung += 1
                break
            time.sleep(0.01)
    stop.set()
    for w in workers:
        w.join()
    print("forks", forks, hung, crashed, wrong, file=sys.stderr)
"""


def run(source, *args):
    """Starts a new interpreter on source; the process, whose standard output
    (the SDK's log) is dropped."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(qlsdk.__file__)), QL_LOG_LEVEL="INFO")
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(source), *map(str, args)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)


def last_line(process, timeout):
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        pytest.fail("the process did not finish in time")
    assert process.returncode == 0, err.decode()
    return err.decode().strip().splitlines()[-1].split()


def test_four_threads_build_and_drop_sdks_in_several_processes():
    processes = [run(CHURN, 1.5) for _ in range(3)]
    for p in processes:
        word, built = last_line(p, timeout=60)
        assert word == "built" and int(built) >= 4


def test_children_forked_beside_busy_threads_search_and_exit(photos):
    word, *counts = last_line(run(FORKS, photos / "astronaut.png", 3), timeout=300)
    forks, hung, crashed, wrong = map(int, counts)
    assert word == "forks" and forks > 0
    assert (hung, crashed, wrong) == (0, 0, 0)
