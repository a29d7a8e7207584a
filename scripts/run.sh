#!/usr/bin/env bash
# Builds Pochta and opens its window. Options are passed on to the program
# (see --help); the password comes from POCHTA_PASSWORD or a dialog.
# With --headless COMMAND it runs that command on the console instead and
# needs no display. When no account is set up (no mail host in the settings
# file or the options), the window opens on a demo sandbox of local mail
# servers that stops with it (scripts/launch.sh).
#
# The build takes minutes, so what can fail fast is checked first: the
# display the window needs (before anything else), then the options and the
# settings file, by a small program built from the program's own option code
# (pochta-check-options). Set-up and build messages go to standard error:
# standard output is the program's alone. POCHTA_BUILD_DIR names the build
# folder (build/release by default); one already configured is used as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

windowless=no
for arg in "$@"; do
  case $arg in --headless|--headless=*|--help|-h|--version) windowless=yes ;; esac
done
if [ $windowless = no ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  args=
  [ $# -eq 0 ] || args=$(printf ' %q' "$@")
  {
    echo "pochta: no display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset), and the window needs one."
    echo "Open it on a virtual screen:"
    echo "  xvfb-run -a $0$args"
    command -v xvfb-run >/dev/null || echo "  (xvfb-run is not installed yet: $(dirname "$0")/setup.sh run installs it)"
    echo "or run one command without a window (--help lists the commands):"
    echo "  $0 --headless COMMAND$args"
  } >&2
  exit 1
fi

"$root/scripts/setup.sh" run >&2
build=${POCHTA_BUILD_DIR:-$root/build/release}
# Configured once; after that the build itself re-runs CMake when a CMake file changes.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOCHTA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target pochta-check-options >&2
# A bad option or settings file: the checker said why, and its status is pochta's (2).
"$build/app/pochta-check-options" "$@" || exit
cmake --build "$build" --target pochta >&2
exec "$root/scripts/launch.sh" "$build/app/pochta" "$@"
