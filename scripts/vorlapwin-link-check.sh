#!/bin/sh
# Proves that VorlapWin.exe compiles and links for Windows where no FLTK for Windows exists:
# every source the program links is built with mingw-w64 against Debian's FLTK headers, and
# the program is linked for real, with the libraries it names and mingw-w64's run time, against
# a stand-in FLTK whose symbols are those Debian's libfltk exports (the C++ names are the same
# for both compilers) plus the Windows-only ones of scripts/fltk-windows-only.txt. The stand-in
# does nothing, so the program it makes is deleted. Prints one line,
#   VorlapWin.exe link check: passed (N objects, M symbols from FLTK)
# or "VorlapWin.exe link check: failed: ..." with what is missing, and then exits non-zero.
#   scripts/vorlapwin-link-check.sh BUILD_DIR
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
target=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}

failed() {
  echo "VorlapWin.exe link check: failed: $*"
  exit 1
}

fltk_library=$(ls /usr/lib/*/libfltk.so.1.3 2>/dev/null | head -1)
[ -f /usr/include/FL/Fl.H ] && [ -n "$fltk_library" ] ||
  failed "Debian's FLTK is not installed (make deps installs libfltk1.3-dev)"

# The headers alone, through a folder that holds nothing but FL/, so that no other header of
# the build machine can stand in for one of Windows.
fltk=$dir/fltk
rm -rf "$fltk" "$dir/VorlapWin.map"
mkdir -p "$fltk/include" "$fltk/lib"
ln -s /usr/include/FL "$fltk/include/FL"

# One empty function a symbol, each in a section of its own that the linker may discard, so a
# definition that a program object carries itself (an inline function) does not clash. Type
# information goes where mingw-w64 puts its own copies (.rdata$NAME), so that the copy a
# program object makes for a class derived from a widget is the same COMDAT and merges.
{
  nm -D --defined-only "$fltk_library" | awk '{ print $3 }' |
    grep -v -x -E '_init|_fini|_edata|_end|__bss_start'
  sed -e 's/#.*//' -e '/^ *$/d' "$here/fltk-windows-only.txt" | awk '{ print $1 }'
} | sort -u >"$fltk/symbols.txt"
awk '/^_ZT[IS]/ { printf ".section .rdata$%s,\"dr\"\n.linkonce discard\n.globl %s\n%s:\n.byte 0\n", $1, $1, $1; next }
  { printf ".section .text$%s,\"xr\"\n.linkonce discard\n.globl %s\n%s:\nret\n", $1, $1, $1 }' \
  "$fltk/symbols.txt" >"$fltk/stand_in.s"
$target-as -o "$fltk/stand_in.o" "$fltk/stand_in.s" || failed "the stand-in FLTK does not assemble"
$target-ar rcs "$fltk/lib/libfltk.a" "$fltk/stand_in.o"

# The cross build as it is made with a cross-built FLTK in a prefix of its own; it must build
# VorlapWin. The stand-in is FLTK's base library only. The link map tells which objects went
# into the program.
build=$dir/build
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVORLAP_REQUIRE=VorlapWin \
  -DCMAKE_PREFIX_PATH="$fltk" \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-Wl,-Map=$dir/VorlapWin.map" >"$dir/configure.log" 2>&1 || {
  cat "$dir/configure.log" >&2
  failed "the cross build does not configure with FLTK (log: $dir/configure.log)"
}
status=0
cmake --build "$build" -j "$jobs" --target VorlapWin >"$dir/build.log" 2>&1 || status=$?
rm -f "$build/bin/VorlapWin.exe"
if [ "$status" -ne 0 ]; then
  missing=$(sed -n "s/.*undefined reference to \`\(.*\)'$/\1/p" "$dir/build.log" | sort -u |
    awk '{ printf "%s%s", sep, $0; sep = ", " }')
  twice=$(sed -n "s/.*multiple definition of \`\(.*\)'.*/\1/p" "$dir/build.log" | sort -u |
    awk '{ printf "%s%s", sep, $0; sep = ", " }')
  absent=$(sed -n 's/.*cannot find \(-l[^:]*\).*/\1/p' "$dir/build.log" | sort -u |
    awk '{ printf "%s%s", sep, $0; sep = ", " }')
  if [ -n "$missing$twice$absent" ]; then
    reasons="$missing${twice:+${missing:+; }defined twice: $twice}"
    reasons="$reasons${absent:+${reasons:+; }no such library: $absent}"
    failed "$reasons (log: $dir/build.log)"
  fi
  grep -E 'error' "$dir/build.log" | head -20 >&2
  failed "does not build: $(grep -m1 -E 'error' "$dir/build.log") (log: $dir/build.log)"
fi

# The program's objects, as the map names them: members of the build's archives (CMake hands
# the program's own objects over in one too), the stand-in aside; then the FLTK symbols they
# use. The map's paths are relative to the folder the program was linked in.
link_dir=$(find "$build" -type d -name VorlapWin.dir -path '*/CMakeFiles/*' | head -1)
cd "${link_dir%/CMakeFiles/*}"
objects=$(awk -v build="$build/" '/^Archive member included/ { on = 1; next }
  /^Discarded input sections/ { on = 0 }
  on && /^[^ ]/ && $1 ~ /\.a\([^)]*\)$/ && $1 !~ /libfltk\.a\(/ &&
    (substr($1, 1, 1) != "/" || index($1, build) == 1) {
    print $1
  }' "$dir/VorlapWin.map")
[ -n "$objects" ] || failed "the link map names no objects (map: $dir/VorlapWin.map)"
count=$(echo "$objects" | wc -l)
used=$(echo "$objects" | while read -r object; do
  archive=${object%%(*}
  member=${object#*(}
  member=${member%)}
  $target-ar p "$archive" "$member" >"$dir/object.obj"
  $target-nm -u "$dir/object.obj" | awk '{ print $2 }'
done | sort -u | comm -12 - "$fltk/symbols.txt" | wc -l)
rm -f "$dir/object.obj"
echo "VorlapWin.exe link check: passed ($count objects, $used symbols from FLTK)"
