#!/bin/sh
# The Debian package as a user gets it: built from BUILD_DIR with CPack, unpacked into a
# scratch root, its dependencies, its files and its programs checked. Fails on the first
# problem found.
#   scripts/package-test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
root=$build/package-root
log=$build/package.log

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

rm -f "$build"/vorlap_*.deb
cmake --build "$build" --target package >"$log" 2>&1 || {
  tail -30 "$log" >&2
  fail "CPack could not build the package (log: $log)"
}
deb=$(ls "$build"/vorlap_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no vorlap_*.deb in $build"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

[ "$(dpkg-deb -f "$deb" Package)" = vorlap ] || fail "the package is not named vorlap"
# The package's version is VorlapWin's, as the build wrote it into cli/versions.h.
vorlapwin=$(sed -n 's/^#define VORLAPWIN_VERSION "\(.*\)"$/\1/p' "$build/generated/cli/versions.h")
[ -n "$vorlapwin" ] || fail "no VorlapWin version in $build/generated/cli/versions.h"
version=$(dpkg-deb -f "$deb" Version)
[ "${version%%-*}" = "$vorlapwin" ] || fail "version $version, not $vorlapwin with a revision"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps found the libraries: the toolkit's among them, and no development package.
echo "$depends" | grep -q 'libfltk1\.3' || fail "Depends lacks the FLTK run-time library"
dev=$(echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//' | grep -- '-dev$' || true)
[ -z "$dev" ] || fail "Depends names development packages:" $dev

rm -rf "$root"
dpkg -x "$deb" "$root" || fail "dpkg -x could not unpack $deb"
expected="usr/bin/VorlapDeb
usr/bin/VorlapWin
usr/bin/vorlap-pad
usr/lib/modules-load.d/vorlap.conf
usr/lib/udev/rules.d/70-vorlap-uinput.rules
usr/share/applications/vorlap-deb.desktop
usr/share/applications/vorlap-win.desktop
usr/share/doc/vorlap/changelog.Debian.gz
usr/share/doc/vorlap/copyright"
for size in 16 24 32 48 64 128 256; do
  expected="$expected
usr/share/icons/hicolor/${size}x${size}/apps/vorlap.png"
done
expected="$expected
usr/share/icons/hicolor/scalable/apps/vorlap.svg
usr/share/man/man1/VorlapDeb.1.gz
usr/share/man/man1/VorlapWin.1.gz
usr/share/man/man1/vorlap-pad.1.gz
usr/share/metainfo/org.vorlap.vorlap.metainfo.xml"
found=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
expected=$(echo "$expected" | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
  echo "$expected" >"$build/package-expected.txt"
  echo "$found" >"$build/package-found.txt"
  diff "$build/package-expected.txt" "$build/package-found.txt" >&2
  fail "the package holds other files than expected (< missing, > extra)"
fi

# Each desktop entry starts a program of the package and shows an icon of the package.
for entry in "$root"/usr/share/applications/*.desktop; do
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | head -1)
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -x "$root/usr/bin/$program" ] || fail "$(basename "$entry") starts $program, not in the package"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "$(basename "$entry") shows icon $icon, not in the package"
done
for script in postinst postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - "./$script" | sh -n ||
    fail "the $script script is not valid sh"
done

# As a distribution checks a package: every lintian finding fails, whatever its level, and
# the package carries no overrides that could hide one (the file list above has none).
lintian --info --pedantic --tag-display-limit 0 "$deb" >"$build/lintian.txt" 2>&1
status=$?
findings=$(grep -E '^[EWIPXO]: ' "$build/lintian.txt")
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  cat "$build/lintian.txt" >&2
  fail "lintian: exit status $status and the findings above"
fi
echo "lintian: no errors, warnings, information or pedantic findings"
# What a software centre reads: the metadata itself, then the installed tree it points into
# (the desktop entries it launches, the icon).
appstreamcli validate --no-net --pedantic --explain \
  "$root/usr/share/metainfo/org.vorlap.vorlap.metainfo.xml" >"$build/appstream.txt" 2>&1 &&
  appstreamcli validate-tree --no-net --pedantic "$root" >>"$build/appstream.txt" 2>&1 || {
  cat "$build/appstream.txt" >&2
  fail "appstreamcli found the problems above"
}
echo "appstreamcli: the metadata and the installed tree validate"

# Without any X display: the version needs none.
output=$(env -u DISPLAY "$root/usr/bin/VorlapWin" --version 2>&1)
status=$?
[ "$status" -eq 0 ] && [ "$output" = "VorlapWin $vorlapwin" ] ||
  fail "VorlapWin --version printed \"$output\" with exit status $status," \
    "not \"VorlapWin $vorlapwin\" with 0"
echo "package test passed: dependencies, files, lintian, AppStream, desktop entries and VorlapWin --version"
