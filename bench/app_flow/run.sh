#!/usr/bin/env bash
# The application flow through AppModel, headless: a 50-page Japanese text PDF, a 5-page scan and
# a 1 MB Japanese text file opened together; seconds to analysed, to the current document
# redacted and to everything exported; beside the same work done by calling the components
# directly (the model's overhead, target at most 10 %), the longest stall of the window thread
# measured by a 5 ms timer on it (target at most 50 ms) with its 99th percentile, and peak RSS.
# The PDF is the first half of bench/pdf_text/japanese_100.pdf; the scan is pages 51-55 of it
# rendered to pictures by Ghostscript. One run on each side: each takes minutes (the named-entity
# model over 1 MB of text dominates).
# Usage: run.sh <build directory>
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
source_pdf="$here/../pdf_text/japanese_100.pdf"

source "$here/../support/ghostscript.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=50 -sOutputFile="$work/report.pdf" "$source_pdf"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfimage24 -r150 -dFirstPage=51 -dLastPage=55 -sOutputFile="$work/scan.pdf" "$source_pdf"
/usr/bin/python3 "$here/make_text.py" "$work/letters.txt"

export QT_QPA_PLATFORM=offscreen
field() { sed -E "s/.*[ ^]?$1=([0-9.]+).*/\1/" <<<"$2"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
best_model="" best_comp="" model_line="" comp_line=""
for _ in 1; do
  mkdir -p "$work/out_c" "$work/out_m"
  c=$("$build/bench/bench_app_flow" components "$work/report.pdf" "$work/scan.pdf" "$work/letters.txt" "$work/out_c" 2>/dev/null)
  m=$("$build/bench/bench_app_flow" model "$work/report.pdf" "$work/scan.pdf" "$work/letters.txt" "$work/out_m" 2>/dev/null)
  ce=$(field exported "$c"); me=$(field exported "$m")
  if [ -z "$best_comp" ] || awk -v a="$ce" -v b="$best_comp" 'BEGIN { exit !(a < b) }'; then best_comp=$ce; comp_line=$c; fi
  if [ -z "$best_model" ] || awk -v a="$me" -v b="$best_model" 'BEGIN { exit !(a < b) }'; then best_model=$me; model_line=$m; fi
  rm -rf "$work/out_c" "$work/out_m"
done
delay=0.4  # the model's analysis delay, which the components do not have
overhead=$(awk -v m="$best_model" -v c="$best_comp" -v d="$delay" 'BEGIN { printf "%.1f", ((m - d) / c - 1) * 100 }')
overhead_with_delay=$(awk -v m="$best_model" -v c="$best_comp" 'BEGIN { printf "%.1f", (m / c - 1) * 100 }')
echo "app_flow: model analysed $(field analysed "$model_line") s, current redacted $(field redacted "$model_line") s, all exported ${best_model} s;" \
  "components $(field analysed "$comp_line") / $(field redacted "$comp_line") / ${best_comp} s;" \
  "overhead ${overhead} % without the 400 ms analysis delay (${overhead_with_delay} % with it);" \
  "window thread longest stall $(field longest_stall_ms "$model_line") ms, p99 $(field p99_stall_ms "$model_line") ms" \
  "(longest $(field own_stall_max_ms "$model_line") ms without its waits for a processor);" \
  "peak RSS $(field peak_rss_mb "$model_line") MB (components $(field peak_rss_mb "$comp_line") MB); groups $(field groups "$model_line");" \
  "the longest stall ended at $(field stall_end_s "$model_line") s during: $(sed -E 's/.*stall_label=([^ ]*).*/\1/' <<<"$model_line")"
