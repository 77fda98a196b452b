#!/usr/bin/env bash
# NERDetector.detect beside a bare ONNX Runtime loop over the same windows; prints one line with
# both figures and their ratio. $1: the build directory (Release, INKSHADE_BENCH=ON).
# Without the real model (assets/ner/DevoROR.onnx) a stand-in of a real model's size is made in
# the build directory, so that the overhead is still set against a realistic model time.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
export QT_QPA_PLATFORM=offscreen
if ! [ -f "$root/assets/ner/DevoROR.onnx" ]; then
  standin="$build/bench/ner-standin"
  [ -f "$standin/assets/ner/DevoROR.onnx" ] || /usr/bin/python3 "$root/tools/make_ner_fixtures.py" --bench-model "$standin"
  export NER_BENCH_STANDIN="$standin"
fi
"$build/bench/bench_ner" "${NER_BENCH_CHARS:-20000}" "${NER_BENCH_ROUNDS:-5}"
