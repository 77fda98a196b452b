#!/usr/bin/env bash
# The page viewer on a 300-page Japanese PDF (first page painted, longest stall while scrolling
# through every page, render cache peak) and the highlighted text view with 5 MB of text and
# 20,000 highlights (load, decision to repaint) beside a plain QPlainTextEdit of the same text.
# Usage: run.sh <build directory>
set -euo pipefail
build=${1:?build directory}
out=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_ui_views")
get() { sed -E "s/.*[ ^]$1=([0-9.]+).*/\1/" <<<" $out"; }
echo "ui_views: viewer first page $(get first_page_ms) ms (target 150), longest stall scrolling 300 pages $(get longest_stall_ms) ms (target 50), cache peak $(get cache_peak_mb) MB; text view load $(get load_ms) ms (plain QPlainTextEdit $(get plain_load_ms) ms), decision to repaint $(get decision_ms) ms (target 30; plain repaint $(get plain_repaint_ms) ms)"
