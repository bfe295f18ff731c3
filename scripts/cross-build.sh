#!/bin/sh
# The Windows cross build (mingw-w64): FLTK and libqrencode from Debian's source packages
# (scripts/windows-libraries.sh), VorlapWin.exe and vorlap-pad.exe, and the Windows test
# executable, whose tests then run under Wine on a private Xvfb display. Fails when the
# build or a test fails; where the libraries' sources cannot be had, VorlapWin.exe is not
# built and the configuration says why (fatal with -DVORLAP_REQUIRE=VorlapWin).
#   scripts/cross-build.sh BUILD_DIR [CMAKE_ARGUMENTS...]
# With VORLAP_WINE_TESTS=no it only builds.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

# Inside the display: a fresh Wine prefix, then the tests.
if [ "${1:-}" = "--under-display" ]; then
  dir=$2
  . "$here/wine-programs.sh"
  started=$(date +%s)
  new_wine_prefix "$dir/wineboot.log" || exit 1
  echo "Wine prefix ready in $(($(date +%s) - started)) s"
  status=0
  (cd "$dir/bin" && timeout 900 "$wine" vorlap_wine_tests.exe) >"$dir/wine-tests.log" 2>&1 ||
    status=$?
  "$wineserver" -k 2>/dev/null || true
  exit $status
fi

dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
# FLTK and libqrencode for Windows, from Debian's source packages; where the sources cannot
# be had, the configuration says why, once, and builds what it can without them.
libraries=$dir/windows-libraries
status=0
"$here/windows-libraries.sh" "$libraries" 2>"$dir/windows-libraries.err" || status=$?
if [ "$status" -eq 0 ]; then
  set -- -DCMAKE_PREFIX_PATH="$libraries/prefix" -DVORLAP_WINDOWS_LIBRARIES_PROBLEM= "$@"
elif [ "$status" -eq 1 ]; then
  set -- -DVORLAP_WINDOWS_LIBRARIES_PROBLEM="Debian's source packages of FLTK and libqrencode \
cannot be had: $(tail -1 "$dir/windows-libraries.err")" "$@"
  # A program of an earlier build with them is not this build's.
  rm -f "$dir/bin/VorlapWin.exe"
else
  cat "$dir/windows-libraries.err" >&2
  echo "Windows cross build failed: its libraries do not build (log: $libraries)" >&2
  exit 1
fi
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@" >"$dir/configure.log" 2>&1 || {
  cat "$dir/configure.log" >&2
  exit 1
}
# What the configuration decided about VorlapWin.exe and the tests.
grep -E 'VorlapWin|Windows tests' "$dir/configure.log" || true
if ! cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1; then
  grep -E 'error|Error' "$dir/build.log" | head -40 >&2
  echo "Windows cross build failed (log: $dir/build.log)" >&2
  exit 1
fi
echo "Windows cross build done: $(cd "$dir/bin" && ls *.exe *.dll 2>/dev/null | tr '\n' ' ')"
# With its libraries at hand the program must be there: make test's Wine stages follow it.
if [ "$status" -eq 0 ] && [ ! -f "$dir/bin/VorlapWin.exe" ]; then
  echo "Windows cross build failed: VorlapWin.exe was not built, though its libraries were" \
    "(see $dir/configure.log)" >&2
  exit 1
fi
[ "${VORLAP_WINE_TESTS:-yes}" = no ] && exit 0

if [ ! -f "$dir/bin/vorlap_wine_tests.exe" ]; then
  echo "Windows tests failed: the test executable was not built (see $dir/configure.log)" >&2
  exit 1
fi
. "$here/wine-programs.sh"
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
  echo "Windows tests failed: wine64 is not installed (make deps installs it)" >&2
  exit 1
fi

status=0
# Never the caller's display: the tests move the pointer and inject keys.
env -u DISPLAY WINEPREFIX="$dir/wineprefix" \
  "$here/with-xvfb.sh" "$here/cross-build.sh" --under-display "$dir" || status=$?

log=$dir/wine-tests.log
ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran.*/\1/p' "$log" | tail -1)
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)
failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$log" | tail -1)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$log" | tail -1)
if [ "$status" -ne 0 ] || [ -z "$ran" ]; then
  grep -E '^\[  (FAILED|SKIPPED) +\]|Failure|error' "$log" >&2 || tail -40 "$log" >&2
  echo "Windows tests under Wine FAILED: ${ran:-0} ran, ${passed:-0} passed, ${failed:-?} failed," \
    "${skipped:-0} skipped (exit status $status, log: $log)" >&2
  exit 1
fi
grep -E '^\[  SKIPPED +\] [A-Za-z]' "$log" || true
echo "Windows tests under Wine: $ran ran, ${passed:-0} passed, 0 failed, ${skipped:-0} skipped"
