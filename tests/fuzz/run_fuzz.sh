#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan
# in a build folder of their own, and runs each for a bounded time.
#
#   tests/fuzz/run_fuzz.sh [target...]
#
# Settings (environment):
#   QL_FUZZ_SECONDS   run time per target (default 20)
#   QL_FUZZ_PARALLEL  targets run at once (default 1)
#   QL_FUZZ_BUILD_DIR the clang build (default build-fuzz)
#   QL_BUILD_DIR      the normal build, whose model archives seed the
#                     archive and container targets (default build)
#   QL_SHARED_DIR     shared networks and photos (default ../shared)
#   QL_BUILD_JOBS     compile jobs (default 3)
# Dictionaries <target>.dict beside this script steer the mutations toward
# the tokens and limit values of each format.  The corpus grows in $QL_FUZZ_BUILD_DIR/corpus/<target>; crash inputs land
# in $QL_FUZZ_BUILD_DIR/crashes/<target>/ (keep them, once fixed, in
# regression_cases.cpp or as regressions/<target>/ inputs).  Prints one line per target: inputs tried and result;
# exits non-zero when any target found a fault.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
HERE="$ROOT/tests/fuzz"
FUZZ="${QL_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
BUILD="${QL_BUILD_DIR:-$ROOT/build}"
SHARED="$(cd "${QL_SHARED_DIR:-$ROOT/../shared}" && pwd)"
SECONDS_EACH="${QL_FUZZ_SECONDS:-20}"
PARALLEL="${QL_FUZZ_PARALLEL:-1}"
ALL=(param_text weights model_container archive template_decrypt ap_decode faceprint_json encoded_image)
if [ "$#" -gt 0 ]; then TARGETS=("$@"); else TARGETS=("${ALL[@]}"); fi

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQL_FUZZ=ON -DQL_BUILD_TESTS=OFF -DQL_BUILD_PYTHON=OFF -DQL_BUILD_BENCH=OFF \
  -DQL_SHARED_DIR="$SHARED" >/dev/null
cmake --build "$FUZZ" --target ql_fuzzers -j "${QL_BUILD_JOBS:-3}" >/dev/null

# Seeds: the shared networks, the packed model archives and their entries,
# small photos.  Rebuilt each run; the corpus folders keep what was found.
SEEDS="$FUZZ/seeds"
rm -rf "$SEEDS"
for t in "${ALL[@]}"; do mkdir -p "$SEEDS/$t" "$FUZZ/corpus/$t" "$FUZZ/crashes/$t"; done
cp "$SHARED"/models/*.param "$SEEDS/param_text/" 2>/dev/null || true
i=0
for net in face_detector landmarks106 objects posenet antispoof_cdc; do
  if [ -f "$SHARED/models/$net.bin" ]; then
    { printf "\\x$(printf %02x "$i")"; cat "$SHARED/models/$net.bin"; } > "$SEEDS/weights/$net"
  fi
  i=$((i + 1))
done
if [ -d "$BUILD/models" ]; then
  find "$BUILD/models" -name '*.quillane.enc' -size -1500k -exec cp {} "$SEEDS/archive/" \;
  python3 - "$BUILD/models" "$SEEDS/model_container" <<'PY'
import os, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    if not name.endswith('.quillane.enc'):
        continue
    with zipfile.ZipFile(os.path.join(src, name)) as z:
        for info in z.infolist():
            if info.file_size <= 400 * 1024:
                open(os.path.join(dst, name.split('.')[0] + '_' + info.filename), 'wb').write(z.read(info))
PY
fi
# The crash inputs kept in the source, written out by the normal build's
# regression driver.
if [ -x "$BUILD/tests/fuzz/ql_fuzz_regressions" ]; then
  for t in "${ALL[@]}"; do "$BUILD/tests/fuzz/ql_fuzz_regressions" --write "$t" "$SEEDS/$t"; done
fi
find "$SHARED/photos" -maxdepth 2 -type f \( -name '*.jpg' -o -name '*.png' \) -size -150k \
  -exec cp {} "$SEEDS/encoded_image/" \; 2>/dev/null || true

export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=2048:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QL_SHARED_DIR="$SHARED" QL_LOG_LEVEL=OFF OMP_NUM_THREADS=1

run_one() {
  local t="$1" log="$FUZZ/fuzz_$1.log"
  local status=0 dict=() saved=()
  [ -f "$HERE/$t.dict" ] && dict=(-dict="$HERE/$t.dict")
  [ -d "$HERE/regressions/$t" ] && saved=("$HERE/regressions/$t")
  "$FUZZ/tests/fuzz/ql_fuzz_$t" "${dict[@]}" -max_total_time="$SECONDS_EACH" -rss_limit_mb=3072 -malloc_limit_mb=4096 \
    -timeout=30 -print_final_stats=1 -artifact_prefix="$FUZZ/crashes/$t/" \
    "$FUZZ/corpus/$t" "$SEEDS/$t" "${saved[@]}" >"$log" 2>&1 || status=$?
  local runs
  runs="$(grep -a 'stat::number_of_executed_units' "$log" | tail -1 | awk '{print $2}')"
  if [ "$status" -eq 0 ]; then
    printf '%-18s %10s inputs  no crash\n' "$t" "${runs:-?}"
  else
    printf '%-18s %10s inputs  FAULT (exit %d): %s\n' "$t" "${runs:-?}" "$status" \
      "$(ls -t "$FUZZ/crashes/$t" | head -1)"
  fi
  return "$status"
}

failed=0
pids=()
for t in "${TARGETS[@]}"; do
  run_one "$t" &
  pids+=("$!")
  if [ "${#pids[@]}" -ge "$PARALLEL" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
