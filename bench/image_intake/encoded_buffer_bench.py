#!/usr/bin/env python3
"""SDK.set_image from an encoded image held in different Python containers.

Run (after building the qlsdk target):
    python3 bench/image_intake/encoded_buffer_bench.py --build build

A JPEG of about 3.5 MB (noise, so that it compresses badly) is written with
SDK.save_face_image, then set_image decodes it from a bytearray (the peer:
read in one copy since the buffer form existed), a uint8 NumPy array, a
memoryview, a strided uint8 view and a list of ints.  The forms are timed
in turn for --rounds rounds; printed are the median and the spread (lowest
to highest) in milliseconds and the ratio of each median to the bytearray's
(1.0 = as fast as the bytearray).  Nothing is asserted.
"""
import argparse
import statistics
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from bench_common import ROOT, print_load_average, timings  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--side", type=int, default=1700, help="the JPEG's width and height in pixels")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    sys.path.insert(0, str(Path(args.build) / "python"))
    import numpy as np
    import qlsdk

    sdk = qlsdk.SDK()
    noise = np.random.default_rng(1).integers(0, 256, (args.side, args.side, 3), dtype=np.uint8)
    with tempfile.TemporaryDirectory() as folder:
        sdk.save_face_image(noise, str(Path(folder) / "noise"), args.side, args.side)
        jpeg = (Path(folder) / "noise.jpg").read_bytes()
    spaced = np.zeros(2 * len(jpeg), np.uint8)
    spaced[::2] = np.frombuffer(jpeg, np.uint8)
    forms = {
        "bytearray": bytearray(jpeg),
        "numpy uint8": np.frombuffer(jpeg, np.uint8),
        "memoryview": memoryview(jpeg),
        "strided view": spaced[::2],
        "list of int": list(jpeg),
    }
    for name, form in forms.items():
        assert sdk.set_image(form) == qlsdk.NO_ERROR, name

    print_load_average()
    print(f"JPEG of {len(jpeg) / 1e6:.2f} MB, {args.side} x {args.side} pixels")
    samples = {name: [] for name in forms}
    for _ in range(args.rounds):
        for name, form in forms.items():
            samples[name] += timings(lambda: sdk.set_image(form), args.repeat, 1)
    peer = statistics.median(samples["bytearray"])
    print(f"{'form':<14} {'median ms':>10} {'spread ms':>17} {'ratio':>7}")
    for name, times in samples.items():
        median = statistics.median(times)
        print(f"{name:<14} {median:10.1f} {min(times):8.1f} - {max(times):6.1f} {median / peer:7.2f}")


if __name__ == "__main__":
    main()
