"""A small network under construction, grown one layer at a time.

Every layer the generator proposes is run through the ncnn package before
it is kept: the package gives the shapes of its outputs, on which the next
layer's parameters are chosen, and a proposal whose output the package
cannot compute (an error, an empty or non-finite blob) is dropped.  The
finished network is written as a reference case folder (manifest.json,
net.param, net.bin, in_*.f32, out_*.f32) that nn_check runs through the
runtime.

Runs in the virtual environment that holds the ncnn package.
"""
import json
import os
import tempfile

import numpy as np

import ncnn


class Blob:
    """A blob of the network: name, ncnn shape (dims, w, h, c) and where it
    comes from (an input with its values, or a layer's top)."""

    def __init__(self, name, dims, w, h=1, c=1):
        self.name, self.dims, self.w, self.h, self.c = name, dims, w, h, c

    @property
    def shape(self):
        return (self.dims, self.w, self.h, self.c)

    @property
    def channels(self):
        """The channels of per-channel layers: elements of a 1-D blob, rows of
        a 2-D blob, channels of a 3-D blob."""
        return (self.w, self.h, self.c)[self.dims - 1]

    @property
    def size(self):
        return self.w * self.h * self.c

    def __repr__(self):
        return f"{self.name}{self.shape}"


def numpy_shape(dims, w, h, c):
    return ((w,), (h, w), (c, h, w))[dims - 1]


def float_text(v):
    """A float as the param text must write it: with a point or an exponent,
    so no reader takes it for an integer (readers differ on what an integer
    literal in a float parameter means)."""
    text = repr(float(v))
    return text if ("." in text or "e" in text or "inf" in text or "nan" in text) else text + ".0"


def param_text(params):
    """{id: value} -> "id=value ..." with lists as arrays (-23300 - id)."""
    parts = []
    for key, value in params.items():
        if isinstance(value, (list, tuple)):
            items = [float_text(v) if isinstance(v, float) else str(v) for v in value]
            parts.append(f"{-23300 - key}={len(value)},{','.join(items)}")
        elif isinstance(value, float):
            parts.append(f"{key}={float_text(value)}")
        else:
            parts.append(f"{key}={value}")
    return " ".join(parts)


class Layer:
    def __init__(self, type_, name, bottoms, tops, params, weights=b""):
        self.type, self.name, self.bottoms, self.tops = type_, name, bottoms, tops
        self.params, self.weights = params, weights

    def line(self):
        fields = [self.type, self.name, str(len(self.bottoms)), str(len(self.tops))] + self.bottoms + self.tops
        return " ".join(fields + [param_text(self.params)]).rstrip()


def run_package(param, weights, inputs, outputs):
    """Runs a network through the ncnn package (fp32, packing off, one
    thread, light mode): {name: (ret, array or None, (dims, w, h, c))}."""
    net = ncnn.Net()
    net.opt.use_packing_layout = False
    net.opt.use_fp16_storage = False
    net.opt.use_fp16_packed = False
    net.opt.use_fp16_arithmetic = False
    net.opt.use_bf16_storage = False
    net.opt.num_threads = 1
    net.opt.lightmode = True
    if net.load_param_mem(param) != 0:
        return None
    # load_model from memory would keep pointing into a temporary copy.
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(weights)
        path = f.name
    try:
        net.load_model(path)
    finally:
        os.unlink(path)
    ex = net.create_extractor()
    for name, array in inputs.items():
        m = ncnn.Mat(*reversed(array.shape))
        np.asarray(m)[...] = array  # a view of the Mat's memory
        ex.input(name, m)
    results = {}
    for name in outputs:
        ret, m = ex.extract(name)
        if ret != 0 or m.dims == 0 or m.w * m.h * m.c == 0:
            results[name] = (ret, None, None)
        else:
            shape = (m.dims, m.w, m.h, m.c)
            results[name] = (ret, np.array(m).reshape(numpy_shape(*shape)).copy(), shape)
    return results


def tied_scores(rows):
    """True when two detection rows [label, score, box] have the same score.
    The package sorts by score with an unstable sort, so the order of equal
    scores (and which of two overlapping boxes NMS keeps) is no defined
    result."""
    rows = rows.reshape(-1, 6) if rows.size % 6 == 0 else None
    return rows is not None and len(np.unique(rows[:, 1])) < len(rows)


class NetworkBuilder:
    """Grows a network from its inputs; `propose` keeps a group of layers
    only when the package computes all of their outputs."""

    def __init__(self, rng):
        self.rng = rng
        self.layers = []
        self.inputs = {}     # name -> array
        self.blobs = {}      # name -> Blob
        self.consumed = set()
        self.detection = False
        self.leaves = set()  # detection rows: outputs only
        self._serial = 0

    def new_name(self, prefix):
        self._serial += 1
        return f"{prefix}{self._serial}"

    def values(self, shape, kind="any"):
        dims, w, h, c = shape
        n = w * h * c
        if kind == "positive":
            v = [self.rng.uniform(0.5, 2.0) for _ in range(n)]
        elif kind == "nonzero":
            v = [self.rng.choice((-1, 1)) * self.rng.uniform(0.5, 2.0) for _ in range(n)]
        else:
            v = [self.rng.uniform(-2.0, 2.0) for _ in range(n)]
        return np.array(v, dtype=np.float32).reshape(numpy_shape(*shape))

    def add_input(self, shape, kind="any", values=None):
        name = self.new_name("in")
        self.inputs[name] = self.values(shape, kind) if values is None else values.astype(np.float32)
        self.layers.append(Layer("Input", name, [], [name], {}))
        self.blobs[name] = Blob(name, *shape)
        return self.blobs[name]

    def open_blobs(self):
        """Blobs no layer reads yet: a blob feeds one layer, as the converter
        writes networks (Split makes copies for more readers)."""
        return [b for b in self.blobs.values() if b.name not in self.consumed]

    def growable_blobs(self):
        return [b for b in self.open_blobs() if b.name not in self.leaves]

    def param(self, layers=None):
        layers = self.layers if layers is None else layers
        blob_names = {t for layer in layers for t in layer.tops}
        return "7767517\n%d %d\n%s\n" % (len(layers), len(blob_names), "\n".join(l.line() for l in layers))

    def weights(self, layers=None):
        return b"".join(l.weights for l in (self.layers if layers is None else layers))

    def propose(self, layers):
        """Tries to append `layers` (their fresh Input layers included); keeps
        them and returns True when the package computes every new top as a
        finite, non-empty blob."""
        trial = self.layers + layers
        new_tops = [t for l in layers if l.type != "Input" for t in l.tops]
        results = run_package(self.param(trial), self.weights(trial), self.inputs, new_tops)
        detection = any(l.type in ("DetectionOutput", "Yolov3DetectionOutput") for l in layers)
        if results is None:
            return False
        for name in new_tops:
            ret, array, shape = results[name]
            if array is None:
                # A detection layer that finds nothing gives an empty blob.
                if not (detection and ret == 0):
                    return False
            elif not np.all(np.isfinite(array)) or np.max(np.abs(array)) > 1e6:
                return False
            elif detection and tied_scores(array):
                return False
        self.layers = trial
        for l in layers:
            self.consumed.update(l.bottoms)
            for t in l.tops:
                if l.type != "Input":
                    shape = results[t][2]
                    self.blobs[t] = Blob(t, *shape) if shape else Blob(t, 0, 0, 0, 0)
        if detection:
            self.leaves.update(new_tops)
        self.detection = self.detection or detection
        return True

    def drop_inputs(self, names):
        """Forgets fresh inputs made for a proposal that was not kept."""
        for name in names:
            self.inputs.pop(name, None)
            self.blobs.pop(name, None)
            self.layers = [l for l in self.layers if not (l.type == "Input" and l.name == name)]

    def write_case(self, folder, case):
        """Writes the network with the package's outputs for every open blob
        as a reference case; False when the package does not compute them."""
        outputs = [b.name for b in self.open_blobs() if b.name not in self.inputs]
        if not outputs:
            return False
        results = run_package(self.param(), self.weights(), self.inputs, outputs)
        if results is None:
            return False
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "net.param"), "w") as f:
            f.write(self.param())
        weights = self.weights()
        if weights:
            with open(os.path.join(folder, "net.bin"), "wb") as f:
                f.write(weights)
        manifest = {
            "case": case,
            "kind": "layer",
            "description": "random network: " + ", ".join(l.type for l in self.layers if l.type != "Input"),
            "param": "net.param",
            "weights": "net.bin" if weights else None,
            "load_param_mem_result": 0,
            "inputs": [],
            "outputs": [],
        }
        for name, array in self.inputs.items():
            b = self.blobs[name]
            array.astype("<f4").tofile(os.path.join(folder, f"in_{name}.f32"))
            manifest["inputs"].append({"name": name, "file": f"in_{name}.f32", "dims": b.dims, "w": b.w, "h": b.h,
                                       "c": b.c})
        for name in outputs:
            ret, array, shape = results[name]
            if array is None:
                if ret != 0:
                    return False
                manifest["outputs"].append({"name": name, "extract_result": 0, "empty": True})
                continue
            if not np.all(np.isfinite(array)):
                return False
            peak = float(np.max(np.abs(array)))
            array.astype("<f4").tofile(os.path.join(folder, f"out_{name}.f32"))
            dims, w, h, c = shape
            manifest["outputs"].append({
                "name": name, "file": f"out_{name}.f32", "dims": dims, "w": w, "h": h, "c": c,
                "max_abs_value": peak,
                # Float noise of short chains of float32 arithmetic: the
                # runtimes sum in different orders and use different exp().
                "tolerance": {"suggested_max_abs": 1e-4 * max(1.0, peak)},
            })
        with open(os.path.join(folder, "manifest.json"), "w") as f:
            json.dump(manifest, f, indent=1)
        return True
