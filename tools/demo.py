#!/usr/bin/env python3
"""qlsdk demo: faces in a photo, their Faceprints, enrolment and identification.

Usage: demo.py [PHOTO [PROBE ...]] [--out FOLDER]

With the default ConfigurationOptions (ZED5 Faceprints, SQLite collections)
and models_path pointing at the packed model archives, the demo
1. loads PHOTO (default photos/astronaut.png of the shared data folder named
   by QL_SHARED_DIR) and prints every face: box, score, landmarks, head pose
   and chip quality;
2. writes FOLDER/demo_faces.jpg, the photo with the faces boxed and
   numbered as in the printed list (default FOLDER: the current one;
   scripts/demo uses build/demo);
3. enrols the largest face of PHOTO into a collection of a fresh SQLite
   database;
4. identifies the largest face of each PROBE photo in that collection and
   prints the candidate with its match probability.  Without PROBE photos it
   uses a mirrored half-size copy of PHOTO (the same person in another
   picture) and photos/multi_face/deepface_couple.jpg (other people).

QL_MODELS_DIR, when set, is where the SDK looks for its model archives
(scripts/demo points it at the build's packed models).
"""
import math
import os
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont, ImageOps

import qlsdk

THRESHOLD = 0.4  # similarity a candidate must exceed


def shared_photo(name):
    shared = os.environ.get("QL_SHARED_DIR")
    if not shared:
        sys.exit("demo: give a photo path, or set QL_SHARED_DIR to the shared data folder")
    return os.path.join(shared, "photos", name)


def read_rgb(path):
    """The photo as an (H, W, 3) uint8 RGB array, for drawing; None when the
    picture library cannot read it (the SDK may still)."""
    try:
        with Image.open(path) as picture:
            # Turned as the SDK's own decoder turns it (EXIF orientation).
            return np.asarray(ImageOps.exif_transpose(picture).convert("RGB")).copy()
    except (OSError, ValueError):
        return None


def draw_faces(pixels, faces):
    """Green boxes and red landmark dots, drawn into a copy, each box labelled
    with the face's number in the printed list; lines and labels grow with
    the photo so that they stay visible on large ones."""
    picture = pixels.copy()
    height, width = picture.shape[:2]
    line = max(2, min(height, width) // 250)

    def fill(xa, ya, xb, yb, colour):  # inclusive corners, clipped to the photo
        xa, xb = max(xa, 0), min(xb, width - 1)
        ya, yb = max(ya, 0), min(yb, height - 1)
        if xa <= xb and ya <= yb:
            picture[ya:yb + 1, xa:xb + 1] = colour

    for face in faces:
        x0, y0 = int(face.top_left.x), int(face.top_left.y)
        x1, y1 = int(face.bottom_right.x), int(face.bottom_right.y)
        for xa, ya, xb, yb in ((x0, y0, x1, y0 + line - 1), (x0, y1 - line + 1, x1, y1),
                               (x0, y0, x0 + line - 1, y1), (x1 - line + 1, y0, x1, y1)):
            fill(xa, ya, xb, yb, (0, 255, 0))
        for point in face.landmarks:
            x, y = int(round(point.x)), int(round(point.y))
            fill(x - line, y - line, x + line, y + line, (255, 0, 0))
    return np.ascontiguousarray(number_faces(picture, faces, line))


def number_faces(picture, faces, line):
    """Writes each face's index in black on a green tag at the box's top-left
    corner: above the box where there is room, else just inside it."""
    image = Image.fromarray(picture)
    draw = ImageDraw.Draw(image)
    size = max(12, 8 * line)
    try:
        font = ImageFont.load_default(size=size)
    except TypeError:  # Pillow before 10.1: one small bitmap font
        font = ImageFont.load_default()
    for i, face in enumerate(faces):
        left, top, right, bottom = draw.textbbox((0, 0), str(i), font=font)
        w, h = right - left + 2 * line, bottom - top + 2 * line
        x = min(max(int(face.top_left.x), 0), max(image.width - w, 0))
        y = int(face.top_left.y) - h
        if y < 0:
            y = max(int(face.top_left.y), 0)
        draw.rectangle((x, y, x + w - 1, y + h - 1), fill=(0, 255, 0))
        draw.text((x + line - left, y + line - top), str(i), fill=(0, 0, 0), font=font)
    return np.asarray(image).copy()


def check(code, what):
    if code != qlsdk.ERRORCODE.NO_ERROR:
        sys.exit(f"demo: {what} failed ({code.name})")


def describe_faces(sdk):
    faces = sdk.detect_faces()
    print(f"{len(faces)} face(s)")
    for i, face in enumerate(faces):
        print(f"  face {i}: score {face.score:.3f}, box ({face.top_left.x:.0f}, {face.top_left.y:.0f})-"
              f"({face.bottom_right.x:.0f}, {face.bottom_right.y:.0f})")
        names = ("left eye", "right eye", "nose", "left mouth corner", "right mouth corner")
        print("    landmarks: " + ", ".join(f"{n} ({p.x:.0f}, {p.y:.0f})" for n, p in zip(names, face.landmarks)))
        code, yaw, pitch, roll = sdk.estimate_head_orientation(face)
        if code == qlsdk.ERRORCODE.NO_ERROR:
            print(f"    head pose: yaw {math.degrees(yaw):.1f}, pitch {math.degrees(pitch):.1f}, "
                  f"roll {math.degrees(roll):.1f} degrees")
        chip = sdk.extract_aligned_face(face)
        code, quality = sdk.estimate_face_image_quality(chip)
        if code == qlsdk.ERRORCODE.NO_ERROR:
            print(f"    chip quality: {quality:.4f}")
    return faces


def largest_faceprint(sdk, label):
    code, faceprint, found = sdk.get_largest_face_feature_vector()
    if not found:
        print(f"{label}: no face")
        return None
    check(code, f"{label}: Faceprint")
    return faceprint


def main(argv):
    out = "."
    if "--out" in argv:
        at = argv.index("--out")
        out = argv[at + 1]
        argv = argv[:at] + argv[at + 2:]
    photo = argv[1] if len(argv) > 1 else shared_photo("astronaut.png")
    probes = argv[2:]

    options = qlsdk.ConfigurationOptions()
    options.models_path = os.environ.get("QL_MODELS_DIR", options.models_path)
    sdk = qlsdk.SDK(options)
    print(f"qlsdk {qlsdk.SDK.get_version()}")

    code = sdk.set_image(photo)
    if code != qlsdk.ERRORCODE.NO_ERROR:
        print(f"{photo}: cannot load the image ({code.name})", file=sys.stderr)
        return 1
    props = sdk.get_image_properties()
    print(f"{photo}: {props.width} x {props.height} pixels, {props.channels} channels")
    faces = describe_faces(sdk)

    pixels = read_rgb(photo)
    if pixels is not None and faces:
        picture = draw_faces(pixels, faces)
        target = os.path.join(out, "demo_faces")
        sdk.save_face_image(picture, target, picture.shape[0], picture.shape[1])
        print(f"faces drawn into {target}.jpg")

    enrolled = largest_faceprint(sdk, photo)
    if enrolled is None:
        return 1
    print(f"Faceprint: model {enrolled.model_name}, {len(enrolled.feature_vector)} values, "
          f"compressed {enrolled.model_options.fr_vector_compression}")

    with tempfile.TemporaryDirectory() as folder:
        database = os.path.join(folder, "demo.db")
        check(sdk.create_database_connection(database), "database connection")
        check(sdk.create_load_collection("demo"), "collection")
        identity = os.path.splitext(os.path.basename(photo))[0]
        code, uuid = sdk.enroll_faceprint(enrolled, identity)
        check(code, "enrolment")
        print(f"enrolled {identity!r} into collection 'demo' of {database} (UUID {uuid})")

        if not probes and pixels is not None:
            mirrored = np.ascontiguousarray(pixels[::2, ::-2])
            check(sdk.set_image(mirrored, mirrored.shape[1], mirrored.shape[0], qlsdk.COLORCODE.rgb), "probe image")
            identify(sdk, "mirrored half-size copy of " + os.path.basename(photo))
        for probe in probes or [shared_photo(os.path.join("multi_face", "deepface_couple.jpg"))]:
            check(sdk.set_image(probe), f"{probe}: image")
            identify(sdk, probe)
    return 0


def identify(sdk, label):
    faceprint = largest_faceprint(sdk, label)
    if faceprint is None:
        return
    code, found, candidate = sdk.identify_top_candidate(faceprint, THRESHOLD)
    check(code, f"{label}: identification")
    if found:
        print(f"{label}: {candidate.identity!r}, similarity {candidate.similarity_measure:.3f}, "
              f"match probability {candidate.match_probability:.3f}")
    else:
        print(f"{label}: no candidate above similarity {THRESHOLD}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
