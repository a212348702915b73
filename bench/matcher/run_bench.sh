#!/bin/sh
# 1:N scan benchmark of the matcher with its IndexFlatIP peer and the plain
# streaming read, in one process (see faiss_peer.py).
#   bench/matcher/run_bench.sh BUILD_DIR [faiss_peer.py options]
# The peer (faiss-cpu from PyPI) is installed into a virtual environment
# inside BUILD_DIR, for this benchmark only.  A million records of 512
# floats take about 6 GB while measured (matcher, index, streaming copy).
set -eu
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
work="$build/bench-matcher"
mkdir -p "$work"
if [ ! -x "$work/venv/bin/python" ]; then
  python3 -m venv "$work/venv"
  "$work/venv/bin/pip" install --quiet faiss-cpu numpy
fi
exec "$work/venv/bin/python" "$here/faiss_peer.py" --build "$build" "$@"
