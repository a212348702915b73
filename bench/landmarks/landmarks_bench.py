#!/usr/bin/env python3
"""Dense landmarks and blink detection per face through the SDK, next to the
ncnn Python package running the same networks in the same pipeline.

Run (after building the qlsdk and ql_models targets):
    python3 bench/landmarks/landmarks_bench.py --build build

The ncnn package is installed on first use into a virtual environment of the
benchmark's own (--venv, default: <build>/bench-landmarks-venv), never into
the system interpreter.  Each side runs in a process of its own (the two
bring their own thread pools); the sides alternate for --rounds rounds.

Faces: every face of astronaut.png and of the portrait collage
dlib_faces/bald_guys.jpg for which the SDK's detect_blink answers NO_ERROR
(frontal faces), as the SDK's face detector boxes them.

Printed: the median milliseconds per face of
  get_face_landmarks  square crop warp of the face box, 192 x 192 network,
                      106 points mapped back (ncnn side: cv2.warpAffine +
                      the same network + numpy);
  detect_blink        the SDK call (head orientation, 106 landmarks, two
                      levelled full-image copies, two 34 x 26 eye-state
                      runs); the ncnn side does everything but the head
                      orientation, so its figure is a little flattered;
at 4 threads (the cap of both modules) and at 1 thread, with the ratio
SDK / ncnn (below 1 = the SDK is faster).  Nothing is asserted.
"""
import argparse
import json
import math
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent))
from bench_common import (alternate_sides, peer_parser, peer_python, print_load_average,  # noqa: E402
                          print_ratio_table, serve_side, side_arguments, timings)

PHOTOS = ["astronaut.png", "dlib_faces/bald_guys.jpg"]
LEFT_EYE = (35, 39, 40, 33)  # first corner, second corner, upper lid, lower lid
RIGHT_EYE = (89, 93, 94, 87)


# ---- the two sides ------------------------------------------------------------------

def run_sdk(args):
    sys.path.insert(0, str(Path(args.build) / "python"))
    import qlsdk

    options = qlsdk.ConfigurationOptions()
    options.models_path = str(Path(args.build) / "models")
    sdk = qlsdk.SDK(options)
    results = {"get_face_landmarks": [], "detect_blink": [], "faces": []}
    for photo in PHOTOS:
        assert sdk.set_image(str(Path(args.shared) / "photos" / photo)) == qlsdk.NO_ERROR
        for face in sdk.detect_faces():
            if sdk.detect_blink(face)[0] != qlsdk.NO_ERROR:
                continue
            results["faces"].append([photo, face.top_left.x, face.top_left.y, face.bottom_right.x,
                                     face.bottom_right.y])
            results["get_face_landmarks"] += timings(lambda: sdk.get_face_landmarks(face), args.repeat, warmup=2)
            results["detect_blink"] += timings(lambda: sdk.detect_blink(face), args.repeat, warmup=2)
    return results


def run_ncnn(args):
    import cv2
    import ncnn
    import numpy as np

    cv2.setNumThreads(args.threads)

    def load(param, weights):
        net = ncnn.Net()
        net.opt.num_threads = args.threads
        assert net.load_param(str(param)) == 0
        assert net.load_model(str(weights)) == 0
        return net

    shared_models = Path(args.shared) / "models"
    eye_models = ROOT / "modules" / "analysis" / "models"
    landmark_net = load(shared_models / "landmarks106.param", shared_models / "landmarks106.bin")
    eye_net = load(eye_models / "eyestate.param", eye_models / "eyestate.bin")
    rgb = ncnn.Mat.PixelType.PIXEL_RGB
    rgb2gray = ncnn.Mat.PixelType.PIXEL_RGB2GRAY

    def landmarks(image, box):
        x1, y1, x2, y2 = box
        w, h = x2 - x1, y2 - y1
        s = 128.0 / (h if h > w else w)
        cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
        m = np.float32([[s, 0, 96 - s * cx], [0, s, 96 - s * cy]])
        crop = cv2.warpAffine(image, m, (192, 192), flags=cv2.INTER_LINEAR, borderValue=0)
        ex = landmark_net.create_extractor()
        ex.input("data", ncnn.Mat.from_pixels(crop, rgb, 192, 192))
        _, out = ex.extract("fc1")
        v = (np.array(out).reshape(106, 2) + 1) * 96
        return (v - 96) / s + np.float32([cx, cy])

    def eye_score(eye):
        m = ncnn.Mat.from_pixels(np.ascontiguousarray(eye), rgb2gray, eye.shape[1], eye.shape[0])
        m.substract_mean_normalize([], [1 / 255.0])
        ex = eye_net.create_extractor()
        ex.input("/input_31", m)
        _, out = ex.extract("activation1")
        return np.array(out).ravel()[0]

    def blink(image, box):
        p = landmarks(image, box)
        scores = []
        for first, second, upper, lower in (LEFT_EYE, RIGHT_EYE):
            c1, c2, up, down = p[first], p[second], p[upper], p[lower]
            angle = math.degrees(math.atan((c2[1] - c1[1]) / (c2[0] - c1[0])))
            rot = cv2.getRotationMatrix2D((int(c1[0]), int(c1[1])), angle, 1.0)
            frame = cv2.warpAffine(image, rot, (image.shape[1], image.shape[0]), flags=cv2.INTER_LINEAR)
            width = float(np.hypot(*(c2 - c1)))
            mid = c1 + (c2 - c1) * 0.5
            x1, x2 = int(c1[0]), int(c1[0] + width)
            y1, y2 = int(c1[1] - np.hypot(*(up - mid))), int(c1[1] + np.hypot(*(down - mid)))
            eye = cv2.resize(frame[y1:y2, x1:x2], (34, 26), interpolation=cv2.INTER_LINEAR)
            scores.append(eye_score(eye[:, ::-1] if first == LEFT_EYE[0] else eye))
        return scores

    faces = json.loads(Path(args.faces).read_text())
    images = {}
    results = {"get_face_landmarks": [], "detect_blink": []}
    for photo, *box in faces:
        if photo not in images:
            bgr = cv2.imread(str(Path(args.shared) / "photos" / photo), cv2.IMREAD_COLOR)
            images[photo] = np.ascontiguousarray(cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB))
        image = images[photo]
        results["get_face_landmarks"] += timings(lambda: landmarks(image, box), args.repeat, warmup=2)
        results["detect_blink"] += timings(lambda: blink(image, box), args.repeat, warmup=2)
    return results


# ---- driver --------------------------------------------------------------------------------

def main():
    parser = peer_parser(__doc__, repeat=10)
    parser.add_argument("--faces", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if serve_side(args, run_sdk, run_ncnn):
        return

    python_ncnn = peer_python(args, "landmarks")
    common = side_arguments(args)
    faces_file = Path(args.build) / "bench-landmarks-faces.json"
    print(f"median ms per face over {args.rounds} x {args.repeat} runs of each face; "
          "ratio = SDK / ncnn (below 1: the SDK is faster)")
    print_load_average()
    face_count = 0

    def keep_faces(side, result):
        nonlocal face_count
        if side == "sdk":
            faces_file.write_text(json.dumps(result.pop("faces")))
            face_count = len(json.loads(faces_file.read_text()))

    for threads in args.threads:
        # Both modules use at most 4 worker threads.
        samples = alternate_sides(__file__, python_ncnn, threads, args.rounds, common,
                                  extra=lambda side: ["--faces", str(faces_file)] if side == "ncnn" else [],
                                  on_result=keep_faces)
        print(f"\n{threads} thread(s), {face_count} faces")
        print_ratio_table(samples, 22)


if __name__ == "__main__":
    main()
