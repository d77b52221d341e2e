#!/usr/bin/env bash
# Unpacks the .deb in the given build folder into a scratch root (dpkg -x) and runs the
# programs from there. Exit 77 (skipped) when no package has been built there.
set -euo pipefail
build=${1:?usage: check_package.sh BUILD_DIR}
shopt -s nullglob
debs=("$build"/vlfwloader_*.deb)
if ((${#debs[@]} == 0)); then
  echo "no package in $build (scripts/package.sh builds one)"
  exit 77
fi
deb=${debs[-1]}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

fail() { echo "FAIL: $*" >&2; exit 1; }
out=$("$root/usr/bin/vlfw" --version) || fail "vlfw --version"
[[ $out == "vlfw "* ]] || fail "vlfw --version said: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/vlfwloader" --version) ||
  fail "vlfwloader --version"
[[ $out == "vlfwloader "* ]] || fail "vlfwloader --version said: $out"
for f in usr/share/man/man1/vlfw.1.gz usr/share/man/man1/vlfwloader.1.gz \
  usr/lib/udev/rules.d/70-vlfwloader.rules usr/share/applications/vlfwloader.desktop \
  usr/share/icons/hicolor/scalable/apps/vlfwloader.svg \
  usr/share/bash-completion/completions/vlfw usr/share/bash-completion/completions/vlfwloader; do
  [[ -f $root/$f ]] || fail "missing /$f"
done
zcat "$root/usr/share/man/man1/vlfw.1.gz" | grep -q '^\.TH VLFW "1"' || fail "vlfw(1) has no title"
# The stand-in libraries stay off the search path, in the multiarch folder the README names (a
# plain /usr/lib would also make the package call ldconfig for them).
libs=$(find "$root" -name 'libftd2xx.so' -o -name 'libvlusb.so')
[[ -n $libs ]] || fail "no stand-in libraries"
multiarch=$(gcc -print-multiarch)
while read -r lib; do
  [[ ${lib#"$root"} == /usr/lib/$multiarch/vlfwloader/* ]] || fail "${lib#"$root"} is elsewhere"
done <<<"$libs"
if dpkg-deb -I "$deb" postinst >/dev/null 2>&1; then fail "the package has a postinst"; fi
deps=$(dpkg-deb -f "$deb" Depends)
[[ $deps == *libc6* && $deps == *libqt6widgets6* ]] || fail "Depends: $deps"
echo "ok: $deb"
