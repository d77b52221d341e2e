#!/usr/bin/env bash
# Installs what building, testing and running need on Debian 12, and the packages named as
# arguments. Idempotent and quiet: it only calls apt-get when a package is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libfmt-dev nlohmann-json3-dev libudev-dev nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2 help2man dpkg-dev lintian qt6-translations-l10n)
# Callers may name more (scripts/fuzz.sh: clang and its runtime; scripts/test-windows.sh and
# scripts/package-windows.sh: g++-mingw-w64-x86-64-posix, wine64, zip).
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
