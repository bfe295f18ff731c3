#!/bin/sh
# Runs a command with an X display: the caller's, or a private Xvfb started for it.
set -eu
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
num=$(( 90 + $$ % 400 ))
while [ -e "/tmp/.X${num}-lock" ]; do num=$((num + 1)); done
# -noreset: the readiness check below is the server's first client, and a server that resets
# once its last client has gone refuses connections for a moment just after it.
Xvfb ":$num" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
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
