#!/usr/bin/env bash
# Builds everything (the benchmarks too, so that they keep compiling) and runs every test through
# ctest, then every test executable and the fuzz targets' replays again under AddressSanitizer and
# UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/bootstrap.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKSHADE_WERROR=ON -DINKSHADE_BENCH=ON
cmake --build build/test -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINKSHADE_WERROR=ON -DINKSHADE_SANITIZE=ON
asan_targets=()
# Every test executable is built (one that is registered but not built fails the run as
# NOT_BUILT), and the fuzz targets' replays run there too: the seeds and saved inputs under the
# sanitizers.
# The target list is read once into a variable: piping it into `grep -q` under pipefail fails at
# random when grep stops reading before cmake has finished writing (SIGPIPE).
known_targets=$(cmake --build build/asan --target help)
for t in core_tests pdf_tests app_tests ui_tests host_tests replay_text_decoding replay_pdf_intake replay_picture_wrapping replay_redaction; do
  if grep -q "^$t:" <<<"$known_targets"; then asan_targets+=("$t"); fi
done
cmake --build build/asan -j "$jobs" --target "${asan_targets[@]}"

status=0
# A test runs once: a flaky test fails the run.
echo "== tests =="
ctest --test-dir build/test --output-on-failure -j "$jobs" || status=1
echo "== AddressSanitizer + UBSan: ${asan_targets[*]} =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs" || status=1
exit $status
