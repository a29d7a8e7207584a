#!/usr/bin/env bash
# Builds Pochta and opens its window. Options are passed on to the program
# (see --help); the password comes from POCHTA_PASSWORD or a dialog.
# With --headless COMMAND it runs that command on the console instead and
# needs no display. When no account is set up (no mail host in the settings
# file or the options), the window opens on a demo sandbox of local mail
# servers that stops with it (scripts/launch.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOCHTA_TESTS=OFF >/dev/null
cmake --build "$build" --target pochta
windowless=no
for arg in "$@"; do
  case $arg in --headless|--headless=*|--help|-h|--version) windowless=yes ;; esac
done
if [ $windowless = no ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset). Run this from a desktop session," >&2
  echo "or under a virtual one: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
exec "$root/scripts/launch.sh" "$build/app/pochta" "$@"
