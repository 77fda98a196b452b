#!/usr/bin/env bash
# Wrapping TIFFs of 500 and of 2000 small pages: the pages are read in one forward pass, so four
# times the pages take about four times as long (a decoder that reached each page from the first
# would take sixteen times). Prints both times and their ratio.
# Usage: run.sh <build directory>
set -euo pipefail
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image, ImageDraw

def page(i):
    image = Image.new("1", (400, 300), 1)
    ImageDraw.Draw(image).rectangle([20, 20 + i % 200, 300, 40 + i % 200], fill=0)
    return image

for count in (500, 2000):
    pages = [page(i) for i in range(count)]
    pages[0].save(f"{sys.argv[1]}/pages_{count}.tif", save_all=True, append_images=pages[1:], compression="group4")
PY
export QT_QPA_PLATFORM=offscreen
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }
small=$("$build/bench/bench_tiff_pages" "$work/pages_500.tif" 3)
large=$("$build/bench/bench_tiff_pages" "$work/pages_2000.tif" 1)
s=$(field seconds "$small")
l=$(field seconds "$large")
ratio=$(awk -v a="$l" -v b="$s" 'BEGIN { printf "%.2f", a / b }')
echo "tiff_pages: 500 pages ${s} s, 2000 pages ${l} s; ${ratio}x the time for 4x the pages"
