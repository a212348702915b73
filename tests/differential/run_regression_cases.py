"""Runs the networks of regression_cases.py through the runtime: writes each
as a case folder (manifest.json, net.param, net.bin, in_*.f32, out_*.f32)
under --work and runs nn_check on them, with 1, 2, 4 and 8 threads.

    run_regression_cases.py --nn-check build/tools/nn_check/nn_check --work DIR
    run_regression_cases.py --entry FOLDER   # a kept failing case, as an entry

Only the standard library is used, so any interpreter runs it.
"""
import argparse
import base64
import json
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from regression_cases import CASES  # noqa: E402

BLOB_FIELDS = ("name", "dims", "w", "h", "c")


def write_case(case, folder):
    folder.mkdir(parents=True)
    (folder / "net.param").write_text(case["param"])
    manifest = {"case": case["case"], "kind": "layer", "description": case["description"], "param": "net.param",
                "weights": None, "load_param_mem_result": 0, "inputs": [], "outputs": []}
    if case["weights"] is not None:
        (folder / "net.bin").write_bytes(base64.b64decode(case["weights"]))
        manifest["weights"] = "net.bin"
    for key, prefix in (("inputs", "in"), ("outputs", "out")):
        for blob in case[key]:
            entry = {"name": blob["name"], "file": f"{prefix}_{blob['name']}.f32"}
            entry.update((k, v) for k, v in blob.items() if k not in ("name", "data"))
            (folder / entry["file"]).write_bytes(base64.b64decode(blob["data"]))
            manifest[key].append(entry)
    (folder / "manifest.json").write_text(json.dumps(manifest, indent=1))


def _item(key, pieces, indent):
    """Lines of one 'key': value item, a long text cut into adjacent literals."""
    pad = " " * indent
    if len(pieces) == 1 and indent + len(key) + len(repr(pieces[0])) + 6 <= 100:
        return [f"{pad}'{key}': {pieces[0]!r},"]
    return [f"{pad}'{key}': ("] + [f"{pad}    {p!r}" for p in pieces] + [f"{pad}),"]


def _base64_lines(path, width):
    text = base64.b64encode(path.read_bytes()).decode()
    return [text[i:i + width] for i in range(0, len(text), width)]


def entry_text(folder):
    """The source of a CASES entry for the case folder `folder`."""
    manifest = json.loads((folder / "manifest.json").read_text())
    words = textwrap.wrap(manifest["description"], 76)
    lines = ["    {", f"        'case': {manifest['case']!r},"]
    lines += _item("description", [w + " " for w in words[:-1]] + words[-1:], 8)
    lines += _item("param", (folder / manifest["param"]).read_text().splitlines(keepends=True), 8)
    if manifest["weights"]:
        lines += _item("weights", _base64_lines(folder / manifest["weights"], 76), 8)
    else:
        lines.append("        'weights': None,")
    for key in ("inputs", "outputs"):
        lines.append(f"        '{key}': [")
        for blob in manifest[key]:
            lines += ["            {", "                " + ", ".join(f"'{k}': {blob[k]!r}" for k in BLOB_FIELDS) + ","]
            if "max_abs_value" in blob:
                lines.append(f"                'max_abs_value': {blob['max_abs_value']!r},")
                lines.append(f"                'tolerance': {blob['tolerance']!r},")
            lines += _item("data", _base64_lines(folder / blob["file"], 72), 16)
            lines.append("            },")
        lines.append("        ],")
    lines.append("    },")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nn-check", help="the nn_check program")
    parser.add_argument("--work", help="the folder the cases are written into (made anew)")
    parser.add_argument("--entry", metavar="FOLDER", help="print the case folder FOLDER as an entry of CASES")
    args = parser.parse_args()
    if args.entry:
        print(entry_text(Path(args.entry)))
        return 0
    if not args.nn_check or not args.work:
        parser.error("--nn-check and --work are needed to run the cases")
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    for case in CASES:
        write_case(case, work / case["case"])
    (work / "index.json").write_text(json.dumps([{"dir": case["case"]} for case in CASES], indent=1))
    return subprocess.run([args.nn_check, "--threads", "1,2,4,8", str(work)]).returncode


if __name__ == "__main__":
    sys.exit(main())
