#!/bin/sh
# The Windows cross build (mingw-w64): the portable libraries, the Win32 backend, the tray icon
# and the Windows test executable, whose tests then run under Wine on a private Xvfb display.
# VorlapWin.exe itself builds where FLTK for Windows is found. Fails when the build or a test
# fails.
#   scripts/cross-build.sh BUILD_DIR [CMAKE_ARGUMENTS...]
# for example -DCMAKE_PREFIX_PATH=/opt/fltk-mingw to build VorlapWin.exe with a cross-built FLTK.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

# Inside the display: a fresh Wine prefix, then the tests. Wine's windows are left unmanaged,
# since without a window manager every hide of a managed window waits two seconds for it.
if [ "${1:-}" = "--under-display" ]; then
  dir=$2 wine=$3 wineserver=$4
  started=$(date +%s)
  timeout 600 "$wine" wineboot --init >"$dir/wineboot.log" 2>&1 || {
    echo "Wine prefix could not be created:" >&2
    cat "$dir/wineboot.log" >&2
    exit 1
  }
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >>"$dir/wineboot.log" 2>&1
  echo "Wine prefix ready in $(($(date +%s) - started)) s"
  status=0
  (cd "$dir/bin" && timeout 900 "$wine" vorlap_wine_tests.exe) >"$dir/wine-tests.log" 2>&1 ||
    status=$?
  "$wineserver" -k 2>/dev/null || true
  exit $status
fi

dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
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

if [ ! -f "$dir/bin/vorlap_wine_tests.exe" ]; then
  echo "Windows tests skipped: the test executable was not built (see $dir/configure.log)"
  exit 0
fi
wine="" wineserver=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
for candidate in /usr/lib/wine/wineserver /usr/lib/wine/wineserver64 \
  "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wineserver=$candidate
    break
  fi
done
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
  echo "Windows tests skipped: wine64 is not installed (make deps installs it)"
  exit 0
fi

rm -rf "$dir/wineprefix"
status=0
# Never the caller's display: the tests move the pointer and inject keys.
env -u DISPLAY WINEPREFIX="$dir/wineprefix" WINEARCH=win64 WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=" \
  "$here/with-xvfb.sh" "$here/cross-build.sh" --under-display "$dir" "$wine" "$wineserver" || status=$?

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
