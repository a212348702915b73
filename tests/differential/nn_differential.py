#!/usr/bin/env python3
"""Differential test of the inference runtime against the ncnn package.

Random small networks of the layer types the runtime registers are built
and run through the ncnn package from PyPI (fp32, packing off, one thread),
each written as a reference case; nn_check then runs every case through the
runtime with 1, 2, 4 and 8 threads, light mode on and off, and compares
within a float tolerance (1e-4 of the output's largest magnitude).
Parameters where the package has no defined result (divisions by zero,
negative SAME padding, reads outside a blob, the order of detections of
equal score, detection scores within float noise of the confidence
threshold) are never generated; see shape_layers.py, window_layers.py and
network_builder.py.

    nn_differential.py --nn-check PATH [--seconds 100] [--seed N]
                       [--first I] [--count N] [--work DIR] [--venv DIR]

The run stops after --count networks or --seconds, whichever comes first,
and prints its seed, the number of networks and how many agreed.  Network I
of seed S depends on nothing else: --seed S --first I --count 1 builds it
again, and failing networks are kept as case folders under --work.

The package is installed into a virtual environment of its own (--venv).
When it cannot be installed the test is skipped (exit status 77), except
under CI=true, where that is a failure.
"""
import argparse
import collections
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
VERSION = "1.0.20261020"  # the release the generator's exclusions were measured on
PACKAGE = f"ncnn=={VERSION}"
SKIP = 77


def say(text):
    print(f"nn_differential: {text}", flush=True)


def package_python(venv):
    """The interpreter of `venv` with the package, installed on first use;
    None when it cannot be installed."""
    python = venv / "bin" / "python"
    probe = [str(python), "-c", f"import ncnn, numpy; assert ncnn.__version__ == '{VERSION}'"]
    try:
        if not python.exists():
            subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True,
                           capture_output=True)
        if subprocess.run(probe, capture_output=True).returncode != 0:
            subprocess.run([str(python), "-m", "pip", "install", "--quiet", PACKAGE, "numpy"], check=True,
                           capture_output=True, timeout=600)
        if subprocess.run(probe, capture_output=True).returncode == 0:
            return str(python)
    except (subprocess.SubprocessError, OSError) as e:
        detail = (getattr(e, "stderr", None) or b"").decode(errors="replace").strip().splitlines()[-3:]
        say(f"installing {PACKAGE}: {e}" + "".join("\n    " + line for line in detail))
    return None


def build_batch(python, seed, first, count, out, tally):
    """Builds networks first..first+count-1 into `out`; a crash of the
    package skips the network it happened in.  Returns the folders built."""
    built = []
    index = first
    while index < first + count:
        worker = subprocess.run([python, str(HERE / "package_worker.py"), str(seed), str(index),
                                 str(first + count - index), str(out)], capture_output=True, text=True)
        for line in worker.stdout.splitlines():
            number, status, types = (line.split(" ") + [""])[:3]
            index = int(number) + 1
            if status == "ok":
                built.append(number)
                tally["types"].update(t for t in types.split(",") if t)
            else:
                tally["package_failed"].append(int(number))
        if worker.returncode > 0:
            # An exception of the generator itself, not a crash of the package.
            raise RuntimeError(f"package_worker failed on network {index}:\n" + worker.stderr[-3000:])
        if worker.returncode != 0:
            say(f"package crashed on network {index} (signal {-worker.returncode}); skipped")
            tally["package_crashed"].append(index)
            index += 1
    return built


RESULT = re.compile(r"^(PASS|FAIL) (\S+)\s+max_abs (\S+) max_rel (\S+)\s*(.*)$")


def run_nn_check(nn_check, path, tally, out, work):
    """Runs nn_check on a case folder or a folder of cases, counts its
    verdicts and copies failing cases to work/failures; returns the cases
    it reported and its exit status."""
    run = subprocess.run([nn_check, "--threads", "1,2,4,8", str(path)], capture_output=True, text=True)
    seen = set()
    for line in run.stdout.splitlines():
        m = RESULT.match(line)
        if not m:
            continue
        verdict, case, max_abs, _, message = m.groups()
        seen.add(case.rsplit("-", 1)[1])
        if verdict == "PASS":
            tally["agree"] += 1
            tally["max_abs"] = max(tally["max_abs"], float(max_abs))
            continue
        kind = "refused" if ("extract returned" in message or "load_" in message) else "differ"
        tally[kind].append((case, message))
        shutil.copytree(out / case.rsplit("-", 1)[1], work / "failures" / case, dirs_exist_ok=True)
    return seen, run.returncode


def check_batch(nn_check, out, folders, tally, work, seed):
    """Runs the built cases through the runtime."""
    with open(out / "index.json", "w") as f:
        json.dump([{"dir": d} for d in folders], f)
    seen, status = run_nn_check(nn_check, out, tally, out, work)
    if status in (0, 1) and len(seen) == len(folders):
        return
    # The runtime crashed: the cases it did not reach, one at a time.
    for d in folders:
        if d not in seen and run_nn_check(nn_check, out / d, tally, out, work)[1] not in (0, 1):
            tally["runtime_crashed"].append(d)
            shutil.copytree(out / d, work / "failures" / f"{seed}-{d}", dirs_exist_ok=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nn-check", required=True, help="the nn_check program of the build")
    parser.add_argument("--seconds", type=float, default=100.0)
    parser.add_argument("--count", type=int, default=10 ** 9)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--batch", type=int, default=500)
    parser.add_argument("--work", default=str(HERE.parents[1] / "build" / "nn-differential"))
    parser.add_argument("--venv", default=None, help="default: <work>/venv")
    args = parser.parse_args()

    work = Path(args.work)
    python = package_python(Path(args.venv) if args.venv else work / "venv")
    if python is None:
        if os.environ.get("CI", "").lower() == "true":
            say(f"FAILED: the {PACKAGE} package cannot be installed under CI")
            return 1
        say(f"SKIPPED: the {PACKAGE} package cannot be installed (no network?)")
        return SKIP
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(10 ** 6)
    say(f"seed {seed} (rerun: --seed {seed}); package {PACKAGE}; up to {args.seconds:.0f} s")

    tally = {"agree": 0, "differ": [], "refused": [], "package_failed": [], "package_crashed": [],
             "runtime_crashed": [], "types": collections.Counter(), "max_abs": 0.0}
    batch_dir = work / "batch"
    start = time.monotonic()
    first, end = args.first, args.first + args.count
    while first < end and time.monotonic() - start < args.seconds:
        shutil.rmtree(batch_dir, ignore_errors=True)
        batch_dir.mkdir(parents=True)
        count = min(args.batch, end - first)
        folders = build_batch(python, seed, first, count, batch_dir, tally)
        check_batch(args.nn_check, batch_dir, folders, tally, work, seed)
        first += count
    shutil.rmtree(batch_dir, ignore_errors=True)

    networks = first - args.first
    compared = tally["agree"] + len(tally["differ"]) + len(tally["refused"]) + len(tally["runtime_crashed"])
    say(f"seed {seed}: {networks} networks (first {args.first}) in {time.monotonic() - start:.0f} s; "
        f"{compared} compared, {tally['agree']} agree"
        f" ({100.0 * tally['agree'] / max(compared, 1):.2f}%, largest difference {tally['max_abs']:.3g}), "
        f"{len(tally['differ'])} differ, {len(tally['refused'])} refused by the runtime, "
        f"{len(tally['runtime_crashed'])} crashed the runtime; package: {len(tally['package_failed'])} failed, "
        f"{len(tally['package_crashed'])} crashed")
    say("networks per layer type: " + ", ".join(f"{t} {n}" for t, n in sorted(tally["types"].items())))
    for case, message in tally["differ"] + tally["refused"]:
        say(f"FAIL {case}: {message}")
    for d in tally["runtime_crashed"]:
        say(f"FAIL {seed}-{d}: the runtime crashed")
    bad = tally["differ"] + tally["refused"] + tally["runtime_crashed"]
    if bad:
        say(f"failing cases kept in {work / 'failures'}; one network again: --seed {seed} --first N --count 1;"
            " run_regression_cases.py --entry FOLDER prints one as a regression case")
    if compared == 0:
        say("FAILED: no network was compared")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
