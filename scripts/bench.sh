#!/usr/bin/env bash
# Builds Release and runs every benchmark under bench/ beside its peer, one line each:
# our figure, the peer's figure and their ratio. Not part of the test run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/bootstrap.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKSHADE_BENCH=ON -DINKSHADE_TESTS=OFF
cmake --build build/bench -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
for run in bench/*/run.sh; do
  [ -e "$run" ] || continue
  bash "$run" "$root/build/bench" || echo "$(basename "$(dirname "$run")"): FAILED"
done
