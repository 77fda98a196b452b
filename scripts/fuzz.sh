#!/usr/bin/env bash
# Fuzzes each target for a given time with libFuzzer, AddressSanitizer and UBSan (built with
# clang in build/fuzz), starting from the seed files that the target's replay test uses.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Targets: text_decoding pdf_intake picture_wrapping redaction (all by default); 60 seconds each
# by default (JOBS sets the build's parallel jobs). The corpus grows in build/fuzz/corpus/<target>/. An input that crashes is written to
# tests/fuzz/regressions/<target>/: commit it once the fault is mended, and every CI run replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text_decoding pdf_intake picture_wrapping redaction)

# clang 16 or later (the code uses C++20 that older versions do not compile), with libFuzzer.
if ! command -v clang++-16 > /dev/null; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    clang-16 libclang-rt-16-dev > /dev/null
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DINKSHADE_FUZZ=ON -DINKSHADE_TESTS=ON
cmake --build build/fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  crashes=tests/fuzz/regressions/$t
  mkdir -p "$corpus" "$crashes"
  read -r -a seeds < "build/fuzz/tests/fuzz/fuzz_$t.seeds"
  echo "== $t: $seconds s =="
  "build/fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" || status=1
done
exit $status
