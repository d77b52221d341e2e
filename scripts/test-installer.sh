#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own: a silent install per user (into its
# default folder) and one for all users (into a folder with Cyrillic letters); the installed programs run
# against virtual trackers (the stand-in libraries from the build, never installed); a silent
# uninstall that leaves no file, shortcut or registry entry behind. Prints the installer's size.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window (vlfwloader.exe) needs a display: without one the script runs again under Xvfb.
if [ -z "${DISPLAY:-}" ]; then
  bash scripts/setup.sh xvfb
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
root=$PWD
bash scripts/setup.sh wine64
setup=$(bash scripts/package-windows.sh | grep -- '-setup\.exe$')
build=build/win-release

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=$(mktemp -d)
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
fail() { echo "installer: $*" >&2; exit 1; }
z() { echo "Z:$1"; }  # a Linux path as Wine's drive Z: shows it
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\vlfwloader'
shortcut_count() { find "$WINEPREFIX/drive_c" -name 'Velistrom Firmware Loader.lnk' | wc -l; }

# A rig of one tracker for the installed programs, served by the build's stand-in libraries.
image="$work/прошивка.eraw"
cp "$root/${VLFW_HOST_BUILD:-build/dev}/src/cli/sample.eraw" "$image"
cat >"$work/rig.json" <<JSON
{"output": "$(z "$work")",
 "devices": [{"channel": "usb", "serial": "1201", "mode": "bootloader", "processorId": 1879585601}]}
JSON
rig_env=(VLFW_SIM="$(z "$work/rig.json")" VLFW_FTD2XX="$(z "$root/$build/sim/ftd2xx.dll")"
         VLFW_VLUSB="$(z "$root/$build/sim/VLUSB.dll")")

for mode in CurrentUser AllUsers; do
  echo "== installer: silent install, /$mode"
  if [ "$mode" = CurrentUser ]; then
    # Its default folder, "%LOCALAPPDATA%\Programs\Velistrom Firmware Loader": with spaces. (A /D=
    # folder with a space cannot be tried from here: Wine quotes the argument, and /D= takes the
    # rest of the command line as it stands.)
    hive=HKCU
    "$wine" "$setup" /S /CurrentUser
    dir=$(find "$WINEPREFIX/drive_c/users" -path '*/Programs/Velistrom Firmware Loader' | head -n 1)
  else
    hive=HKLM
    "$wine" "$setup" /S /AllUsers '/D=C:\Программы\Velistrom'
    dir="$WINEPREFIX/drive_c/Программы/Velistrom"
  fi
  "$wineserver" -w
  [ -n "$dir" ] || fail "nothing installed"
  for file in vlfw.exe Uninstall.exe README.md; do
    [ -f "$dir/$file" ] || fail "$file not installed in $dir"
  done
  if [ -n "$(find "$dir" -iname 'ftd2xx.dll' -o -iname 'vlusb.dll')" ]; then
    fail "a stand-in driver library was installed"
  fi
  [ "$(shortcut_count)" = 1 ] || fail "no Start-menu entry"
  "$wine" reg query "$hive\\$key" /v UninstallString >/dev/null 2>&1 || fail "no $hive uninstall entry"

  echo "-- the installed vlfw.exe"
  env "${rig_env[@]}" "$wine" "$dir/vlfw.exe" update --image "$(z "$image")" --json >"$work/update.jsonl" ||
    fail "installed vlfw.exe update failed: $(tail -n 2 "$work/update.jsonl")"
  grep -q '"state":"updated"' "$work/update.jsonl" || fail "installed vlfw.exe did not update: $(tail -n 1 "$work/update.jsonl")"
  if [ -f "$dir/vlfwloader.exe" ]; then
    echo "-- the installed window, unattended"
    rc=0
    env "${rig_env[@]}" "$wine" "$dir/vlfwloader.exe" "$(z "$image")" autowrite autoclose || rc=$?
    [ "$rc" = 1 ] || fail "the installed window ended with $rc, not 1"
  fi

  echo "-- silent uninstall"
  "$wine" "$dir/Uninstall.exe" /S
  # The uninstaller runs a copy of itself and returns at once: wait for the folder to go.
  for _ in $(seq 600); do
    [ -e "$dir" ] || break
    sleep 0.1
  done
  "$wineserver" -w
  [ ! -e "$dir" ] || fail "left behind: $(find "$dir" | head)"
  [ "$(shortcut_count)" = 0 ] || fail "the Start-menu entry stayed"
  if "$wine" reg query "$hive\\$key" >/dev/null 2>&1; then fail "the uninstall entry stayed"; fi
done
echo "installer: $(basename "$setup"), $(stat -c %s "$setup") bytes; installs, runs and uninstalls per user and for all users"
