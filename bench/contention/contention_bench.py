#!/usr/bin/env python3
"""Speed of the SDK while other processes keep the machine busy, next to the
ncnn Python package running the same networks under the same load.

Run (after building the qlsdk and ql_models targets):
    python3 bench/contention/contention_bench.py --build build

The ncnn package is installed on first use into a virtual environment of the
benchmark's own (--venv, default: <build>/bench-contention-venv), never into
the system interpreter.

For each load K (--loads, default 0, the CPU count and twice the CPU count)
K busy processes spin (each stops by itself after --busy-seconds, and the
driver ends them once the load's rows are measured).  Under that load the SDK
and the peer alternate, each in a process of its own, for --rounds rounds at
each thread setting: "default" (OMP_NUM_THREADS unset: the hardware count,
capped per network as the SDK caps it) and 1 thread.  The calls, on the
640 x 480 cut of a shared photo:
  detect_faces             SDK call; peer: the SDK's resize, the detector
                           network, its nine outputs (proposal decoding and
                           NMS, a few microseconds, are left out)
  get_face_feature_vector  on the aligned 112 x 112 chip of the largest face
                           (default recognizer, ZED5)
  detect_spoof             of the largest face (alignment, both spoof
                           networks and the ensemble)
  detect_objects           ACCURATE model
Each side takes --repeat runs per call, fewer (at least 3) once --budget
seconds are spent on it: under load a peer at the default thread count can
take seconds per call.  Printed per load: median milliseconds with their
spread (interquartile range over the median), default / 1-thread ratios of each side (the goal for the
SDK: at most 1.5 under every load) and SDK / ncnn ratios (below 1: the SDK is
faster), with the load average before and after.  Nothing is asserted.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent / "faces"))
sys.path.insert(0, str(HERE.parent / "objects"))
sys.path.insert(0, str(HERE.parent / "spoof"))
from bench_common import (BusyProcesses, alternate_sides, peer_parser, peer_python, serve_side,  # noqa: E402
                          side_arguments, timings)

CALLS = ["detect_faces", "get_face_feature_vector", "detect_spoof", "detect_objects"]
FRAME = "640x480"
# The SDK's per-network thread caps (detector 4, ZED5 recognizer 8, spoof
# networks 8, object detector 4), applied to the peer alike.
CAPS = {"detect_faces": 4, "get_face_feature_vector": 8, "detect_spoof": 8, "detect_objects": 4}
# The SDK's default face detection: smallest face 40 pixels, so the
# detector sees the frame scaled by 16 / 40.
SMALLEST_FACE = 40


def frame(args):
    """The benchmark frame, RGB, as the driver wrote it (both sides read the
    same pixels; only the peer's interpreter has OpenCV to cut it)."""
    import numpy as np
    return np.load(args.frame)


def write_frame(shared, path):
    from bench_faces import photos
    import numpy as np
    np.save(path, photos(shared)[FRAME])


def thread_count(args):
    """The side's thread setting: 0 means the SDK's default rule (no
    OMP_NUM_THREADS in this process's environment)."""
    return args.threads or os.cpu_count()


# ---- the two sides ------------------------------------------------------------------

def run_sdk(args):
    sys.path.insert(0, str(Path(args.build) / "python"))
    import qlsdk

    rgb = frame(args)
    options = qlsdk.ConfigurationOptions()
    options.models_path = str(Path(args.build) / "models")
    sdk = qlsdk.SDK(options)
    height, width = rgb.shape[:2]
    assert sdk.set_image(rgb, width, height, qlsdk.COLORCODE.rgb) == qlsdk.NO_ERROR
    faces = sdk.detect_faces()
    face = max(faces, key=lambda f: (f.bottom_right.x - f.top_left.x) * (f.bottom_right.y - f.top_left.y))
    chip = sdk.extract_aligned_face(face)
    calls = {
        "detect_faces": sdk.detect_faces,
        "get_face_feature_vector": lambda: sdk.get_face_feature_vector(chip),
        "detect_spoof": lambda: sdk.detect_spoof(face),
        "detect_objects": sdk.detect_objects,
    }
    result = {name: timings(calls[name], args.repeat, warmup=1, budget=args.budget) for name in CALLS}
    # Handed to the peer, which aligns the same face.
    result["landmarks"] = [[p.x, p.y] for p in face.landmarks]
    return result


def run_ncnn(args):
    import ncnn
    import numpy as np
    from objects_bench import ncnn_object_detector
    from spoof_peer_bench import align_chip, ncnn_checks

    threads = thread_count(args)
    rgb = frame(args)
    height, width = rgb.shape[:2]
    landmarks = [[float(v) for v in p.split(",")] for p in args.landmarks]
    models = Path(args.shared) / "models"

    def load(param, weights, cap):
        net = ncnn.Net()
        net.opt.num_threads = min(threads, cap)
        assert net.load_param(str(models / param)) == 0
        assert net.load_model(str(models / weights)) == 0
        return net

    detector = load("face_detector.param", "face_detector.bin", CAPS["detect_faces"])
    recognizer = load("recognizer_zed5.param", "recognizer_lite.bin", CAPS["get_face_feature_vector"])
    pixel_rgb = ncnn.Mat.PixelType.PIXEL_RGB
    scale = 16.0 / SMALLEST_FACE

    def detect_faces():
        m = ncnn.Mat.from_pixels_resize(rgb, pixel_rgb, width, height, int(width * scale), int(height * scale))
        ex = detector.create_extractor()
        ex.input("data", m)
        for stride in (32, 16, 8):
            for kind in ("cls_prob_reshape", "bbox_pred", "landmark_pred"):
                ex.extract(f"face_rpn_{kind}_stride{stride}")

    chip = np.ascontiguousarray(align_chip(rgb, landmarks))

    def feature_vector():
        ex = recognizer.create_extractor()
        ex.set_light_mode(True)
        ex.input("data", ncnn.Mat.from_pixels(chip, pixel_rgb, 112, 112))
        _, out = ex.extract("fc1")
        return np.array(out)

    spoof = ncnn_checks(args.shared, min(threads, CAPS["detect_spoof"]))["detect_spoof"]
    detect_objects = ncnn_object_detector(args.shared, min(threads, CAPS["detect_objects"]))
    calls = {
        "detect_faces": detect_faces,
        "get_face_feature_vector": feature_vector,
        "detect_spoof": lambda: spoof(rgb, landmarks),
        "detect_objects": lambda: detect_objects(rgb, width, height, (352, 512)),
    }
    return {name: timings(calls[name], args.repeat, warmup=1, budget=args.budget) for name in CALLS}


# ---- driver --------------------------------------------------------------------------------

def spread(times):
    """Interquartile range over the median, in percent."""
    q = statistics.quantiles(times, n=4)
    return 100.0 * (q[2] - q[0]) / statistics.median(times)


def load_average():
    return "%.1f %.1f %.1f" % os.getloadavg()


def print_table(load, settings, samples):
    """samples[threads][side][call] -> milliseconds, for two thread settings."""
    names = ["default" if t == 0 else f"{t} thr" for t in settings]
    print(f"\nK = {load} busy processes")
    print(f"{'call':<24} {'side':<5} {names[0] + ' ms':>11} {'±%':>4} {names[1] + ' ms':>11} {'±%':>4} "
          f"{'ratio':>6} {'SDK/ncnn ' + names[0]:>17} {'SDK/ncnn ' + names[1]:>17}")
    for call in CALLS:
        med = {side: [statistics.median(samples[t][side][call]) for t in settings] for side in ("sdk", "ncnn")}
        for side in ("sdk", "ncnn"):
            cells = " ".join(f"{m:11.2f} {spread(samples[t][side][call]):4.0f}" for t, m in zip(settings, med[side]))
            line = f"{call if side == 'sdk' else '':<24} {side:<5} {cells} {med[side][0] / med[side][1]:6.2f}"
            if side == "sdk":
                line += "".join(f" {med['sdk'][i] / med['ncnn'][i]:17.2f}" for i in range(2))
            print(line)


def main():
    parser = peer_parser(__doc__, repeat=15)
    parser.set_defaults(threads=[0, 1])
    parser.add_argument("--loads", type=int, nargs="+",
                        default=[0, os.cpu_count(), 2 * os.cpu_count()])
    parser.add_argument("--busy-seconds", type=float, default=1800.0)
    parser.add_argument("--budget", type=float, default=10.0,
                        help="seconds per call and side process after which fewer runs are taken (at least 3)")
    parser.add_argument("--landmarks", nargs="*", default=[], help="x,y of the five landmarks (peer side)")
    parser.add_argument("--frame", help=argparse.SUPPRESS)
    parser.add_argument("--write-frame", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.write_frame:
        write_frame(args.shared, args.write_frame)
        return
    if serve_side(args, run_sdk, run_ncnn):
        return

    python_ncnn = peer_python(args, "contention")
    frame_path = str(Path(args.build) / "bench-contention-frame.npy")
    subprocess.run([python_ncnn, __file__, "--shared", args.shared, "--write-frame", frame_path], check=True)
    common = side_arguments(args) + ["--frame", frame_path, "--budget", str(args.budget)]
    landmarks = []

    def keep_landmarks(side, result):
        if side == "sdk":
            landmarks[:] = result.pop("landmarks")

    def peer_extra(side):
        return ["--landmarks", *[f"{x},{y}" for x, y in landmarks]] if side == "ncnn" else []

    print(f"median ms over {args.rounds} x {args.repeat} runs on a {FRAME} frame; {os.cpu_count()} CPUs; "
          f"'default' = OMP_NUM_THREADS unset, capped per network as the SDK caps it")
    for load in args.loads:
        with BusyProcesses(load, args.busy_seconds):
            # Let the scheduler and the load average see the load first.
            time.sleep(2.0 if load else 0.0)
            before = load_average()
            # Rounds outermost, so that both thread settings see the same
            # stretch of load.
            samples = {t: {"sdk": {}, "ncnn": {}} for t in args.threads}
            for _ in range(args.rounds):
                for t in args.threads:
                    one = alternate_sides(__file__, python_ncnn, t, 1, common, peer_extra, keep_landmarks)
                    for side, calls in one.items():
                        for call, times in calls.items():
                            samples[t][side].setdefault(call, []).extend(times)
            after = load_average()
        print_table(load, args.threads[:2], samples)
        print(f"load average before / after: {before} / {after}")


if __name__ == "__main__":
    main()
