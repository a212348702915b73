#!/usr/bin/env python3
"""Checks what ctest made of the test properties, from its own listing.

For every executable registered through ql_discover_tests, the expectations
folder holds one file: the fixture on the first line (empty for none), then
the environment, one VAR=value a line.  Every case of that executable must
carry exactly that environment, and the fixture both as FIXTURES_REQUIRED and
as RESOURCE_LOCK.  Independently of the registrations, every case whose
environment names the test server's port must require and lock a fixture
that a setup test provides: a case that reads the port may never run while
the server is down, or beside the cases that hold its lock.
"""
import argparse
import json
import os
import subprocess
import sys


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--expectations", required=True)
    parser.add_argument("--port-variable", required=True)
    args = parser.parse_args()

    listing = subprocess.run([args.ctest, "--show-only=json-v1"], cwd=args.build,
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]

    expected = {}
    for name in sorted(os.listdir(args.expectations)):
        with open(os.path.join(args.expectations, name), encoding="utf-8") as f:
            lines = f.read().split("\n")[:-1]
        expected[name] = (lines[0], lines[1:])

    fixtures_set_up = set()
    for test in tests:
        fixtures_set_up.update(as_list(properties(test).get("FIXTURES_SETUP")))

    faults = []
    seen = {name: 0 for name in expected}
    port_prefix = args.port_variable + "="
    for test in tests:
        name = test["name"]
        props = properties(test)
        environment = as_list(props.get("ENVIRONMENT"))
        required = as_list(props.get("FIXTURES_REQUIRED"))
        locks = as_list(props.get("RESOURCE_LOCK"))
        command = test.get("command") or [""]
        executable = os.path.basename(command[0])
        if executable in expected:
            seen[executable] += 1
            fixture, wanted = expected[executable]
            if environment != wanted:
                faults.append(f"{name}: ENVIRONMENT is {environment}, expected {wanted}")
            if fixture and (fixture not in required or fixture not in locks):
                faults.append(f"{name}: fixture {fixture} missing (FIXTURES_REQUIRED {required}, "
                              f"RESOURCE_LOCK {locks})")
        if any(entry.startswith(port_prefix) for entry in environment):
            held = [f for f in required if f in locks and f in fixtures_set_up]
            if not held:
                faults.append(f"{name}: reads {args.port_variable} without the server's fixture "
                              f"(FIXTURES_REQUIRED {required}, RESOURCE_LOCK {locks})")
    for executable, count in seen.items():
        if count == 0:
            faults.append(f"{executable}: no case discovered")

    for fault in faults[:50]:
        print(fault)
    if len(faults) > 50:
        print(f"... and {len(faults) - 50} more")
    print(f"{len(tests)} tests listed, {sum(seen.values())} cases of {len(expected)} executables checked, "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
