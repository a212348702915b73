"""The cells of nn_bench.py: inputs, the conversion of each network to ONNX
and its check against our outputs, and the alternating timing rounds of our
runtime, the ncnn package and OpenVINO.  Runs inside the peers' virtual
environment (nn_bench.py enters it before importing this module)."""
import json
import os
import subprocess
import sys
from importlib import metadata

import ncnn
import numpy as np
import onnx

from budgeted_timing import budgeted_times
from openvino_peer import PeerProcess
from param_to_onnx import Unsupported, convert_files

# Largest difference of a converted output from ours, over our largest value.
TOLERANCE = 1e-4


def spread(times):
    """Interquartile range over the median, in percent, at most 9999 (a
    column of four digits; beyond that the number says nothing more)."""
    q1, q2, q3 = np.percentile(times, [25, 50, 75])
    return min(9999.0, 100.0 * (q3 - q1) / q2) if q2 > 0 else 0.0


def make_input(case_dir, desc, size, tmp):
    """Writes the input tensor; returns (path, w, h, c, array).  The
    reference input where the size matches, else uniform noise in its value
    range with a fixed seed."""
    ref = np.fromfile(os.path.join(case_dir, desc["file"]), dtype=np.float32)
    if desc["dims"] == 1:
        return os.path.join(case_dir, desc["file"]), desc["w"], 0, 0, ref.copy()
    w, h, c = desc["w"], desc["h"], desc["c"]
    if size is None or tuple(size) == (w, h):
        return os.path.join(case_dir, desc["file"]), w, h, c, ref.reshape(c, h, w).copy()
    w, h = size
    rng = np.random.default_rng(20261213)
    arr = rng.uniform(ref.min(), ref.max(), size=(c, h, w)).astype(np.float32)
    path = os.path.join(tmp, "in_%dx%d.f32" % (w, h))
    arr.tofile(path)
    return path, w, h, c, arr


def run_ours(bench_bin, cell, threads, runs, dump_dir=None):
    """(times in ms or None, notes) of nn_bench on one cell."""
    cmd = [bench_bin, cell["param"], cell["weights"], cell["input"], str(cell["w"]), str(cell["h"]), str(cell["c"]),
           cell["path"], ",".join(cell["outputs"]), str(threads), str(runs)] + ([dump_dir] if dump_dir else [])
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
            vals[parts[0] if parts[0] != "output" else "output" + parts[1]] = parts[1:]
    note = [] if vals.get("status", ["0"])[0] == "0" else ["extract status %s" % vals["status"][0]]
    return [float(t) for t in vals["times_ms"]], note


def time_ncnn(net, in_name, src, outputs, runs, budget):
    """Milliseconds of `runs` inferences, as budgeted_times counts them."""

    def run(m):
        ex = net.create_extractor()
        ex.input(in_name, m)
        for o in outputs:
            ex.extract(o)
        del ex

    # A private copy: light mode may run layers in place on the input.
    return budgeted_times(src.clone, run, runs, budget)


def relative_difference(ours, theirs):
    """Largest difference over the largest magnitude of our output."""
    scale = float(np.abs(ours).max())
    return float(np.abs(ours - theirs).max()) / (scale if scale > 0 else 1.0)


class Runner:
    def __init__(self, bench_bin, baseline_bin, shared, peers, runs, rounds, budget):
        self.bench_bin, self.baseline_bin, self.budget = bench_bin, baseline_bin, budget
        self.models = os.path.join(shared, "models")
        self.refs = os.path.join(shared, "reference", "nn", "models")
        self.peers, self.runs, self.rounds = peers, runs, rounds
        self.openvino = PeerProcess(sys.executable) if "openvino" in peers else None
        self.ov_settings = {}  # thread count -> what the first compiled model reports

    def close(self):
        if self.openvino:
            self.openvino.close()

    def versions(self):
        text = "ncnn package %s" % ncnn.__version__ if "ncnn" in self.peers else "ncnn package not timed"
        if self.openvino:
            text += "; OpenVINO %s (f32 precision hint, latency hint) on the ONNX conversion (onnx %s)" % (
                metadata.version("openvino"), onnx.__version__)
        return text

    # ---- conversion and check -----------------------------------------------------------

    def prepare(self, cases, threads, onnx_dir, tmp):
        """The timing cells, each network converted and checked first."""
        cells = []
        if self.openvino:
            print("\nconverted networks, checked against ours (limit %.0e of the largest value):" % TOLERANCE)
        for case, sizes in cases:
            case_dir = os.path.join(self.refs, case)
            with open(os.path.join(case_dir, "manifest.json")) as f:
                man = json.load(f)
            desc = man["inputs"][0]
            for size in sizes:
                path, w, h, c, arr = make_input(case_dir, desc, size, tmp)
                label = "%dx%d" % (w, h) if h else "%d" % w
                base = dict(case=case, label=label, param=os.path.join(self.models, man["param"]),
                            weights=os.path.join(self.models, man["weights"]), input=desc["name"], path=path, w=w,
                            h=h, c=c, arr=arr, outputs=[o["name"] for o in man["outputs"]], ov_note=None)
                keys = self.convert(base, onnx_dir, tmp, threads) if self.openvino else {}
                for t in threads:
                    cells.append(dict(base, threads=t, ov_key=keys.get(t)))
        return cells

    def convert(self, cell, onnx_dir, tmp, threads):
        """Converts and checks one network at one input size; returns the
        OpenVINO model key per thread count, or {} with cell["ov_note"] set."""
        shape = (cell["c"], cell["h"], cell["w"]) if cell["h"] else (cell["w"],)
        name = "%s_%s" % (cell["case"], cell["label"])
        try:
            model, outputs, _ = convert_files(cell["param"], cell["weights"], cell["input"], shape, cell["outputs"])
        except Unsupported as exc:
            cell["ov_note"] = "not converted"
            print("  %-20s %-8s not converted: %s" % (cell["case"], cell["label"], exc))
            return {}
        onnx_path = os.path.join(onnx_dir, name + ".onnx")
        onnx.save(model, onnx_path)
        # Every runtime of the row is timed on what the converted network returns.
        shortened = outputs != cell["outputs"]
        cell["outputs"] = outputs
        cell["npy"] = os.path.join(tmp, name + ".npy")
        np.save(cell["npy"], cell["arr"][None] if cell["h"] else cell["arr"])
        dump = os.path.join(tmp, name + "_ours")
        os.makedirs(dump, exist_ok=True)
        got, note = run_ours(self.bench_bin, cell, 1, 1, dump)
        if got is None or note:
            cell["ov_note"] = "ours failed"
            print("  %-20s %-8s ours failed: %s" % (cell["case"], cell["label"], " ".join(note)))
            return {}
        ours = [np.fromfile(os.path.join(dump, "out%d.f32" % i), np.float32) for i in range(len(outputs))]
        keys, worst = {}, (0.0, None)
        for t in threads:
            key = "%s/%d" % (name, t)
            theirs_dir = os.path.join(tmp, key.replace("/", "_"))
            os.makedirs(theirs_dir, exist_ok=True)
            try:
                settings = self.openvino.ask(load=key, onnx=onnx_path, threads=t)["ok"]
                self.ov_settings.setdefault(t, settings)
                self.openvino.ask(outputs=key, input=cell["npy"], dir=theirs_dir)
            except RuntimeError as exc:
                cell["ov_note"] = "OpenVINO failed"
                print("  %-20s %-8s OpenVINO failed: %s" % (cell["case"], cell["label"], exc))
                return {}
            for i, blob in enumerate(outputs):
                theirs = np.load(os.path.join(theirs_dir, "out%d.npy" % i)).ravel()
                diff = relative_difference(ours[i], theirs) if theirs.size == ours[i].size else float("inf")
                if diff > worst[0] or worst[1] is None:
                    worst = (diff, blob)
            keys[t] = key
        ok = worst[0] <= TOLERANCE
        print("  %-20s %-8s %d outputs, largest difference %.1e (%s) %s%s"
              % (cell["case"], cell["label"], len(outputs), worst[0], worst[1], "ok" if ok else "MISMATCH",
                 "; up to %s, where the detection output layer (no ONNX operator) starts" % ", ".join(outputs)
                 if shortened else ""))
        if not ok:
            cell["ov_note"] = "mismatch"
            return {}
        return keys

    # ---- timing ----------------------------------------------------------------------------

    def table(self, cells):
        cols = ["ours ms", "±%"]
        if "ncnn" in self.peers:
            cols += ["ncnn ms", "±%", "/ncnn"]
        if self.openvino:
            cols += ["OV ms", "±%", "/OV"]
        if self.baseline_bin:
            cols += ["base ms", "±%", "/base"]
        widths = {"ours ms": 9, "ncnn ms": 9, "OV ms": 9, "base ms": 9, "±%": 4, "/ncnn": 6, "/OV": 6, "/base": 6}
        header = "%-19s %-8s %3s " % ("network", "input", "thr") + " ".join(
            "%*s" % (widths[c], c) for c in cols) + " %5s" % "load"
        for t, settings in sorted(self.ov_settings.items()):
            print("OpenVINO at %d thread%s: %s" % (t, "" if t == 1 else "s", settings))
        print(header)
        print("-" * len(header))
        for cell in cells:
            self.row(cell)

    def row(self, cell):
        t, per_round = cell["threads"], max(1, self.runs // self.rounds)
        net = None
        if "ncnn" in self.peers:
            net = ncnn.Net()
            net.opt.num_threads = t
            net.load_param(cell["param"])
            if os.path.getsize(cell["weights"]) > 0:
                net.load_model(cell["weights"])
            src = ncnn.Mat(cell["arr"])
        samples = {"ours": [], "ncnn": [], "OV": [], "base": []}
        notes = []
        # Alternate the runtimes in rounds so that a burst of other load on
        # the machine hits them alike.
        for _ in range(self.rounds):
            if samples["ours"] is not None:
                got, note = run_ours(self.bench_bin, cell, t, per_round)
                samples["ours"] = None if got is None else samples["ours"] + got
                notes += note
            if net is not None:
                samples["ncnn"] += time_ncnn(net, cell["input"], src, cell["outputs"], per_round,
                                             self.budget / self.rounds)
            if cell["ov_key"]:
                samples["OV"] += self.openvino.ask(time=cell["ov_key"], input=cell["npy"], runs=per_round,
                                                   budget=self.budget / self.rounds)["times_ms"]
            if self.baseline_bin and samples["base"] is not None:
                got, _ = run_ours(self.baseline_bin, cell, t, per_round)
                samples["base"] = None if got is None else samples["base"] + got
        ours = float(np.median(samples["ours"])) if samples["ours"] else None
        text = "%-19s %-8s %3d " % (cell["case"], cell["label"], t)
        text += "%9.3f %4.0f" % (ours, spread(samples["ours"])) if ours else "%14s" % "failed"
        for peer, wanted in (("ncnn", net is not None), ("OV", self.openvino is not None),
                             ("base", bool(self.baseline_bin))):
            if not wanted:
                continue
            if samples[peer]:
                med = float(np.median(samples[peer]))
                text += " %9.3f %4.0f %6s" % (med, spread(samples[peer]),
                                               "%.2f" % (ours / med) if ours else "n/a")
            else:
                text += " %21s" % ((cell["ov_note"] if peer == "OV" else None) or "failed")
        text += " %5.1f" % os.getloadavg()[0]
        print(text + (" " + " ".join(sorted(set(notes))) if notes else ""))
        sys.stdout.flush()
