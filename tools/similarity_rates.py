#!/usr/bin/env python3
"""True-accept and false-accept rates of the SDK's similarity at fixed
thresholds, on the held-out LFW fold 1 pairs of the shared data.

Usage: similarity_rates.py [--model ZED5] [--thresholds 0.35,0.4,0.5]

Each of the 600 pairs (300 of one person, 300 of two) is scored with
SDK.get_similarity on the Faceprints of its two aligned 112 x 112 chips
(datasets/lfw_dev of the shared data folder; the chips are already aligned,
so no face is detected).  A pair is accepted when its similarity is strictly
above the threshold, as in identification.  The thresholds are fixed in
advance, so the rates are not fitted to the fold.

The shared data folder is QL_SHARED_DIR, else shared/ beside the
repository.  The model archives are read from QL_MODELS_DIR, else from
build/models (scripts/build) or build-models/models (scripts/models) of the
repository; none of these depends on the working directory.
"""
import argparse
import os
import sys
import time
from pathlib import Path

import numpy as np
from PIL import Image

import qlsdk


REPOSITORY = Path(__file__).resolve().parents[1]


def models_folder():
    """QL_MODELS_DIR, else the first of the repository's model folders that
    holds archives."""
    named = os.environ.get("QL_MODELS_DIR")
    if named:
        return Path(named)
    candidates = [REPOSITORY / "build" / "models", REPOSITORY / "build-models" / "models"]
    for folder in candidates:
        if any(folder.glob("*.quillane.enc")):
            return folder
    sys.exit("similarity_rates: no model archives in " + " or ".join(map(str, candidates)) +
             "; run scripts/models, or set QL_MODELS_DIR to the folder of the archives")


def read_pairs(root):
    lines = (root / "pairs_fold1.txt").read_text().splitlines()[1:]
    chip = lambda name, i: root / "lfw-112x112" / name / f"{name}_{int(i):04d}.jpg"
    pairs = []
    for fields in (line.split() for line in lines):
        if len(fields) == 3:
            pairs.append((chip(fields[0], fields[1]), chip(fields[0], fields[2]), True))
        elif len(fields) == 4:
            pairs.append((chip(fields[0], fields[1]), chip(fields[2], fields[3]), False))
    return pairs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", default="ZED5", choices=list(qlsdk.FACIALRECOGNITIONMODEL.__members__))
    parser.add_argument("--thresholds", default="0.35,0.4,0.5")
    args = parser.parse_args()
    shared = Path(os.environ.get("QL_SHARED_DIR") or REPOSITORY.parent / "shared")
    if not (shared / "datasets" / "lfw_dev").is_dir():
        sys.exit(f"similarity_rates: no datasets/lfw_dev in the shared data folder {shared}; set QL_SHARED_DIR "
                 "to the shared data folder")
    models = models_folder()
    options = qlsdk.ConfigurationOptions()
    options.fr_model = qlsdk.FACIALRECOGNITIONMODEL.__members__[args.model]
    options.models_path = str(models)
    sdk = qlsdk.SDK(options)

    pairs = read_pairs(shared / "datasets" / "lfw_dev")
    faceprints = {}
    start = time.perf_counter()
    for path in sorted({p for a, b, _ in pairs for p in (a, b)}):
        with Image.open(path) as picture:
            chip = np.array(picture.convert("RGB"))  # a writeable copy, as the SDK asks
        code, faceprint = sdk.get_face_feature_vector(chip)
        if code != qlsdk.NO_ERROR:
            sys.exit(f"similarity_rates: {path}: {code}")
        faceprints[path] = faceprint
    seconds = time.perf_counter() - start
    scored = [(sdk.get_similarity(faceprints[a], faceprints[b])[2], same) for a, b, same in pairs]
    same = np.array([s for s, m in scored if m])
    different = np.array([s for s, m in scored if not m])

    print(f"model {args.model}: {len(faceprints)} chips in {seconds:.1f} s, {len(same)} same-person and "
          f"{len(different)} different-person pairs (LFW fold 1)")
    print(f"similarity: same-person median {np.median(same):.3f}, different-person median "
          f"{np.median(different):.3f}, different-person maximum {different.max():.3f}")
    print("threshold  true accept          false accept")
    for threshold in (float(t) for t in args.thresholds.split(",")):
        t = np.float32(threshold)  # the SDK compares in single precision
        ta, fa = int((same > t).sum()), int((different > t).sum())
        print(f"{threshold:9.2f}  {ta:3d}/{len(same)} = {ta / len(same):6.1%}  "
              f"{fa:3d}/{len(different)} = {fa / len(different):6.1%}")


if __name__ == "__main__":
    main()
