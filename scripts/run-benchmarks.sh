#!/bin/sh
# make bench: runs every benchmark of the build on a private X display (the latency benchmark
# needs one). Each prints its figures beside their floors, measured in the same run. Figures
# only; nothing here passes or fails on speed, but a benchmark that fails or runs past ten
# minutes (it is stopped then) fails make bench.
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
for bench in "$build"/bin/*_bench; do
  echo "== $(basename "$bench")"
  code=0
  env -u DISPLAY "$here/with-xvfb.sh" timeout 600 "$bench" || code=$?
  if [ "$code" -eq 124 ]; then
    echo "$(basename "$bench") did not end within ten minutes: stopped"
  fi
  [ "$code" -eq 0 ] || status=1
done
echo "== uinput latency (in a VM on Debian's kernel)"
"$here/kernel-tests.sh" --bench "$build" || status=1
exit $status
