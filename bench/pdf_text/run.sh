#!/usr/bin/env bash
# Text layer extraction per page beside poppler's `pdftotext -bbox-layout` (which also gives
# every word's box) on the same 100-page Japanese PDF, and the time to locate 200 surfaces.
# Usage: run.sh <build directory>
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
pdf="$here/japanese_100.pdf"
runs=9  # best of 9 on both sides: the machine is shared
command -v pdftotext >/dev/null || { echo "pdf_text: pdftotext (poppler-utils) is missing" >&2; exit 1; }

ours=$("$build/bench/bench_pdf_text" "$pdf" "$runs")
our_ms=$(sed -E 's/.*text_ms_per_page=([0-9.]+).*/\1/' <<<"$ours")
locate_ms=$(sed -E 's/.*locate_ms=([0-9.]+).*/\1/' <<<"$ours")
pages=$(sed -E 's/.*pages=([0-9]+).*/\1/' <<<"$ours")

times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  pdftotext -bbox-layout "$pdf" /dev/null
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
peer_us=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
peer_ms=$(awk -v us="$peer_us" -v p="$pages" 'BEGIN { printf "%.3f", us / 1000 / p }')
ratio=$(awk -v a="$our_ms" -v b="$peer_ms" 'BEGIN { printf "%.2f", b / a }')
echo "pdf_text: text layer ${our_ms} ms/page, pdftotext -bbox-layout ${peer_ms} ms/page, ${ratio}x faster; locate 200 surfaces over ${pages} pages ${locate_ms} ms"
