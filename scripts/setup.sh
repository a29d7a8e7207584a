#!/usr/bin/env bash
# Installs with apt whatever the build, the window and the tests need and is
# missing. Quick when everything is there. Usage: scripts/setup.sh [run|test|bench]
set -euo pipefail

what=${1:-test}
packages=(g++ cmake ninja-build pkg-config qt6-base-dev fonts-dejavu-core xvfb xauth)
if [ "$what" = test ]; then
  packages+=(googletest libgtest-dev libgmock-dev clang-14 libclang-rt-14-dev)
fi
if [ "$what" = bench ]; then
  packages+=(libbenchmark-dev libgmime-3.0-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
