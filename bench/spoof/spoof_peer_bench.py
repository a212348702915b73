#!/usr/bin/env python3
"""The spoof, mask and glasses checks through the SDK, next to the ncnn
Python package running the same networks with the same preprocessing.

Run (after building the qlsdk and ql_models targets):
    python3 bench/spoof/spoof_peer_bench.py --build build

The ncnn package is installed on first use into a virtual environment of the
benchmark's own (--venv, default: <build>/bench-spoof-venv), never into the
system interpreter.  Each side runs in a process of its own (the two bundle
their own thread pools); the sides alternate for --rounds rounds.

Per face of a few shared photos, one check is: alignment of the face into
the 112 x 112 chip (the same similarity estimate and warp), then
  detect_spoof    chip to 256 x 256 (CDC network), whole image to 224 x 224
                  (ResNet network), the ensemble on the 3072 joined values;
  detect_mask     rows 56-111 of the chip in gray, the mask network;
  detect_glasses  rows 25-74 of the chip in gray, the glasses network.
Printed: median milliseconds per face over all faces and rounds, at the
given thread count (the SDK caps the spoof check at 8 threads, the
classifiers at 4; the peer gets the same caps), and the ratio SDK / ncnn
(below 1 = the SDK is faster).  Nothing is asserted.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent))
from bench_common import add_location_arguments, peer_python, timings  # noqa: E402

PHOTOS = ["astronaut.png", "multi_face/deepface_couple.jpg", "multi_face/faceapi_sample5.jpg",
          "dlib_faces/2008_002506.jpg"]
CHECKS = ["detect_spoof", "detect_mask", "detect_glasses"]
TEMPLATE = [(38.2946, 51.6963), (73.5318, 51.5014), (56.0252, 71.7366), (41.5493, 92.3655), (70.7299, 92.2041)]


# ---- the two sides ------------------------------------------------------------------

def run_sdk(args):
    sys.path.insert(0, str(Path(args.build) / "python"))
    import warnings
    import qlsdk
    warnings.simplefilter("ignore", DeprecationWarning)
    options = qlsdk.ConfigurationOptions()
    options.models_path = str(Path(args.build) / "models")
    sdk = qlsdk.SDK(options)
    times = {c: [] for c in CHECKS}
    faces_out = {}
    for photo in PHOTOS:
        assert sdk.set_image(str(Path(args.shared) / "photos" / photo)) == qlsdk.NO_ERROR
        faces = sdk.detect_faces()
        faces_out[photo] = [[(p.x, p.y) for p in f.landmarks] for f in faces]
        for face in faces:
            for check in CHECKS:
                method = getattr(sdk, check)
                times[check] += timings(lambda: method(face), args.repeat, warmup=1)
    return {"times": times, "faces": faces_out}


def align_chip(image, landmarks):
    """The 112 x 112 chip of a face, aligned the way the SDK aligns it."""
    import cv2
    import numpy as np

    m, _ = cv2.estimateAffinePartial2D(np.array(landmarks, np.float32), np.array(TEMPLATE, np.float32),
                                       method=cv2.RANSAC, ransacReprojThreshold=100.0, maxIters=20,
                                       confidence=0.9, refineIters=100)
    return cv2.warpAffine(image, m, (112, 112), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                          borderValue=0)


def ncnn_checks(shared, threads):
    """The three checks on the ncnn package, each fn(rgb image, five landmarks)
    -> score, with the SDK's thread caps applied to `threads`."""
    import cv2
    import ncnn
    import numpy as np

    def load(param, weights, cap):
        net = ncnn.Net()
        net.opt.num_threads = min(threads, cap)
        net.opt.lightmode = True
        assert net.load_param(str(param)) == 0, param
        if Path(weights).stat().st_size:
            assert net.load_model(str(weights)) == 0, weights
        return net

    shared_models = Path(shared) / "models"
    cdc = load(shared_models / "antispoof_cdc.param", shared_models / "antispoof_cdc.bin", 8)
    resnet = load(shared_models / "antispoof_resnet.param", shared_models / "antispoof_resnet.bin", 8)
    ensemble = load(shared_models / "antispoof_ensemble.param", shared_models / "antispoof_ensemble.bin", 8)
    band_nets = {}
    built_in = ROOT / "modules" / "analysis" / "models"
    for net in ("mask", "glasses"):
        band_nets[net] = load(built_in / f"{net}.param", built_in / f"{net}.bin", 4)

    rgb, gray = ncnn.Mat.PixelType.PIXEL_RGB, ncnn.Mat.PixelType.PIXEL_GRAY
    align = align_chip

    def run(net, blob_in, mat, blob_out):
        ex = net.create_extractor()
        ex.input(blob_in, mat)
        _, out = ex.extract(blob_out)
        return np.array(out)

    def spoof(image, landmarks):
        chip = align(image, landmarks)
        c = np.ascontiguousarray(cv2.resize(chip, (256, 256), interpolation=cv2.INTER_LINEAR))
        m = ncnn.Mat.from_pixels(c, rgb, 256, 256)
        m.substract_mean_normalize([127.5] * 3, [0.0078125] * 3)
        cdc_out = run(cdc, "input", m, "256")
        r = np.ascontiguousarray(cv2.resize(image, (224, 224), interpolation=cv2.INTER_LINEAR))
        m = ncnn.Mat.from_pixels(r, rgb, 224, 224)
        m.substract_mean_normalize([0.0] * 3, [0.003921569] * 3)
        m.substract_mean_normalize([0.485, 0.456, 0.406], [4.366812, 4.464286, 4.444445])
        resnet_out = run(resnet, "input_1_blob", m, "pool5_blob")
        joined = np.concatenate([resnet_out.ravel(), cdc_out.ravel()]).astype(np.float32)
        return float(run(ensemble, "input", ncnn.Mat(joined), "4").ravel()[0])

    def band(net, rows, mean, norm):
        def check(image, landmarks):
            chip = align(image, landmarks)
            g = np.ascontiguousarray(cv2.cvtColor(chip[rows[0]:rows[1]], cv2.COLOR_RGB2GRAY))
            m = ncnn.Mat.from_pixels(g, gray, g.shape[1], g.shape[0])
            m.substract_mean_normalize([mean], [norm])
            o = run(band_nets[net], "data", m, "hybridsequential0_dense1_fwd").ravel()
            return float(o[1] - o[0])
        return check

    return {"detect_spoof": spoof,
            "detect_mask": band("mask", (56, 112), 111.37, 0.017152658),
            "detect_glasses": band("glasses", (25, 75), 110.1, 0.017605634)}


def run_ncnn(args):
    import cv2
    import numpy as np

    faces = json.loads(Path(args.faces).read_text())
    checks = ncnn_checks(args.shared, args.threads)
    times = {c: [] for c in CHECKS}
    for photo, landmark_sets in faces.items():
        bgr = cv2.imread(str(Path(args.shared) / "photos" / photo), cv2.IMREAD_COLOR)
        image = np.ascontiguousarray(cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB))
        for landmarks in landmark_sets:
            for name in CHECKS:
                times[name] += timings(lambda: checks[name](image, landmarks), args.repeat, warmup=1)
    return {"times": times}


# ---- driver --------------------------------------------------------------------------------

def side(python, args, name, out, extra=()):
    env = dict(os.environ, OMP_NUM_THREADS=str(args.threads))
    cmd = [python, __file__, "--side", name, "--build", args.build, "--shared", args.shared, "--repeat",
           str(args.repeat), "--threads", str(args.threads), "--out", out, *extra]
    subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL)
    return json.loads(Path(out).read_text())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    add_location_arguments(parser)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--side", choices=["sdk", "ncnn"])
    parser.add_argument("--faces")
    parser.add_argument("--out")
    args = parser.parse_args()

    if args.side:
        result = run_sdk(args) if args.side == "sdk" else run_ncnn(args)
        Path(args.out).write_text(json.dumps(result))
        return 0

    peer = peer_python(args, "spoof")
    out = str(Path(args.build) / "bench-spoof-side.json")
    faces = str(Path(args.build) / "bench-spoof-faces.json")
    sdk_times = {c: [] for c in CHECKS}
    ncnn_times = {c: [] for c in CHECKS}
    face_count = 0
    for _ in range(args.rounds):
        r = side(sys.executable, args, "sdk", out)
        Path(faces).write_text(json.dumps(r["faces"]))
        face_count = sum(len(v) for v in r["faces"].values())
        for c in CHECKS:
            sdk_times[c] += r["times"][c]
        r = side(peer, args, "ncnn", out, ("--faces", faces))
        for c in CHECKS:
            ncnn_times[c] += r["times"][c]
    print("%d faces in %d photos, %d threads, %d rounds x %d runs per face" %
          (face_count, len(PHOTOS), args.threads, args.rounds, args.repeat))
    print("%-16s %12s %12s %10s" % ("check", "SDK ms", "ncnn ms", "SDK/ncnn"))
    for c in CHECKS:
        a, b = statistics.median(sdk_times[c]), statistics.median(ncnn_times[c])
        print("%-16s %12.3f %12.3f %10.2f" % (c, a, b, a / b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
