#!/usr/bin/env bash
# Runs decodeText beside glibc iconv on the same 10 MB of Shift_JIS and EUC-JP text; one line.
set -euo pipefail
"$1/bench/bench_japanese_codec"
