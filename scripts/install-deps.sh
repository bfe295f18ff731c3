#!/bin/sh
# Installs the Debian packages of a set that are not installed yet, with one apt-get update
# first; through sudo when not run as root.
#   scripts/install-deps.sh [run|package|windows|test|icons]
# run: building and running the programs (make build, make run).
# package: run, and making the .deb (make package).
# windows: run, and the Windows cross build, its installer and its tests under Wine (make
#   windows-package).
# test: package and windows, and everything the tests and the benchmarks need (make test,
#   make bench); also what make deps installs, and the default.
# icons: regenerating the icon files after a change of the drawing (scripts/render-icons.sh).
# Each set is the folder scripts/deps/SET/ of package lists, one name a line, # comments.
set -eu
here=$(dirname "$0")
case "${1:-test}" in
  run) sets="run" ;;
  package) sets="run package" ;;
  windows) sets="run windows" ;;
  test) sets="run package windows test" ;;
  icons) sets="icons" ;;
  *)
    echo "usage: $0 [run|package|windows|test|icons]" >&2
    exit 2
    ;;
esac
missing=""
for pkg in $(for set in $sets; do cat "$here/deps/$set"/*.txt; done | sed 's/#.*//' | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
  fi
done
[ -z "$missing" ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "these Debian packages are missing:$missing" >&2
    echo "install them as root (or install sudo), then run make again" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "installing:$missing"
# env, since sudo drops the caller's environment.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
