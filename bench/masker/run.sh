#!/usr/bin/env bash
# Masked text of a 1 MB Japanese document with 200 groups and 1,000 surfaces: our Masker beside
# the same algorithm on node's V8 regular expressions, over the same input. One line: our median
# ms, V8's, and the ratio (V8 / ours); then our growth from 1 MB to 2 MB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
read -r ours ours2 units < <("$1/bench/bench_masker" "$work")
peer=$(node "$here/peer.js" "$work")
if ! cmp -s "$work/ours.txt" "$work/peer.txt"; then
  echo "masker: FAILED (our masked text differs from the peer's)"
  exit 1
fi
awk -v o="$ours" -v o2="$ours2" -v p="$peer" -v u="$units" 'BEGIN {
  printf "masker: ours %.1f ms, node V8 %.1f ms, ratio %.2fx (1 MB = %d UTF-16 units, 200 groups, 1000 surfaces; 2 MB takes %.2fx as long)\n",
         o, p, p / o, u, o2 / o }'
