#!/usr/bin/env python3
"""Whole-network inference time of the project's runtime next to the ncnn
Python package and OpenVINO, on the same networks, weights and input, in the
same run.

Run (one command; it brings the nn_bench target of the build folder up to
date and makes its own virtual environment with the peers on first use):
    python3 bench/nn/nn_bench.py                  # quiet machine
    python3 bench/nn/nn_bench.py --loads 0,2x     # and under 2 x CPUs busy processes

OpenVINO runs the network converted to ONNX by param_to_onnx.py (f32
precision hint, latency hint, the row's thread count), in a process of its
own (openvino_peer.py).  Before a row is timed, every output of the converted
network is checked against ours on the same input (at most 1e-4 of the
largest magnitude of our output); a row that fails the check is not timed.

Prints one row per network, input size and thread count: the median time of
one inference (new extractor, input, every output extracted) of each
runtime with its spread (interquartile range over the median), the ratios
ours / peer (below 1 = ours is faster) and the 1-minute load average when
the row ended.  The header names the CPU and its vector extensions.  With
--baseline-bin, a second build of nn_bench (another revision of the
runtime, built outside the repository) runs in the same alternating rounds
and a column ours / baseline is added.  Nothing is asserted.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from bench_common import ROOT, BusyProcesses, venv_python  # noqa: E402

PEER_MODULES = ["ncnn", "numpy", "openvino", "onnx"]

# (reference case, input sizes as (w, h)); None = the size of the reference
# input.  Face detector: the 640 x 480 frame at the working scales of a
# 40-pixel and of the dynamic (16-pixel) smallest face; object detector: the
# two model sizes for a 640 x 480 frame.
CASES = [
    ("face_detector", [(256, 192), (640, 480)]),
    ("recognizer_lite", [None]),
    ("recognizer_lite_v2", [None]),
    ("recognizer_full", [None]),
    ("recognizer_zed5", [None]),
    ("landmarks106", [None]),
    ("antispoof_cdc", [None]),
    ("antispoof_resnet", [None]),
    ("antispoof_ensemble", [None]),
    ("objects", [(480, 352), (288, 224)]),
    ("posenet", [None]),
]


def arguments():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(ROOT / "build"), help="build folder (default: build)")
    ap.add_argument("--bench-bin", help="nn_bench program (default: <build>/bench/nn/nn_bench, rebuilt when out of date)")
    ap.add_argument("--venv", help="the peers' virtual environment (default: <build>/bench-nn-venv)")
    ap.add_argument("--shared", help="shared data folder (default: $QL_SHARED_DIR or ../shared)")
    ap.add_argument("--runs", type=int, default=40, help="timed runs per runtime and cell")
    ap.add_argument("--rounds", type=int, default=4, help="alternations of the runtimes per cell")
    ap.add_argument("--budget", type=float, default=20.0,
                    help="seconds per peer and cell after which a peer takes fewer runs (at least 1 a round)")
    ap.add_argument("--threads", default="1,4")
    ap.add_argument("--only", help="comma-separated case names")
    ap.add_argument("--peers", default="ncnn,openvino", help="ncnn, openvino or both")
    ap.add_argument("--loads", default="0",
                    help="busy processes per table, comma-separated; Nx = N times the CPU count (e.g. 0,2x)")
    ap.add_argument("--busy-seconds", type=float, default=3600.0, help="a busy process ends itself after this")
    ap.add_argument("--baseline-bin", help="a second nn_bench build (another revision) timed in the same rounds")
    ap.add_argument("--keep-onnx", help="folder to keep the converted ONNX models in")
    return ap.parse_args()


def enter_venv(args):
    """Runs the rest of the script in the peers' virtual environment,
    making it first when needed."""
    probe = "import " + ", ".join(PEER_MODULES)
    if subprocess.run([sys.executable, "-c", probe], capture_output=True).returncode == 0:
        return
    venv = args.venv or os.path.join(args.build, "bench-nn-venv")
    python = venv_python(venv, PEER_MODULES, PEER_MODULES)
    os.execv(python, [python, __file__] + sys.argv[1:])


def bench_binary(args):
    """--bench-bin as given, else the build folder's nn_bench, brought up to
    date with the sources first (a no-op when it is), so that a table taken
    after a change of the runtime times the changed runtime."""
    if args.bench_bin:
        return args.bench_bin
    subprocess.run(["cmake", "--build", args.build, "--target", "nn_bench"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(args.build, "bench", "nn", "nn_bench")


def shared_dir(arg):
    if arg:
        return arg
    if os.environ.get("QL_SHARED_DIR"):
        return os.environ["QL_SHARED_DIR"]
    return str(ROOT.parent / "shared")


def busy_count(text):
    return int(text[:-1]) * os.cpu_count() if text.endswith("x") else int(text)


# Vector extensions worth naming, in the order /proc/cpuinfo may list them.
VECTOR_FLAGS = ["sse4_2", "avx", "avx2", "fma", "f16c", "avx512f", "avx512dq", "avx512cd", "avx512bw", "avx512vl",
                "avx512ifma", "avx512vbmi", "avx512_vbmi2", "avx512_vnni", "avx_vnni", "avx512_bitalg",
                "avx512_vpopcntdq", "avx512_bf16", "avx512_fp16", "amx_tile", "amx_bf16", "amx_int8", "asimd", "sve"]


def cpu_description():
    """(model name, vector extensions present) from /proc/cpuinfo."""
    model, flags = "unknown CPU", set()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                key = key.strip()
                if key == "model name" and model == "unknown CPU":
                    model = value.strip()
                elif key in ("flags", "Features") and not flags:
                    flags = set(value.split())
    except OSError:
        pass
    return model, [x for x in VECTOR_FLAGS if x in flags]


def main():
    args = arguments()
    enter_venv(args)
    from nn_runner import Runner  # needs the peers' packages: imported inside the environment

    peers = [p for p in args.peers.split(",") if p]
    runner = Runner(bench_binary(args), args.baseline_bin, shared_dir(args.shared), peers, args.runs, args.rounds,
                    args.budget)
    model, vector = cpu_description()
    print("CPU: %s, %d logical CPUs; vector extensions: %s" % (model, os.cpu_count(), " ".join(vector) or "none"))
    print(runner.versions())
    print("%d runs per runtime and cell in %d alternating rounds, median ms of one inference; "
          "ratio = ours / peer" % (args.runs, args.rounds))
    if args.baseline_bin:
        print("baseline: %s" % args.baseline_bin)
    only = set(args.only.split(",")) if args.only else None
    threads = [int(t) for t in args.threads.split(",")]
    cases = [(case, sizes) for case, sizes in CASES if not only or case in only]
    if args.keep_onnx:
        os.makedirs(args.keep_onnx, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        try:
            cells = runner.prepare(cases, threads, args.keep_onnx or tmp, tmp)
            for load in args.loads.split(","):
                busy = busy_count(load)
                with BusyProcesses(busy, args.busy_seconds):
                    print("\n%d busy processes; load average at start: %.2f %.2f %.2f" % ((busy,) + os.getloadavg()))
                    runner.table(cells)
                    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())
        finally:
            runner.close()


if __name__ == "__main__":
    main()
