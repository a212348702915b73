#!/usr/bin/env bash
# Builds the C++ example examples/cpp as a user's project would, with the
# cmake first on PATH, and runs it on a photo of the shared data folder:
#
#   1. against the SDK installed from the build folder: `cmake --install`
#      into a temporary prefix, which is then moved (the package must find
#      itself where it lies), and find_package(qlsdk) with
#      CMAKE_PREFIX_PATH; the installed text files must name no folder of
#      this machine's checkout, build or shared data;
#   2. with the checkout added by add_subdirectory(), which builds the SDK
#      again (Release, Ninja, tests, Python module and benchmarks off).
#
# Prints how long each step takes.  Needs a finished scripts/build.
#
#   tests/consumer/run_consumer.sh [BUILD]      (default: $QL_BUILD_DIR, else build/)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-${QL_BUILD_DIR:-$ROOT/build}}" && pwd)"
SHARED="$(cd "${QL_SHARED_DIR:-$ROOT/../shared}" && pwd)"
PHOTO="$SHARED/photos/astronaut.png"
JOBS="${QL_JOBS:-$(nproc)}"
EXAMPLE="$ROOT/examples/cpp"
export QL_LOG_LEVEL="${QL_LOG_LEVEL:-WARN}"

# The build folder is installed by the cmake that configured it, whose
# install scripts another version may not read.
BUILD_CMAKE="$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$BUILD/CMakeCache.txt")"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/ql-consumer.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

now() { date +%s%N; }
# step NAME COMMAND...: runs the command with its output in a log, which is
# shown when it fails, and prints the time it took.
step() {
    local name="$1" start status=0
    shift
    start="$(now)"
    "$@" >"$WORK/log" 2>&1 || status=$?
    local tenths=$((($(now) - start) / 100000000))
    printf 'consumer: %-38s %5d.%d s\n' "$name" $((tenths / 10)) $((tenths % 10))
    if [ "$status" -ne 0 ]; then
        cat "$WORK/log" >&2
        echo "consumer: $name failed" >&2
        exit 1
    fi
}
# run BINARY MODELS_DIR: the example on the photo; it must say whom it found.
run() {
    "$1" "$PHOTO" "$2" >"$WORK/out"
    cat "$WORK/out"
    grep -q '^identified the person in the photo (' "$WORK/out"
}
# No installed text file may name the checkout, the build or the shared data.
no_machine_paths() {
    ! grep -rIlF -e "$ROOT" -e "$BUILD" -e "$SHARED" "$WORK/prefix"
}

echo "consumer: $(cmake --version | head -n 1), $(command -v cmake); build folder by $BUILD_CMAKE"
step "install the build folder" "$BUILD_CMAKE" --install "$BUILD" --prefix "$WORK/installed"
mv "$WORK/installed" "$WORK/prefix"
step "installed files name no machine path" no_machine_paths
step "find_package: configure" cmake -S "$EXAMPLE" -B "$WORK/find" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$WORK/prefix"
step "find_package: build" cmake --build "$WORK/find" -j "$JOBS"
step "find_package: run" run "$WORK/find/identify_face" "$WORK/prefix/share/qlsdk/models"
cat "$WORK/log"

step "add_subdirectory: configure" cmake -S "$EXAMPLE" -B "$WORK/sub" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DQLSDK_SOURCE_DIR="$ROOT"
step "add_subdirectory: build" cmake --build "$WORK/sub" -j "$JOBS"
step "add_subdirectory: run" run "$WORK/sub/identify_face" "$WORK/sub/qlsdk/models"
cat "$WORK/log"
