#!/bin/sh
# make test: the layering and format checks, native CTest under Xvfb, the threaded tests again
# in a ThreadSanitizer build, the whole suite again in an AddressSanitizer +
# UndefinedBehaviorSanitizer build, the fuzzers for a bounded time, the Debian package (with
# lintian and AppStream) and make install as a normal user, the Windows cross build, then
# VorlapWin.exe end to end under Wine and the Windows installer (or, where the Windows
# libraries' sources cannot be had, the proof that VorlapWin.exe links; VORLAP_REQUIRE=VorlapWin
# makes that a failure), then the uinput device tests on Debian's kernel in a VM. Fails if any
# step fails; the native results come last and the run ends with CTest's summary line, or,
# where a stage failed, with a line that names the stages that failed.
set -u
build=$1 tsan=$2 cross=$3 asan=${4:-build-asan} fuzz=${5:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
# git refuses a checkout that another user owns (a clone made by one user, tested by root),
# and the file lists below would come back empty: the tree under test is trusted here.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0="$(cd "$here/.." && pwd)"
# The stages that failed, each after a comma, for the last line of the run.
failed=""

echo "== Layers (includes run one way)"
"$here/check-layers.sh" || failed="$failed, layers"

echo "== Format (clang-format)"
sources=$(cd "$here/.." && git ls-files '*.cpp' '*.h') || sources=""
if [ -z "$sources" ]; then
  echo "format: git lists no sources in this tree"
  failed="$failed, format"
elif (cd "$here/.." && echo "$sources" | xargs clang-format --dry-run --Werror); then
  echo "format: every source is as clang-format writes it"
else
  echo "format: the files above differ from clang-format's output (make format fixes them)"
  failed="$failed, format"
fi

echo "== Native tests"
"$here/with-xvfb.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" >"$build/ctest-native.log" 2>&1

echo "== ThreadSanitizer build"
mkdir -p "$tsan"
if cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVORLAP_TSAN=ON >"$tsan/build.log" 2>&1 &&
  cmake --build "$tsan" -j "$jobs" >>"$tsan/build.log" 2>&1; then
  # Without address randomisation ThreadSanitizer's fixed memory layout fits on any kernel.
  norandom=""
  setarch "$(uname -m)" -R true 2>/dev/null && norandom="setarch $(uname -m) -R"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    $norandom "$here/with-xvfb.sh" ctest --test-dir "$tsan" -L threads --output-on-failure -j "$jobs" || failed="$failed, ThreadSanitizer"
else
  tail -40 "$tsan/build.log"
  echo "ThreadSanitizer build failed (log: $tsan/build.log)"
  failed="$failed, ThreadSanitizer build"
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
mkdir -p "$asan"
if cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DVORLAP_ASAN=ON -DBUILD_TESTING=ON \
  >"$asan/build.log" 2>&1 && cmake --build "$asan" -j "$jobs" >>"$asan/build.log" 2>&1; then
  ASAN_OPTIONS="halt_on_error=1 detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$here/sanitizers/lsan.supp print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    "$here/with-xvfb.sh" ctest --test-dir "$asan" --output-on-failure -j "$jobs" \
    >"$asan/ctest.log" 2>&1 || failed="$failed, AddressSanitizer"
  grep -E "tests passed|\*\*\*Failed|Timeout|ERROR: (Address|Leak)Sanitizer|runtime error" \
    "$asan/ctest.log" | head -40
else
  tail -40 "$asan/build.log"
  echo "AddressSanitizer build failed (log: $asan/build.log)"
  failed="$failed, AddressSanitizer build"
fi

echo "== Fuzzing (libFuzzer, 30 s a harness)"
"$here/fuzz.sh" "$fuzz" 30 || failed="$failed, fuzzing"

echo "== Debian package"
"$here/package-test.sh" "$build" && "$here/install-test.sh" "$build" || failed="$failed, Debian package or install test"

echo "== Windows cross build (mingw-w64; FLTK and libqrencode from Debian's sources)"
"$here/cross-build.sh" "$cross" -DVORLAP_REQUIRE="${VORLAP_REQUIRE:-}" || failed="$failed, Windows cross build"

if [ -f "$cross/bin/VorlapWin.exe" ]; then
  echo "== VorlapWin.exe under Wine"
  "$here/vorlapwin-wine.sh" "$build" "$cross" || failed="$failed, VorlapWin.exe under Wine"
  echo "== Windows installer (NSIS) under Wine"
  "$here/windows-installer-test.sh" "$cross" || failed="$failed, Windows installer"
else
  # Without the libraries' sources, the proof that VorlapWin.exe compiles and links.
  echo "== VorlapWin.exe link check (mingw-w64, Debian's FLTK headers)"
  "$here/vorlapwin-link-check.sh" "$cross-link" || failed="$failed, VorlapWin.exe link check"
fi

echo "== Kernel tests (uinput)"
"$here/kernel-tests.sh" "$build" || failed="$failed, kernel tests"

echo "== Native tests (results)"
cat "$build/ctest-native.log"
summary=$(grep "tests passed" "$build/ctest-native.log" | tail -1)
echo "${summary:-no native test results}"
grep -q "100% tests passed" "$build/ctest-native.log" || failed="$failed, native tests"
# A run's log is often read from its end only: a failed stage far above is named here too.
[ -z "$failed" ] && exit 0
echo "make test: failed: ${failed#, }"
exit 1
