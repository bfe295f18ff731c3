#!/bin/sh
# make test: native CTest, ThreadSanitizer CTest of the threaded tests, Windows cross build
# (and its tests under Wine where a step for them exists). Fails if any step fails.
set -u
build=$1 tsan=$2 cross=$3
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
status=0

"$here/with-xvfb.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" >"$build/ctest-native.log" 2>&1 || status=1

echo "== ThreadSanitizer build"
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVORLAP_TSAN=ON >/dev/null || status=1
cmake --build "$tsan" -j "$jobs" >/dev/null || status=1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$here/with-xvfb.sh" ctest --test-dir "$tsan" -L threads --output-on-failure -j "$jobs" || status=1

echo "== Windows cross build (mingw-w64)"
"$here/cross-build.sh" "$cross" || status=1

echo "== Native tests"
cat "$build/ctest-native.log"
if grep -q "tests passed" "$build/ctest-native.log" && [ $status -eq 0 ]; then
  exit 0
fi
exit 1
