"""Builds random networks first..first+count-1 of a seed and writes each as
a reference case folder <out>/<index>, with the reference package's
outputs.  Prints "<index> ok" or "<index> skip" per network as it goes, so
that the driver knows where a crash of the package happened.

Runs in the virtual environment that holds the ncnn package:
    package_worker.py SEED FIRST COUNT OUT
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import random_network  # noqa: E402


def network_rng(seed, index):
    """Network `index` of `seed` depends on nothing else: any one network
    can be built again alone."""
    return random.Random(f"{seed}:{index}")


def main():
    seed, first, count, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    for index in range(first, first + count):
        built = random_network.build(network_rng(seed, index))
        types = sorted({l.type for l in built.layers if l.type != "Input"})
        ok = built.write_case(os.path.join(out, str(index)), f"{seed}-{index}")
        print(index, "ok" if ok else "skip", ",".join(types), flush=True)


if __name__ == "__main__":
    main()
