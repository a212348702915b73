#!/usr/bin/env python3
"""Whole-network inference time of the project's runtime next to the ncnn
Python package, on the same param, weights and input, in the same run.

Setup (once, in a virtual environment of its own):
    python3 -m venv .venv-nnbench
    .venv-nnbench/bin/pip install ncnn numpy
Run (after building the nn_bench target):
    .venv-nnbench/bin/python bench/nn/nn_bench.py --bench-bin build/bench/nn/nn_bench

Prints one row per network, input size and thread count: the median time of
one inference (new extractor, input, every output extracted) of each
runtime with its spread (interquartile range over the median) and the ratio
ours / ncnn (below 1 = faster).  The header names the CPU and its vector
extensions; the load average is printed before and after.  With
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
import time

import numpy as np

try:
    import ncnn
except ImportError:
    sys.exit("the ncnn package is missing: pip install ncnn (see the docstring)")

HERE = os.path.dirname(os.path.abspath(__file__))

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


def shared_dir(arg):
    if arg:
        return arg
    if os.environ.get("QL_SHARED_DIR"):
        return os.environ["QL_SHARED_DIR"]
    return os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared"))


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


def spread(times):
    """Interquartile range over the median."""
    q1, q2, q3 = np.percentile(times, [25, 50, 75])
    return (q3 - q1) / q2 if q2 > 0 else 0.0


def make_input(case_dir, spec, size, tmp):
    """Writes the input tensor; returns (path, w, h, c, array)."""
    ref = np.fromfile(os.path.join(case_dir, spec["file"]), dtype=np.float32)
    if spec["dims"] == 1:
        return os.path.join(case_dir, spec["file"]), spec["w"], 0, 0, ref.copy()
    w, h, c = spec["w"], spec["h"], spec["c"]
    if size is None or tuple(size) == (w, h):
        return os.path.join(case_dir, spec["file"]), w, h, c, ref.reshape(c, h, w).copy()
    w, h = size
    rng = np.random.default_rng(20261213)
    arr = rng.uniform(ref.min(), ref.max(), size=(c, h, w)).astype(np.float32)
    path = os.path.join(tmp, "in_%dx%d.f32" % (w, h))
    arr.tofile(path)
    return path, w, h, c, arr


def time_ncnn(net, in_name, src, outputs, runs):
    times = []
    for r in range(runs + 3):
        # A private copy: light mode may run layers in place on the input.
        m = src.clone()
        t0 = time.perf_counter()
        ex = net.create_extractor()
        ex.input(in_name, m)
        for o in outputs:
            ex.extract(o)
        del ex
        t1 = time.perf_counter()
        if r >= 3:
            times.append((t1 - t0) * 1000.0)
    return times


def time_ours(bench_bin, param, weights, in_name, path, w, h, c, outputs, threads, runs):
    cmd = [bench_bin, param, weights, in_name, str(w), str(h), str(c), path, ",".join(outputs), str(threads),
           str(runs)]
    # The runtime runs the linear algebra library single-threaded inside its
    # own split; the library's thread pool, started when a process loads it,
    # would otherwise spin for its first tenth of a second, beside the timed
    # runs of this short-lived process.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    res = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if res.returncode != 0:
        return None, res.stderr.strip().splitlines()[-1:] or ["exit %d" % res.returncode]
    vals = {}
    for line in res.stdout.splitlines():
        parts = line.split()
        if parts:
            vals[parts[0]] = parts[1:]
    note = [] if vals.get("status", ["0"])[0] == "0" else ["extract status %s" % vals["status"][0]]
    return [float(t) for t in vals["times_ms"]], note


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench-bin", default=os.path.join(HERE, "..", "..", "build", "bench", "nn", "nn_bench"))
    ap.add_argument("--shared", help="shared data folder (default: $QL_SHARED_DIR or ../shared)")
    ap.add_argument("--runs", type=int, default=40, help="timed runs per runtime and cell")
    ap.add_argument("--rounds", type=int, default=4, help="alternations of the two runtimes per cell")
    ap.add_argument("--threads", default="1,4")
    ap.add_argument("--only", help="comma-separated case names")
    ap.add_argument("--baseline-bin", help="a second nn_bench build (another revision) timed in the same rounds")
    args = ap.parse_args()

    shared = shared_dir(args.shared)
    models = os.path.join(shared, "models")
    refs = os.path.join(shared, "reference", "nn", "models")
    threads_list = [int(t) for t in args.threads.split(",")]
    only = set(args.only.split(",")) if args.only else None

    model, vector = cpu_description()
    print("CPU: %s, %d logical CPUs; vector extensions: %s" % (model, os.cpu_count(), " ".join(vector) or "none"))
    print("ncnn package %s; %d runs per runtime and cell in %d alternating rounds, median of one inference" %
          (ncnn.__version__, args.runs, args.rounds))
    if args.baseline_bin:
        print("baseline: %s" % args.baseline_bin)
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    header = "%-20s %-10s %3s %10s %6s %10s %6s %7s" % ("network", "input", "thr", "ours ms", "spread", "ncnn ms",
                                                         "spread", "ratio")
    if args.baseline_bin:
        header += " %10s %6s %7s" % ("base ms", "spread", "/base")
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as tmp:
        for case, sizes in CASES:
            if only and case not in only:
                continue
            case_dir = os.path.join(refs, case)
            man = json.load(open(os.path.join(case_dir, "manifest.json")))
            param = os.path.join(models, man["param"])
            weights = os.path.join(models, man["weights"])
            spec = man["inputs"][0]
            outputs = [o["name"] for o in man["outputs"]]
            for size in sizes:
                path, w, h, c, arr = make_input(case_dir, spec, size, tmp)
                label = "%dx%d" % (w, h) if h else "%d" % w
                for t in threads_list:
                    net = ncnn.Net()
                    net.opt.num_threads = t
                    net.load_param(param)
                    if os.path.getsize(weights) > 0:
                        net.load_model(weights)
                    src = ncnn.Mat(arr)
                    # Alternate the two runtimes in rounds so that a burst of
                    # other load on the machine hits both alike.
                    ours, theirs, base, note = [], [], [], []
                    per_round = max(1, args.runs // args.rounds)
                    for _ in range(args.rounds):
                        got, note = time_ours(args.bench_bin, param, weights, spec["name"], path, w, h, c, outputs,
                                              t, per_round)
                        if got is None:
                            ours = None
                            break
                        ours += got
                        theirs += time_ncnn(net, spec["name"], src, outputs, per_round)
                        if args.baseline_bin and base is not None:
                            got_base, _ = time_ours(args.baseline_bin, param, weights, spec["name"], path, w, h, c,
                                                    outputs, t, per_round)
                            base = None if got_base is None else base + got_base
                    if not theirs:
                        theirs = time_ncnn(net, spec["name"], src, outputs, args.runs)
                    theirs_ms = float(np.median(theirs))
                    ours_ms = float(np.median(ours)) if ours else None
                    ratio = "%7.2f" % (ours_ms / theirs_ms) if ours_ms else "    n/a"
                    ours_s = "%10.3f %5.0f%%" % (ours_ms, 100 * spread(ours)) if ours_ms else "%17s" % "failed"
                    row = "%-20s %-10s %3d %s %10.3f %5.0f%% %s" % (case, label, t, ours_s, theirs_ms,
                                                                   100 * spread(theirs), ratio)
                    if args.baseline_bin:
                        if base:
                            base_ms = float(np.median(base))
                            row += " %10.3f %5.0f%% %s" % (base_ms, 100 * spread(base),
                                                           "%7.2f" % (ours_ms / base_ms) if ours_ms else "    n/a")
                        else:
                            row += " %17s %7s" % ("failed", "n/a")
                    print(row + (" " + " ".join(note) if note else ""))
                    sys.stdout.flush()
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
