#!/usr/bin/env bash
# Checks the layering of src/: a file includes headers of its own layer or of a lower one (the
# order of VLFW_LAYER_ORDER in CMakeLists.txt, lowest first), only src/app/ includes Qt, and only
# the Windows files (platform/*_win32.cpp, platform/win32_*.h, the stand-in DLLs' sim/*_win32.cpp,
# the Win32 window src/win32/) include windows.h.
# Usage: check_layers.sh [ROOT]   (ROOT holds CMakeLists.txt and src/; default: this repository)
#        check_layers.sh --self-test   (the check fails on an upward, a Qt and a windows.h include)
set -euo pipefail

if [[ ${1:-} == --self-test ]]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/src/platform" "$scratch/src/device" "$scratch/src/app" "$scratch/src/win32"
  printf 'set(VLFW_LAYER_ORDER platform device app win32)\n' >"$scratch/CMakeLists.txt"
  printf '#include "platform/a.h"\n#include <QWidget>\n' >"$scratch/src/app/w.cpp"
  printf '#include <windows.h>\n' >"$scratch/src/win32/w.cpp"
  printf '#include <windows.h>\n' >"$scratch/src/platform/c_win32.cpp"
  printf '#include "platform/a.h"\n' >"$scratch/src/device/b.h"
  bash "$0" "$scratch" >/dev/null || { echo "self-test: a clean tree was refused"; exit 1; }
  printf '#include "device/b.h"\n' >"$scratch/src/platform/a.h"
  ! bash "$0" "$scratch" >/dev/null || { echo "self-test: an upward include passed"; exit 1; }
  printf '#include <QtCore/QString>\n' >"$scratch/src/platform/a.h"
  ! bash "$0" "$scratch" >/dev/null || { echo "self-test: Qt outside app/ passed"; exit 1; }
  printf '#include "platform/a.h"\n' >"$scratch/src/device/b.h"
  printf '#include <windows.h>\n' >"$scratch/src/platform/a.h"
  ! bash "$0" "$scratch" >/dev/null || { echo "self-test: windows.h outside passed"; exit 1; }
  echo "self-test: passed"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The layers, lowest first, from the one line that names them.
read -ra layers < <(sed -nE 's/^set\(VLFW_LAYER_ORDER ([a-z0-9_ ]+)\)$/\1/p' "$root/CMakeLists.txt")
if ((${#layers[@]} < 2)); then
  echo "no set(VLFW_LAYER_ORDER ...) line in $root/CMakeLists.txt" >&2
  exit 2
fi
# One awk pass over every source file: the rank of a layer is its place in the order.
find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z |
  xargs -0 awk -v root="$root/src/" -v order="${layers[*]}" '
    BEGIN { n = split(order, names, " "); for (i = 1; i <= n; ++i) rank[names[i]] = i }
    FNR == 1 {
      rel = substr(FILENAME, length(root) + 1)
      layer = rel; sub(/\/.*/, "", layer)
      if (!(layer in rank)) {
        print rel ": folder " layer "/ is not in VLFW_LAYER_ORDER"; bad = 1
      }
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ && (layer in rank) {
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      other = target; if (sub(/\/.*/, "", other) && (other in rank) && rank[other] > rank[layer]) {
        print rel ":" FNR ": " layer "/ includes " target " from the higher layer " other "/"; bad = 1
      }
    }
    /^[ \t]*#[ \t]*include[ \t]*<(Q|qt)[A-Za-z]*(\/|>)/ && layer != "app" {
      print rel ":" FNR ": Qt outside src/app/: " $0; bad = 1
    }
    /^[ \t]*#[ \t]*include[ \t]*<[Ww]indows\.h>/ && layer != "win32" &&
        rel !~ /^(platform|sim)\/[^\/]*_win32\.cpp$/ && rel !~ /^platform\/win32_[^\/]*\.h$/ {
      print rel ":" FNR ": windows.h outside the Windows files: " $0; bad = 1
    }
    END { exit bad }
  ' && status=0 || status=1
if ((status == 0)); then echo "layering: ${#layers[@]} layers, no upward, Qt or windows.h include"; fi
exit $status
