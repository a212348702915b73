"""One-to-many scan of the matcher next to its peers, in one process and one
run: IndexFlatIP (faiss-cpu from PyPI) on the same vectors, and a plain
streaming read of the same bytes from huge-page memory with the widest
loads the CPU has (the pace of the memory, which a scan should keep; one
that asks for its cache lines ahead can beat it).

The matcher's side is the ql_matcher_bench library, loaded with ctypes; it
holds a memory-only matcher filled with the same rows as the index and a
copy of them for the streaming read.  For each table size, width and
number of results, the sides are timed in turn, one single-probe search
each, for several rounds (the order reversed every other round), so a
change in the machine's load reaches every side alike.  Each time is the
median over the rounds; the spread column is (p90 - p10) / median of that
side.  Prints, never asserts.

Widths are values per record; "128p" is a table of packed 16-bit values
(--packed), which the matcher reads at half the bytes; "250e" (--projected)
one of the full model's projected templates, 250 packed values, whose top-1
search sums them in blocks and may stop early on the partial scores (at
threshold -1 it drops no record, so the answers still agree).

The header gives the CPU's vector extensions, the matcher's kernel set
(the best one the CPU runs, or the one named by --kernels) and the loads of
the streaming read.

Sides: "stream 1" and "stream N" (the streaming read by one thread, and
in slices on the matcher's thread pool at its default count: the memory
bandwidth a split scan can at best reach), "ours 1" and "ours N" (the
matcher at one thread and at its default count), "faiss 1" and "faiss N"
(the index at one thread and at its default OpenMP count).

    bench/matcher/run_bench.sh BUILD_DIR [options of this script]
"""
import argparse
import ctypes
import os
import statistics
import sys
import time
from pathlib import Path

import faiss
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from bench_common import print_load_average  # noqa: E402

SIDES = ["stream 1", "stream N", "ours 1", "ours N", "faiss 1", "faiss N"]


def load_library(build):
    lib = ctypes.CDLL(str(Path(build) / "bench" / "matcher" / "libql_matcher_bench.so"))
    lib.qlb_create.restype = ctypes.c_void_p
    lib.qlb_create.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
    lib.qlb_destroy.argtypes = [ctypes.c_void_p]
    lib.qlb_add.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    lib.qlb_stream_on_huge_pages.argtypes = [ctypes.c_void_p]
    lib.qlb_kernels.restype = ctypes.c_char_p
    lib.qlb_use_kernels.argtypes = [ctypes.c_char_p]
    lib.qlb_cpu_extensions.restype = ctypes.c_char_p
    lib.qlb_stream_loads.restype = ctypes.c_char_p
    lib.qlb_search.restype = ctypes.c_double
    lib.qlb_search.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_float,
                               ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_int64)]
    lib.qlb_stream.restype = ctypes.c_double
    lib.qlb_stream.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return lib


def unit_rows(rng, count, dim):
    rows = rng.standard_normal((count, dim), dtype=np.float32)
    rows /= np.linalg.norm(rows, axis=1, keepdims=True)
    return rows


def anon_huge_pages_mb():
    """Anonymous memory of this process that sits on huge pages, in MB."""
    try:
        for line in open("/proc/self/smaps_rollup"):
            if line.startswith("AnonHugePages:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def quantise(rows):
    """Unit rows as the matcher's packed 16-bit values (two per float slot)."""
    return np.clip(np.rint(rows * 32768.0), -32768, 32767).astype(np.int16)


class Case:
    """One table: the matcher and the index hold the same `records` unit rows
    of `dim` values.  Packed: the matcher holds 16-bit values in dim / 2
    slots, and the index (which has no 16-bit inner product) the same values
    as floats, so it reads twice the bytes; its scores are scaled to the
    matcher's.  Projected: packed, in a matcher of the full model."""

    def __init__(self, lib, records, dim, seed, packed=False, projected=False):
        self.lib, self.records, self.dim, self.packed = lib, records, dim, packed
        self.scale = 2.0 ** -30 if packed else 1.0
        rng = np.random.default_rng(seed)
        self.handle = lib.qlb_create(dim // 2 if packed else dim, int(packed), int(projected))
        self.index = faiss.IndexFlatIP(dim)
        # In slices, so the rows never exist a third time in full.
        for start in range(0, records, 100000):
            ours, peer = self.layouts(unit_rows(rng, min(100000, records - start), dim))
            self.index.add(peer)
            lib.qlb_add(self.handle, ours.ctypes.data, ours.shape[0])
        self.probe, self.peer_probe = self.layouts(unit_rows(rng, 1, dim))

    def layouts(self, rows):
        """The rows as the matcher and as the index take them."""
        if not self.packed:
            return rows, rows
        values = quantise(rows)
        return np.ascontiguousarray(values).view(np.float32), values.astype(np.float32)

    def close(self):
        self.lib.qlb_destroy(self.handle)
        self.index.reset()

    def ours(self, top, threads, threshold=-1.0):
        score, record = ctypes.c_float(), ctypes.c_int64()
        seconds = self.lib.qlb_search(self.handle, self.probe.ctypes.data, top, threads, threshold,
                                      ctypes.byref(score), ctypes.byref(record))
        return seconds, (record.value, score.value)

    def faiss(self, top, threads):
        faiss.omp_set_num_threads(threads)
        start = time.perf_counter()
        distances, labels = self.index.search(self.peer_probe, top)
        return time.perf_counter() - start, (int(labels[0, 0]), float(distances[0, 0]) * self.scale)

    def stream(self, threads):
        return self.lib.qlb_stream(self.handle, threads), None


def spread(times):
    if len(times) < 3:
        return 0.0
    deciles = statistics.quantiles(times, n=10)
    return (deciles[-1] - deciles[0]) / statistics.median(times)


def measure(case, top, rounds, faiss_threads, settle, warm):
    calls = {
        "stream 1": lambda: case.stream(1),
        "stream N": lambda: case.stream(0),
        "ours 1": lambda: case.ours(top, 1),
        "ours N": lambda: case.ours(top, 0),
        "faiss 1": lambda: case.faiss(top, 1),
        "faiss N": lambda: case.faiss(top, faiss_threads),
    }
    answers = {side: calls[side]()[1] for side in SIDES}  # warm-up
    times = {side: [] for side in SIDES}
    for r in range(rounds):
        for side in (SIDES if r % 2 == 0 else SIDES[::-1]):
            # Both thread pools keep their workers spinning for a moment
            # after a parallel search; the pause lets them go to sleep, so
            # no side starts against the previous side's spinning threads.
            time.sleep(settle)
            for _ in range(warm):  # back-to-back searches: the side's workers are awake
                calls[side]()
            times[side].append(calls[side]()[0] * 1e3)
    return times, answers


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--records", type=int, nargs="+", default=[100000, 1000000])
    parser.add_argument("--dims", type=int, nargs="+", default=[128, 512])
    parser.add_argument("--tops", type=int, nargs="+", default=[1, 10])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--packed", action="store_true", help="also tables of packed 16-bit values")
    parser.add_argument("--projected", action="store_true",
                        help="also a table of the full model's projected templates (250 packed values)")
    parser.add_argument("--settle", type=float, default=0.05, help="seconds of pause before each timed call")
    parser.add_argument("--warm", type=int, default=0,
                        help="untimed calls of the same side right before each timed one (0: a lone search)")
    parser.add_argument("--kernels", help="the matcher's kernel set (avx512, avx2, portable) instead of the best one"
                        " the CPU runs")
    args = parser.parse_args()

    lib = load_library(args.build)
    if args.kernels and not lib.qlb_use_kernels(args.kernels.encode()):
        parser.error(f"this CPU has no {args.kernels} kernels")
    faiss_threads = faiss.omp_get_max_threads()
    print_load_average()
    print(f"CPU vector extensions: {lib.qlb_cpu_extensions().decode()}")
    print(f"kernels: {lib.qlb_kernels().decode()}; streaming read: {lib.qlb_stream_loads().decode()} loads; "
          f"matcher default threads: {lib.qlb_default_threads()}; "
          f"faiss {faiss.__version__} default threads: {faiss_threads}; rounds: {args.rounds}; "
          f"pause before each call: {args.settle * 1e3:.0f} ms; untimed calls before each: {args.warm}; "
          "threshold -1")
    print("ratios: 1t/str = ours 1 / stream 1 (goal <= 1); Nt/strN = ours N / stream N; faiss1/1t = faiss 1 /"
          " ours 1; faissN/Nt = faiss N / ours N; best/Nt = the faster faiss side / ours N (goal >= 3 at 1M"
          " records); spr = (p90 - p10) / median")
    head = f"{'records':>8} {'dim':>5} {'top':>3} " + " ".join(f"{s + ' ms':>11} {'spr':>4}" for s in SIDES)
    print(head + f" {'1t/str':>6} {'Nt/strN':>7} {'faiss1/1t':>9} {'faissN/Nt':>9} {'best/Nt':>7} {'same':>4}")
    # (values per record, suffix of the width): "" floats, "p" packed, "e" projected
    layouts = ([(dim, "") for dim in args.dims] + ([(dim, "p") for dim in args.dims] if args.packed else [])
               + ([(250, "e")] if args.projected else []))
    for records in args.records:
        for dim, kind in layouts:
            case = Case(lib, records, dim, seed=records + dim, packed=kind != "", projected=kind == "e")
            huge = lib.qlb_stream_on_huge_pages(case.handle)
            for top in args.tops:
                times, answers = measure(case, top, args.rounds, faiss_threads, args.settle, args.warm)
                med = {side: statistics.median(times[side]) for side in SIDES}
                # The best record and score agree with the index's (top-10:
                # the matcher's first candidate is per identity, still the best).
                ours_record, ours_score = answers["ours 1"]
                peer_record, peer_score = answers["faiss 1"]
                same = (answers["ours N"] == answers["ours 1"] and ours_record == peer_record
                        and abs(ours_score - peer_score) < 1e-4)
                cells = " ".join(f"{med[s]:11.2f} {100 * spread(times[s]):3.0f}%" for s in SIDES)
                width = f"{dim}{kind}"
                print(f"{records:>8} {width:>5} {top:>3} {cells} {med['ours 1'] / med['stream 1']:6.2f} "
                      f"{med['ours N'] / med['stream N']:7.2f} "
                      f"{med['faiss 1'] / med['ours 1']:9.2f} {med['faiss N'] / med['ours N']:9.2f} "
                      f"{min(med['faiss 1'], med['faiss N']) / med['ours N']:7.2f} "
                      f"{'yes' if same else 'NO':>4}", flush=True)
            print(f"{'':>8} rows on huge pages: {'advised' if huge else 'not advised'}, "
                  f"process AnonHugePages {anon_huge_pages_mb():.0f} MB", flush=True)
            case.close()
            del case
    print("load average at end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
