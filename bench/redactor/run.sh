#!/usr/bin/env bash
# The redactor on a 50-page Japanese PDF at 2 pixels per point beside Ghostscript's pdfimage24
# device (the usual way to make an image-only PDF) at the same resolution (144 dpi): pages per
# second, output bytes per page and peak resident memory of each. The 50 pages are the first half
# of bench/pdf_text/japanese_100.pdf, rewritten by Ghostscript.
# Usage: run.sh <build directory>
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
source_pdf="$here/../pdf_text/japanese_100.pdf"
runs=3  # best of 3 on both sides: the machine is shared

source "$here/../support/ghostscript.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pdf="$work/japanese_50.pdf"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=50 -sOutputFile="$pdf" "$source_pdf"

export QT_QPA_PLATFORM=offscreen
ours=$("$build/bench/bench_redactor" "$pdf" "$runs" 2>/dev/null)
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }
pages=$(field pages "$ours")
our_pps=$(field pages_per_s "$ours")
our_bpp=$(field bytes_per_page "$ours")
our_rss=$(field peak_rss_mb "$ours")

best_s=""
peer_rss=0
for _ in $(seq "$runs"); do
  line=$("$build/bench/bench_redactor" --run gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfimage24 -r144 \
    -sOutputFile="$work/peer.pdf" "$pdf")
  s=$(field seconds "$line")
  rss=$(field peak_rss_mb "$line")
  if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
  peer_rss=$(awk -v a="$rss" -v b="$peer_rss" 'BEGIN { print (a > b) ? a : b }')
done
peer_bytes=$(stat -c %s "$work/peer.pdf")
peer_pps=$(awk -v p="$pages" -v s="$best_s" 'BEGIN { printf "%.2f", p / s }')
peer_bpp=$(( peer_bytes / pages ))
ratio=$(awk -v a="$our_pps" -v b="$peer_pps" 'BEGIN { printf "%.2f", a / b }')
size_ratio=$(awk -v a="$our_bpp" -v b="$peer_bpp" 'BEGIN { printf "%.2f", a / b }')
echo "redactor: ${our_pps} pages/s, ${our_bpp} B/page, peak ${our_rss} MB; gs pdfimage24 -r144 ${peer_pps} pages/s, ${peer_bpp} B/page, peak ${peer_rss} MB; ${ratio}x the pages/s, ${size_ratio}x the bytes (${pages} pages)"
