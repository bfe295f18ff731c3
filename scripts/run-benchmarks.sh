#!/bin/sh
# make bench: runs every benchmark of the build on a private X display (the latency benchmark
# needs one). Figures only; nothing here passes or fails on speed.
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
for bench in "$build"/bin/*_bench; do
  echo "== $(basename "$bench")"
  env -u DISPLAY "$here/with-xvfb.sh" "$bench" || status=1
done
echo "== uinput latency (in a VM on Debian's kernel)"
"$here/kernel-tests.sh" --bench "$build" || status=1
exit $status
