#!/bin/sh
# The libFuzzer harnesses of fuzz/, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for SECONDS on a copy of its seed corpus. A crash or a
# broken property fails the run and leaves the reproducer in BUILD_DIR/artifacts/.
#   scripts/fuzz.sh BUILD_DIR SECONDS
set -u
build=$1 seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build"
if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLAP_FUZZ=ON -DBUILD_TESTING=OFF >"$build/configure.log" 2>&1 ||
  ! cmake --build "$build" -j "$(nproc)" --target receive_path_fuzzer config_loader_fuzzer \
    keyboard_slot_fuzzer web_messages_fuzzer >"$build/build.log" 2>&1; then
  tail -n 30 "$build/configure.log" "$build/build.log"
  echo "Fuzzing: the harnesses did not build (logs in $build)"
  exit 1
fi
mkdir -p "$build/artifacts"
status=0
pids=""
for harness in receive_path config_loader keyboard_slot web_messages; do
  corpus="$build/corpus/$harness"
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$harness"/* "$corpus/"
  (
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
      "$build/bin/${harness}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$harness-" "$corpus" >"$build/$harness.log" 2>&1
    echo $? >"$build/$harness.status"
  ) &
  pids="$pids $!"
done
wait $pids
for harness in receive_path config_loader keyboard_slot web_messages; do
  runs=$(sed -n 's/^#\([0-9]*\).*DONE.*/\1/p' "$build/$harness.log" | tail -1)
  if [ "$(cat "$build/$harness.status")" != 0 ]; then
    grep -E "ERROR|SUMMARY|held|abort|Test unit written" "$build/$harness.log" | head -20
    echo "Fuzzing $harness FAILED (log: $build/$harness.log)"
    status=1
  else
    echo "Fuzzing $harness: ${runs:-?} inputs in $seconds s, no failure"
  fi
done
exit $status
