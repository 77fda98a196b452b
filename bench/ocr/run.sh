#!/usr/bin/env bash
# OCR of A4 pages at 3 pixels per point: our engine (rendering, detection and recognition timed
# apart) beside tesseract with its Japanese model (-l jpn --psm 6) on the same pages, one after the
# other in this run, on the same cores; character error rate of both on the rendered test set.
# Given the build directory; prints one line.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
pages="$build/bench_ocr_pages"
out="$build/bench_ocr_out"
count=6
[ -f "$pages/page_$(printf %02d $((count - 1))).pdf" ] || /usr/bin/python3 "$root/tools/ocr/make_bench_pages.py" "$pages" "$count"
rm -rf "$out"
mkdir -p "$out/ours" "$out/tesseract"

# Until the trained recognizer is in assets/ocr, a fixture recognizer stands in: the timings of
# rendering and detection hold, those of recognition and the character error rate do not.
assets=()
note=""
if ! [ -f "$root/assets/ocr/japan_rec.onnx" ] || ! [ -f "$root/assets/ocr/japan_dict.txt" ]; then
  stand_in="$out/assets"
  mkdir -p "$stand_in/assets/ocr"
  ln -s "$root/assets/ocr/det.onnx" "$stand_in/assets/ocr/det.onnx"
  ln -s "$root/tests/fixtures/ocr/rec_ink.onnx" "$stand_in/assets/ocr/japan_rec.onnx"
  ln -s "$root/tests/fixtures/ocr/dict_ink.txt" "$stand_in/assets/ocr/japan_dict.txt"
  assets=("$stand_in")
  note=" [no trained recognizer in assets/ocr: fixture stand-in, recognition time and CER not meaningful]"
fi
read -r render detect recognize n lines < <("$build/bench/bench_ocr" "$pages" "$out/ours" "${assets[@]}")

start=$(date +%s.%N)
for png in "$pages"/page_*.png; do
  tesseract "$png" "$out/tesseract/$(basename "$png" .png)" -l jpn --psm 6 >/dev/null 2>&1
done
end=$(date +%s.%N)

cer_ours=$(/usr/bin/python3 "$here/cer.py" "$pages" "$out/ours")
cer_tess=$(/usr/bin/python3 "$here/cer.py" "$pages" "$out/tesseract")
/usr/bin/python3 - "$render" "$detect" "$recognize" "$n" "$lines" "$start" "$end" "$cer_ours" "$cer_tess" "$note" <<'PY'
import sys
render, detect, recognize, n, lines, start, end, cer_ours, cer_tess = map(float, sys.argv[1:10])
ours = render + detect + recognize
tess = (end - start) / n
print(f"ocr: ours {ours:.2f} s/page (render {render:.2f}, detection {detect:.2f}, recognition {recognize:.2f}; "
      f"{int(lines)} lines on {int(n)} pages), CER {cer_ours * 100:.1f}% | tesseract jpn --psm 6 {tess:.2f} s/page, "
      f"CER {cer_tess * 100:.1f}% | time tesseract/ours {tess / ours:.2f}x, "
      f"CER ours/tesseract {cer_ours / cer_tess if cer_tess else float('nan'):.2f}" + sys.argv[10])
PY
