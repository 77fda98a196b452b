#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window under a virtual display with a sample invoice and a
# Shift_JIS notice under review (a few groups decided, one selected).
#   tools/screenshot/make_screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
app="$build/host/inkshade"
[ -x "$app" ] || { echo "make_screenshot: build the application first ($app)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$root/docs"
chmod 700 "$XDG_RUNTIME_DIR"
/usr/bin/python3 "$root/tests/e2e/make_inputs.py" "$work/in" > /dev/null

xvfb-run -a -s "-screen 0 1280x860x24" bash -c '
  xdotool() { command xdotool "$@" 2>/dev/null; }
  "$1" "$2/in/invoice.pdf" "$2/in/notice.txt" & pid=$!
  for _ in $(seq 1 300); do w=$(xdotool search --name "^Inkshade$" | head -1); [ -n "$w" ] && break; sleep 0.1; done
  sleep 25
  # Keys go to the focused window as real input: events sent to a window directly (key --window)
  # are marked synthetic, and the application ignores them.
  xdotool windowfocus --sync "$w" || true
  for k in j j k; do xdotool key "$k"; sleep 0.3; done
  sleep 3
  import -window root "$3"
  xdotool windowfocus --sync "$w" || true
  xdotool key ctrl+q || kill "$pid"
  wait "$pid"
' _ "$app" "$work" "$root/docs/screenshot.png"
echo "make_screenshot: wrote docs/screenshot.png"
