#!/usr/bin/env bash
# Checks the layering of src/: a file includes headers of its own layer or of a lower one (the
# order of the layer table in HACKING.md, lowest first), and only src/app/ includes Qt.
# Usage: check_layers.sh [ROOT]   (ROOT holds HACKING.md and src/; default: this repository)
#        check_layers.sh --self-test   (the check fails on an upward and on a Qt include)
set -euo pipefail

if [[ ${1:-} == --self-test ]]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/src/platform" "$scratch/src/device" "$scratch/src/app"
  printf '| `platform/` | a |\n| `device/` | b |\n| `app/` | c |\n' >"$scratch/HACKING.md"
  printf '#include "platform/a.h"\n#include <QWidget>\n' >"$scratch/src/app/w.cpp"
  printf '#include "platform/a.h"\n' >"$scratch/src/device/b.h"
  bash "$0" "$scratch" >/dev/null || { echo "self-test: a clean tree was refused"; exit 1; }
  printf '#include "device/b.h"\n' >"$scratch/src/platform/a.h"
  ! bash "$0" "$scratch" >/dev/null || { echo "self-test: an upward include passed"; exit 1; }
  printf '#include <QtCore/QString>\n' >"$scratch/src/platform/a.h"
  ! bash "$0" "$scratch" >/dev/null || { echo "self-test: Qt outside app/ passed"; exit 1; }
  echo "self-test: passed"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The layers in the order of HACKING.md's table: rows that start with | `name/` |.
mapfile -t layers < <(sed -nE 's/^\| `([a-z_]+)\/` \|.*/\1/p' "$root/HACKING.md")
if ((${#layers[@]} < 2)); then
  echo "no layer table found in $root/HACKING.md" >&2
  exit 2
fi
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
while IFS= read -r -d '' file; do
  rel=${file#"$root/src/"}
  layer=${rel%%/*}
  if [[ -z ${rank[$layer]+set} ]]; then
    echo "$rel: folder '$layer' is not in HACKING.md's layer table"
    status=1
    continue
  fi
  while IFS= read -r hit; do
    target=$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"${hit#*:}")
    other=${target%%/*}
    [[ $target == */* && -n ${rank[$other]+set} ]] || continue  # not a header of src/'s layers
    if ((rank[$other] > rank[$layer])); then
      echo "$rel:${hit%%:*}: $layer/ includes $target from the higher layer $other/"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  if [[ $layer != app ]]; then
    while IFS= read -r hit; do
      echo "$rel:${hit%%:*}: Qt outside src/app/: ${hit#*:}"
      status=1
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q|qt)[A-Za-z]*(/|>)' "$file" ||
               true)
  fi
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)
if ((status == 0)); then echo "layering: ${#layers[@]} layers, no upward or Qt include"; fi
exit $status
