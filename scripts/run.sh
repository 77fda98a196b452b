#!/usr/bin/env bash
# Builds the application (Release) when needed and starts it with the given files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a desktop session," >&2
  echo "        or under a virtual one: xvfb-run -a scripts/run.sh FILES..." >&2
  exit 2
fi
build="$root/build/release"
if ! [ -x "$build/host/inkshade" ] || [ -n "$(find "$root/lib" "$root/host" "$root/CMakeLists.txt" -newer "$build/host/inkshade" -print -quit)" ]; then
  (cd "$root" && bash scripts/bootstrap.sh >/dev/null)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKSHADE_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target inkshade
fi
exec "$build/host/inkshade" "$@"
