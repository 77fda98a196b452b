#!/usr/bin/env bash
# PDF intake and the annotation check over one flat page list of 5,000 and of 20,000 pages, and over
# a page list of 100,000 references to one page: the time per page must not grow with the page
# count (a lookup that walks the page tree makes it grow in proportion). Beside it, poppler's
# pdftotext reading the text of the same files.
# Usage: run.sh <build directory>
set -euo pipefail
build=${1:?build directory}
bench="$build/bench/bench_page_tree"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }
peer() {  # seconds of pdftotext over the file, or "n/a"
  command -v pdftotext >/dev/null || { echo n/a; return; }
  local start end
  start=$(date +%s.%N); pdftotext -q "$1" /dev/null; end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

small=$("$bench" 5000 2>/dev/null)
large=$("$bench" 20000 2>/dev/null)
same=$("$bench" 100000 --same 2>/dev/null)
"$bench" --write 5000 "$work/5k.pdf"
"$bench" --write 20000 "$work/20k.pdf"
peer_small=$(peer "$work/5k.pdf")
peer_large=$(peer "$work/20k.pdf")
growth=$(awk -v a="$(field us_per_page "$large")" -v b="$(field us_per_page "$small")" 'BEGIN { printf "%.2f", a / b }')
echo "page_tree: 5,000 flat pages $(field us_per_page "$small") us/page (load $(field load_s "$small") s, annotations $(field annotations_s "$small") s); 20,000 flat pages $(field us_per_page "$large") us/page (load $(field load_s "$large") s, annotations $(field annotations_s "$large") s): ${growth}x the time per page; 100,000 references to one page $(field us_per_page "$same") us/page; pdftotext ${peer_small} s / ${peer_large} s"
