"""Pieces the Python benchmark drivers share: the timing loop, the ncnn
peer's virtual environment, the common arguments, and the alternation of
the SDK and peer processes with its printed table.

The drivers run as scripts from their own folders; they put this folder on
sys.path before importing this module.  Only the standard library is used
here, so the peer's interpreter can import it too.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def timings(fn, repeat, warmup, budget=None):
    """Milliseconds of each of `repeat` calls of fn, after `warmup` untimed
    calls; with a budget in seconds, fewer once it is spent (at least 3)."""
    for _ in range(warmup):
        fn()
    times = []
    begin = time.perf_counter()
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000.0)
        if budget is not None and len(times) >= 3 and time.perf_counter() - begin > budget:
            break
    return times


def venv_python(venv, modules, packages):
    """The interpreter of a virtual environment that can import `modules`
    (a list of module names), made and filled with `packages` on first use
    so the system interpreter stays untouched."""
    python = Path(venv) / "bin" / "python"
    if not python.exists():
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    if subprocess.run([str(python), "-c", "import " + ", ".join(modules)], capture_output=True).returncode != 0:
        subprocess.run([str(python), "-m", "pip", "install", "--quiet"] + list(packages), check=True)
    return str(python)


def ncnn_python(venv):
    """The interpreter of a virtual environment holding the ncnn package and
    OpenCV's (the peers' preprocessing)."""
    return venv_python(venv, ["ncnn", "cv2"], ["ncnn", "opencv-python-headless"])


class BusyProcesses:
    """K processes that spin until the block ends or busy_seconds pass,
    whichever comes first: the load of a busy machine, made on purpose."""

    def __init__(self, count, busy_seconds):
        code = f"import time\nend = time.monotonic() + {busy_seconds}\nwhile time.monotonic() < end:\n    pass\n"
        self.procs = [subprocess.Popen([sys.executable, "-c", code]) for _ in range(count)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            p.wait()


def add_location_arguments(parser):
    """--build, --shared and --venv, as every peer benchmark takes them."""
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--shared", default=os.environ.get("QL_SHARED_DIR", str(ROOT.parent / "shared")))
    parser.add_argument("--venv", default=None)


def peer_parser(doc, repeat):
    """The arguments of a driver that alternates the two sides over thread
    counts; --side is how the driver calls itself for one side."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_location_arguments(parser)
    parser.add_argument("--repeat", type=int, default=repeat)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--threads", type=int, nargs="+", default=[4, 1])
    parser.add_argument("--side", choices=["sdk", "ncnn"], help=argparse.SUPPRESS)
    return parser


def serve_side(args, run_sdk, run_ncnn):
    """In a --side process: runs that side and prints its result as JSON on
    the last line.  Returns False in the driver process."""
    if not args.side:
        return False
    args.threads = args.threads[0]
    print(json.dumps(run_sdk(args) if args.side == "sdk" else run_ncnn(args)))
    return True


def peer_python(args, name):
    """The peer's interpreter: --venv, else <build>/bench-<name>-venv."""
    return ncnn_python(Path(args.venv) if args.venv else Path(args.build) / f"bench-{name}-venv")


def side_arguments(args):
    """What the driver passes on to both of its side processes."""
    return ["--build", args.build, "--shared", args.shared, "--repeat", str(args.repeat)]


def print_load_average():
    # Timings on a busy machine mostly measure the other load: say how busy.
    print("load average at start: %.1f %.1f %.1f on %d CPUs" % (os.getloadavg() + (os.cpu_count(),)))


def alternate_sides(script, python_ncnn, threads, rounds, arguments, extra=lambda side: [],
                    on_result=lambda side, result: None):
    """Runs `script --side sdk|ncnn` in turn for `rounds` rounds, each side in
    a process of its own (the two sides bring their own thread pools), and
    gathers the per-case millisecond lists each side prints as JSON on its
    last stdout line: {"sdk": {case: [ms]}, "ncnn": {...}}.
    on_result sees each side's result first and may take entries out of it."""
    samples = {"sdk": {}, "ncnn": {}}
    for _ in range(rounds):
        for side, python in (("sdk", sys.executable), ("ncnn", python_ncnn)):
            # The SDK's worker-thread count follows OMP_NUM_THREADS; 0 runs
            # both sides at the default count (the variable unset).
            env = dict(os.environ, OMP_NUM_THREADS=str(threads))
            if not threads:
                del env["OMP_NUM_THREADS"]
            out = subprocess.run([python, script, "--side", side, "--threads", str(threads)] + arguments
                                 + extra(side), env=env, check=True, stdout=subprocess.PIPE, text=True).stdout
            result = json.loads(out.strip().splitlines()[-1])
            on_result(side, result)
            for key, times in result.items():
                samples[side].setdefault(key, []).extend(times)
    return samples


def print_ratio_table(samples, width):
    """Median SDK and ncnn milliseconds per case and their ratio."""
    print(f"{'case':<{width}} {'SDK ms':>9} {'ncnn ms':>9} {'ratio':>7}")
    for key in samples["sdk"]:
        ours = statistics.median(samples["sdk"][key])
        theirs = statistics.median(samples["ncnn"][key])
        print(f"{key:<{width}} {ours:9.2f} {theirs:9.2f} {ours / theirs:7.2f}")
