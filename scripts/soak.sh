#!/bin/sh
# make soak: long runs of the real VorlapWin and VorlapDeb, each with both players started, on
# a private Xvfb inside a network namespace of its own (only loopback, brought up), so the
# fixed ports 2001 and 2002 are free and nothing leaves the machine. Needs root.
#   scripts/soak.sh BUILD [--cycles=N] [--datagrams=N] [--connections=N]
# Prints the figures of each program; exits non-zero when a program died, left a key down or
# stopped typing.
set -eu
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
soak="$build/bin/vorlap-soak"
if [ ! -x "$soak" ]; then
  echo "$soak is missing: build $build first (make soak does)" >&2
  exit 1
fi
if [ "${VORLAP_SOAK_INSIDE:-}" != 1 ]; then
  # DISPLAY unset: with-xvfb.sh would otherwise use the caller's display.
  exec env -u DISPLAY VORLAP_SOAK_INSIDE=1 unshare -n "$0" "$build" "$@"
fi
ip link set lo up
status=0
for program in VorlapWin VorlapDeb; do
  echo "== $program"
  "$here/with-xvfb.sh" "$soak" "$@" "$build/bin/$program" || status=1
done
exit $status
