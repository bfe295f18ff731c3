#!/bin/sh
# Runs a command with an X display: the caller's, or a private Xvfb started for it.
set -eu
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
num=$(( 90 + $$ % 400 ))
while [ -e "/tmp/.X${num}-lock" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT INT TERM
export DISPLAY=":$num"
i=0
until xdpyinfo >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
"$@"
