#!/usr/bin/env bash
# Runs vlfw.exe under Wine in vlfw's place (VLFW_TEST_EXE of the end-to-end tables), with
# vlfw's arguments:
#   VLFW_WINE_EXE  the program (a Linux path), WINEPREFIX the prefix, VLFW_WINE the wine64 to run
#   (else wine64 on the PATH, else Debian's), VLFW_WINE_TMPDIR the TMPDIR the prefix's server was
#   started with: Wine finds its server under TMPDIR, and the tables set their own.
# Other paths pass unchanged: run from outside the prefix, Wine opens an absolute Linux path on
# drive Z:, which shows Linux's tree. A pseudo-terminal has no Windows name, so `--com /dev/pts/N`
# becomes COM<N+100>, linked to it in dosdevices: the link stays right for as long as that
# terminal exists, so parallel runs need no lock and nothing to remove.
# The script ends in exec: the Wine process is this process, its exit code is this one's, and a
# SIGINT sent to it reaches vlfw.exe as a Ctrl+C.
set -euo pipefail
: "${VLFW_WINE_EXE:?the vlfw.exe to run}" "${WINEPREFIX:?the Wine prefix}"
args=()
while (($#)); do
  if [ "$1" = --com ] && (($# > 1)) && [[ $2 == /dev/pts/* ]]; then
    port=COM$((${2#/dev/pts/} + 100))
    link="$WINEPREFIX/dosdevices/${port,,}"
    if [ "$(readlink "$link" || true)" != "$2" ]; then
      ln -sfn "$2" "$link.$$"
      mv -Tf "$link.$$" "$link"  # a rename: another run never sees the link missing
    fi
    args+=(--com "$port")
    shift 2
  else
    args+=("$1")
    shift
  fi
done
if [ -n "${VLFW_WINE_TMPDIR:-}" ]; then export TMPDIR=$VLFW_WINE_TMPDIR; fi
wine=${VLFW_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
exec "$wine" "$VLFW_WINE_EXE" "${args[@]}"
