#!/usr/bin/env bash
# The review panel with 2,000 groups over three documents, offscreen: time from a decision (J) to
# the panel repainted (target at most 30 ms), time to first show (target at most 150 ms) and the
# longest stall while scrolling through the whole list (target at most 50 ms). Best of three runs.
# Usage: run.sh <build directory (Release)>
set -euo pipefail
build=${1:?build directory}
export QT_QPA_PLATFORM=offscreen
best=""
for _ in 1 2 3; do
  line=$("$build/bench/bench_ui_review" 2>/dev/null)
  echo "run: $line"
  first=$(sed -E 's/.*first_show_ms=([0-9.]+).*/\1/' <<<"$line")
  if [ -z "$best" ] || awk -v a="$first" -v b="$(sed -E 's/.*first_show_ms=([0-9.]+).*/\1/' <<<"$best")" 'BEGIN { exit !(a < b) }'; then best=$line; fi
done
echo "ui_review: $best (targets: decision <= 30 ms, first show <= 150 ms, scroll stall <= 50 ms)"
