"""OpenVINO as a timing peer of nn_bench.py, in a process of its own so
that its thread pool and the ncnn package's never share a process.

The driver starts `python openvino_peer.py` and talks to it in JSON lines:
  {"load": key, "onnx": path, "threads": n}
        compiles the model for the CPU with the f32 precision hint, the
        latency hint and n inference threads; answers {"ok": the settings
        the compiled model reports}
  {"outputs": key, "input": path.npy, "dir": folder}
        runs once and saves output i as out<i>.npy; answers {"ok": count}
  {"time": key, "input": path.npy, "runs": n, "budget": seconds}
        answers {"times_ms": [...]} of n inferences after 3 untimed ones;
        once the budget is spent, warm-up ends and no run starts after
        the first timed one
An error answers {"error": text}.  End of input ends the process.
"""
import json
import os
import sys

import numpy as np
import openvino as ov

from budgeted_timing import budgeted_times


class OpenVinoPeer:
    def __init__(self):
        self.core = ov.Core()
        self.requests = {}  # key -> (compiled model, infer request)

    def load(self, key, onnx_path, threads):
        config = {"INFERENCE_PRECISION_HINT": "f32", "PERFORMANCE_HINT": "LATENCY",
                  "INFERENCE_NUM_THREADS": int(threads)}
        compiled = self.core.compile_model(self.core.read_model(onnx_path), "CPU", config)
        self.requests[key] = (compiled, compiled.create_infer_request())
        # What the plugin made of the hints, for the table's header.
        shown = ["INFERENCE_PRECISION_HINT", "PERFORMANCE_HINT", "NUM_STREAMS", "INFERENCE_NUM_THREADS",
                 "ENABLE_CPU_PINNING", "ENABLE_HYPER_THREADING"]
        values = [compiled.get_property(name) for name in shown]
        return " ".join("%s=%s" % (name, v.get_type_name() if isinstance(v, ov.Type) else v)
                        for name, v in zip(shown, values))

    def infer(self, key, data):
        """One inference: bind the input without copying it (the caller made
        a private copy, as the other runtimes get), run, and return every
        output as a view of the request's output tensors, as the other
        runtimes hand over their output blobs."""
        compiled, request = self.requests[key]
        request.infer({0: data}, share_inputs=True)
        return [request.get_output_tensor(i).data for i in range(len(compiled.outputs))]

    def outputs(self, key, input_path, folder):
        outs = self.infer(key, np.load(input_path))
        for i, out in enumerate(outs):
            np.save(os.path.join(folder, "out%d.npy" % i), np.array(out))
        return len(outs)

    def time(self, key, input_path, runs, budget):
        data = np.load(input_path)
        # A private copy of the input for each run.
        return budgeted_times(data.copy, lambda src: self.infer(key, src), runs, budget)


def serve():
    peer = OpenVinoPeer()
    for line in sys.stdin:
        msg = json.loads(line)
        try:
            if "load" in msg:
                answer = {"ok": peer.load(msg["load"], msg["onnx"], msg["threads"])}
            elif "outputs" in msg:
                answer = {"ok": peer.outputs(msg["outputs"], msg["input"], msg["dir"])}
            else:
                answer = {"times_ms": peer.time(msg["time"], msg["input"], msg["runs"], msg["budget"])}
        except Exception as exc:  # reported to the driver, which names the cell
            answer = {"error": "%s: %s" % (type(exc).__name__, str(exc).strip().splitlines()[0] if str(exc) else "")}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


class PeerProcess:
    """The driver's handle on a running openvino_peer.py."""

    def __init__(self, python):
        import subprocess
        self.proc = subprocess.Popen([python, os.path.abspath(__file__)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def ask(self, **msg):
        self.proc.stdin.write(json.dumps(msg) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the OpenVINO peer process ended")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


if __name__ == "__main__":
    serve()
