#!/usr/bin/env bash
# Runs the real application under a virtual display: opens a PDF and a Shift_JIS text file from
# the command line, masks every group with the J key, exports every document into a folder through
# the export menu, the final check and the folder dialog, and quits. The written PDF must hold no
# extractable text, neither output may hold a masked string, and the process must exit 0. A second
# run with a missing file and a folder must show the empty window and quit cleanly.
#   app_e2e.sh BUILD_DIR
set -euo pipefail
build=$1
app="$build/host/inkshade"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/out" "$work/in"
chmod 700 "$XDG_RUNTIME_DIR"
/usr/bin/python3 "$here/make_inputs.py" "$work/in" > "$work/secrets.txt"

fail() { echo "e2e: $*" >&2; exit 1; }
# xdotool warns on every call that no window manager keeps the focus; its failures still count.
xdotool() { command xdotool "$@" 2>/dev/null; }

# Waits until a window of the given name exists and prints its id.
window() {
  local id=""
  for _ in $(seq 1 300); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

run_review() {
  "$app" "$work/in/invoice.pdf" "$work/in/notice.txt" > "$work/app.log" 2>&1 &
  local pid=$!
  local w
  w=$(window '^Inkshade$') || fail "the window did not open"
  # Analysis runs in the background; J masks the selected group and moves on. Keep pressing until
  # the export button enables (the outputs appear only after it), at most two minutes.
  local done=""
  sleep 1
  local base
  base=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
  for _ in $(seq 1 60); do
    for _ in $(seq 1 10); do xdotool key --window "$w" j; sleep 0.05; done
    sleep 1
    # The export button sits at the bottom right of the 1280 × 860 window; its menu opens only
    # once every group is decided and nothing runs.
    xdotool mousemove --window "$w" 1214 832 click 1
    sleep 0.5
    if [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -le "$base" ]; then continue; fi
    # The menu's third entry saves every redacted output into a folder.
    xdotool key Down Down Return
    sleep 1
    # The final check shows its confirming button on the right.
    xdotool mousemove --window "$w" 836 515 click 1
    local d
    d=$(window '^Find Directory$') || fail "the export folder dialog did not open"
    xdotool windowfocus --sync "$d"
    xdotool type --window "$d" --delay 10 "$work/out"
    xdotool key --window "$d" Return || true  # the dialog may already have closed
    done=yes
    break
  done
  [ -n "$done" ] || fail "the export folder dialog never opened"
  for _ in $(seq 1 200); do
    [ -s "$work/out/invoice_masked.pdf" ] && [ -s "$work/out/notice_masked.txt" ] && break
    sleep 0.1
  done
  sleep 1
  xdotool windowfocus --sync "$w" || true
  xdotool key --window "$w" ctrl+q || true
  local status=0
  timeout 30 tail --pid="$pid" -f /dev/null || fail "the application did not quit"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/app.log" >&2; fail "the application exited with $status"; }
}

check_outputs() {
  [ -s "$work/out/invoice_masked.pdf" ] || fail "no redacted PDF was written"
  [ -s "$work/out/notice_masked.txt" ] || fail "no masked text was written"
  local extracted
  extracted=$(pdftotext "$work/out/invoice_masked.pdf" - | tr -d '[:space:]\f')
  [ -z "$extracted" ] || fail "the redacted PDF holds text: $extracted"
  while read -r secret; do
    if grep -qF "$secret" "$work/out/notice_masked.txt"; then fail "masked text still holds $secret"; fi
  done < "$work/secrets.txt"
  grep -qF "■■■" "$work/out/notice_masked.txt" || fail "the masked text shows no mask"
}

run_empty() {
  mkdir -p "$work/a-folder"
  "$app" "$work/no-such-file.pdf" "$work/a-folder" > "$work/app2.log" 2>&1 &
  local pid=$!
  local w
  w=$(window '^Inkshade$') || fail "the empty window did not open"
  sleep 2
  kill -0 "$pid" || fail "the application ended on its own"
  xdotool windowfocus --sync "$w" || true
  xdotool key --window "$w" ctrl+q || true
  local status=0
  timeout 30 tail --pid="$pid" -f /dev/null || fail "the empty application did not quit"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/app2.log" >&2; fail "the empty application exited with $status"; }
}

run_review
check_outputs
run_empty
echo "e2e: the application masked, exported and quit cleanly"
