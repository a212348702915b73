#!/usr/bin/env python3
"""Object detection and body pose through the SDK, next to the ncnn Python
package running the same networks with the same preprocessing.

Run (after building the qlsdk and ql_models targets):
    python3 bench/objects/objects_bench.py --build build

The ncnn package is installed on first use into a virtual environment of the
benchmark's own (--venv, default: <build>/bench-objects-venv), never into the
system interpreter.  Each side runs in a process of its own (the two bundle
their own thread pools) and both sides are run alternately for --rounds
rounds.

Printed: the median milliseconds of
  detect_objects   the SDK call against resize + normalise + network + rows
                   to boxes in ncnn, ACCURATE (352/512) and FAST (224/288);
  estimate_pose    per person box: padded region, 192 x 256 input, network,
                   heatmap arg-max;
at 4 threads (the SDK's cap for these modules) and at 1 thread, with the
ratio SDK / ncnn (below 1 = the SDK is faster).  Nothing is asserted.
"""
import argparse
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from bench_common import (alternate_sides, peer_parser, peer_python, print_load_average,  # noqa: E402
                          print_ratio_table, serve_side, side_arguments, timings)

PHOTOS = ["astronaut.png", "chelsea.png"]


# ---- shared helpers ---------------------------------------------------------------

def read_png_rgb(path):
    """(width, height, RGB bytes) of an 8-bit, non-interlaced RGB PNG."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    assert depth == 8 and color == 2 and interlace == 0, "only 8-bit RGB PNGs are read here"
    raw = zlib.decompress(b"".join(idat))
    stride, bpp = width * 3, 3
    out = bytearray(height * stride)
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, bytes(out)


def resize_short_within(cols, rows, short_size, max_size, multiple=32):
    """Target (width, height) of the detector's input; rounding half away from zero."""
    def rnd(v):
        return int(v + 0.5) if v >= 0 else -int(-v + 0.5)
    scale = short_size / min(rows, cols)
    long_side = max(rows, cols)
    if rnd(scale * long_side / multiple) * multiple > max_size:
        scale = (max_size // multiple) * multiple / long_side
    return (rnd(cols * scale * (1.0 / multiple)) * multiple, rnd(rows * scale * (1.0 / multiple)) * multiple)


def person_region(box, cols, rows):
    x, y, w, h = box
    W, H = min(cols - x, w), min(rows - y, h)
    t = W * 0.3
    return int(x - t), int(y - t), int(W + 2 * t), int(H + 2 * t)


# ---- the two sides ------------------------------------------------------------------

def run_sdk(args):
    sys.path.insert(0, str(Path(args.build) / "python"))
    import qlsdk
    results = {}
    for model, name in ((qlsdk.ACCURATE, "ACCURATE"), (qlsdk.FAST, "FAST")):
        options = qlsdk.ConfigurationOptions()
        options.models_path = str(Path(args.build) / "models")
        options.obj_model = model
        sdk = qlsdk.SDK(options)
        for photo in PHOTOS:
            assert sdk.set_image(str(Path(args.shared) / "photos" / photo)) == qlsdk.NO_ERROR
            results[f"detect {name} {photo}"] = timings(sdk.detect_objects, args.repeat, warmup=3)
    box = qlsdk.BoundingBox()
    box.label = qlsdk.OBJECTLABEL.person
    box.top_left.x, box.top_left.y, box.width, box.height = args.person
    assert sdk.set_image(str(Path(args.shared) / "photos" / "astronaut.png")) == qlsdk.NO_ERROR
    results["pose per person astronaut.png"] = timings(lambda: sdk.estimate_pose([box]), args.repeat, warmup=3)
    return results


def load_ncnn(shared, stem, threads):
    """A network of the shared models folder on the ncnn package."""
    import ncnn

    models = Path(shared) / "models"
    net = ncnn.Net()
    net.opt.num_threads = threads
    assert net.load_param(str(models / f"{stem}.param")) == 0
    assert net.load_model(str(models / f"{stem}.bin")) == 0
    return net


def ncnn_object_detector(shared, threads):
    """detect(pixels, cols, rows, (short side, max side)) on the ncnn package:
    the SDK's resize and normalisation, the network, rows to boxes."""
    import ncnn
    import numpy as np

    objects = load_ncnn(shared, "objects", threads)
    rgb = ncnn.Mat.PixelType.PIXEL_RGB

    def detect(pixels, cols, rows, size):
        tw, th = resize_short_within(cols, rows, *size)
        m = ncnn.Mat.from_pixels_resize(pixels, rgb, cols, rows, tw, th)
        m.substract_mean_normalize([127.5] * 3, [1 / 127.5] * 3)
        ex = objects.create_extractor()
        ex.set_light_mode(True)
        ex.input("data", m)
        _, out = ex.extract("detection_out")
        if out.w == 0:  # nothing found: an empty answer
            return []
        return [(int(r[0]), float(r[1]), r[2] * cols, r[3] * rows, (r[4] - r[2]) * cols, (r[5] - r[3]) * rows)
                for r in np.array(out).reshape(-1, 6)]

    return detect


def run_ncnn(args):
    import ncnn
    import numpy as np

    detect = ncnn_object_detector(args.shared, args.threads)
    posenet = load_ncnn(args.shared, "posenet", args.threads)
    rgb = ncnn.Mat.PixelType.PIXEL_RGB
    results = {}

    images = {p: read_png_rgb(Path(args.shared) / "photos" / p) for p in PHOTOS}
    for name, size in (("ACCURATE", (352, 512)), ("FAST", (224, 288))):
        for photo, (cols, rows, pixels) in images.items():
            arr = np.frombuffer(pixels, np.uint8).reshape(rows, cols, 3)
            results[f"detect {name} {photo}"] = timings(lambda: detect(arr, cols, rows, size), args.repeat, warmup=3)

    cols, rows, pixels = images["astronaut.png"]
    image = np.frombuffer(pixels, np.uint8).reshape(rows, cols, 3)

    def pose():
        x, y, w, h = person_region(args.person, cols, rows)
        left, top = max(-x, 0), max(-y, 0)
        right, bottom = max(x + w - cols, 0), max(y + h - rows, 0)
        part = image[max(y, 0):y + h - bottom, max(x, 0):x + w - right]
        region = np.ascontiguousarray(np.pad(part, ((top, bottom), (left, right), (0, 0)), constant_values=255))
        m = ncnn.Mat.from_pixels_resize(region, rgb, region.shape[1], region.shape[0], 192, 256)
        m.substract_mean_normalize([122.4, 116.535, 103.53], [1 / 255.0] * 3)
        ex = posenet.create_extractor()
        ex.input("data", m)
        _, out = ex.extract("conv7_fwd")
        maps = np.array(out).reshape(out.c, -1)
        best = maps.argmax(axis=1)
        return [(int(i % out.w) * region.shape[1] / out.w + x, int(i // out.w) * region.shape[0] / out.h + y)
                for i in best]

    results["pose per person astronaut.png"] = timings(pose, args.repeat, warmup=3)
    return results


# ---- driver --------------------------------------------------------------------------------

def main():
    parser = peer_parser(__doc__, repeat=20)
    # The astronaut's person box as the detector reports it (x, y, w, h).
    parser.add_argument("--person", type=float, nargs=4, default=[3.5, 54.6, 400.3, 450.9], help=argparse.SUPPRESS)
    args = parser.parse_args()

    if serve_side(args, run_sdk, run_ncnn):
        return

    python_ncnn = peer_python(args, "objects")
    common = side_arguments(args)
    print(f"median ms over {args.rounds} x {args.repeat} runs; ratio = SDK / ncnn (below 1: the SDK is faster)")
    print_load_average()
    for threads in args.threads:
        # The SDK's object and pose modules use at most 4 worker threads.
        samples = alternate_sides(__file__, python_ncnn, threads, args.rounds, common)
        print(f"\n{threads} thread(s)")
        print_ratio_table(samples, 36)


if __name__ == "__main__":
    main()
