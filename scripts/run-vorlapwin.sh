#!/bin/sh
# Starts VorlapWin on the user's desktop; without one it says so instead of failing obscurely.
set -eu
if [ -z "${DISPLAY:-}" ]; then
  echo "no X display (DISPLAY is not set): start VorlapWin from a desktop session" >&2
  exit 1
fi
exec "$1"
