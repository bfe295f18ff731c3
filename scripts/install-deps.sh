#!/bin/sh
# Installs the Debian packages listed in scripts/deps/*.txt that are not installed yet, with
# one apt-get update first; through sudo when not run as root.
set -eu
here=$(dirname "$0")
missing=""
for pkg in $(cat "$here"/deps/*.txt | sed 's/#.*//' | sort -u); do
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
