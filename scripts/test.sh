#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, the integration tests against real servers on 127.0.0.1
# among them (scripts/servers.sh, started and stopped by CTest), then builds
# the fuzz targets with clang and runs each briefly on its seed corpus. Set
# POCHTA_FUZZ_SECONDS for longer fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh" test
# The tests expect the usual Debian locale, C.UTF-8; those that need another
# set it for themselves.
unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
export LANG=C.UTF-8

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOCHTA_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
# CTest stops the servers after the last test that needs them; should the
# run itself be cut short, they are stopped here (stopping twice is harmless).
stop_servers() { [ ! -r "$build/servers-dir" ] || "$root/scripts/servers.sh" stop "$(cat "$build/servers-dir")"; }
trap stop_servers EXIT
ctest --test-dir "$build" -j "$jobs" --output-on-failure

fuzz="$root/build/fuzz"
CXX=clang++-14 cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOCHTA_FUZZ=ON \
  -DPOCHTA_APP=OFF -DPOCHTA_TESTS=OFF -DPOCHTA_FUZZ_SECONDS="${POCHTA_FUZZ_SECONDS:-5}" >/dev/null
cmake --build "$fuzz" -j "$jobs"
ctest --test-dir "$fuzz" -j "$jobs" --output-on-failure
