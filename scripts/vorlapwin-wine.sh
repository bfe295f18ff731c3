#!/bin/sh
# VorlapWin.exe end to end under Wine: the program of the cross build types into a window of
# ours under the same Wine, on a private Xvfb, in a network namespace of the test's own
# (tests/programs/vorlap_win/wine_end_to_end_test.cpp, built by the native build). Prints
#   VorlapWin.exe under Wine: N passed, M failed
# and fails unless every test passed.
#   scripts/vorlapwin-wine.sh NATIVE_BUILD CROSS_BUILD
set -eu
here=$(cd "$(dirname "$0")" && pwd)
native=$(cd "$1" && pwd)
cross=$(cd "$2" && pwd)
log=$cross/vorlapwin-wine.log

# Inside a display of its own: a fresh prefix, whose server is gone after it, so that the
# test's first program starts the server inside the test's network namespace (Wine's server
# makes the sockets of the programs).
if [ "${3:-}" = "--prefix" ]; then
  . "$here/wine-programs.sh"
  new_wine_prefix "$cross/vorlapwin-wineboot.log"
  exit
fi

. "$here/wine-programs.sh"
test=$native/bin/vorlapwin_wine_test
for needed in "$cross/bin/VorlapWin.exe" "$cross/bin/vorlap_input_window.exe" "$test" "$wine"; do
  if [ ! -x "$needed" ]; then
    echo "VorlapWin.exe under Wine: 0 passed, 1 failed ($needed was not built or installed)"
    exit 1
  fi
done
export WINEPREFIX="$cross/vorlapwin-wineprefix"
env -u DISPLAY "$here/with-xvfb.sh" "$0" "$1" "$2" --prefix
status=0
env -u DISPLAY VORLAP_WINE="$wine" VORLAP_WINDOWS_BIN="$cross/bin" timeout 900 "$test" \
  >"$log" 2>&1 || status=$?
"$wineserver" -k 2>/dev/null || true

passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)
failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$log" | tail -1)
if [ "$status" -ne 0 ] || [ -z "$passed" ]; then
  grep -E '^\[  FAILED  \]|Failure|rror' "$log" | head -60 || tail -40 "$log"
  echo "VorlapWin.exe under Wine: ${passed:-0} passed, ${failed:-1} failed (exit status $status," \
    "log: $log)"
  exit 1
fi
echo "VorlapWin.exe under Wine: $passed passed, 0 failed"
