#!/bin/sh
# make install and make uninstall as a normal user does them: into a prefix of the user's own
# ($HOME/.local), from a build of the user's own, with no apt-get and no sudo (stand-ins for
# both on PATH record any call). What lands there must be the Debian package's files; after
# make uninstall only what the user had there before is left. Run as root it acts as the user
# nobody, from a copy of the tree's files that nobody can read: the tree itself may sit in a
# folder that only root may enter (root's home, a mktemp -d folder). Needs the package that
# scripts/package-test.sh built in BUILD_DIR.
#   scripts/install-test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/.." && pwd)
build=$(cd "$1" && pwd)
deb=$(ls "$build"/vorlap_*.deb 2>/dev/null | head -1)

fail() {
  echo "install test FAILED: $*" >&2
  exit 1
}

[ -n "$deb" ] || fail "no vorlap_*.deb in $build (scripts/package-test.sh builds it)"
scratch=$(mktemp -d /tmp/vorlap-install-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT INT TERM
chmod 755 "$scratch"
home=$scratch/home
prefix=$home/.local
source=$scratch/source
mkdir -p "$home/bin" "$prefix/share/applications" "$source"
# The files git knows of, as they are in the working tree (changes not yet committed too),
# and none of the build folders.
(cd "$tree" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 sh -c 'for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -xf - -C "$source"
[ -f "$source/Makefile" ] || fail "cannot copy the tree's files from $tree (is it a git checkout?)"
# What the user had before: make uninstall must leave it.
echo "[Desktop Entry]" >"$prefix/share/applications/mine.desktop"
for tool in sudo apt-get apt; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/asked"\nexit 1\n' "$tool" "$scratch" >"$home/bin/$tool"
  chmod 755 "$home/bin/$tool"
done
as_user=""
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$scratch"
  as_user="runuser -u nobody --"
fi
user_make() {
  $as_user env HOME="$home" PATH="$home/bin:$PATH" make -C "$source" "$@" BUILD="$scratch/build" \
    PREFIX="$prefix" JOBS="$(nproc)"
}

user_make install >"$build/install-test.log" 2>&1 || {
  tail -30 "$build/install-test.log" >&2
  fail "make install as a normal user failed (log: $build/install-test.log)"
}
[ ! -e "$scratch/asked" ] || fail "make install called: $(cat "$scratch/asked")"

expected=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
found=$(cd "$prefix" && find . ! -type d ! -name mine.desktop | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
  echo "$expected" >"$build/install-expected.txt"
  echo "$found" >"$build/install-found.txt"
  diff "$build/install-expected.txt" "$build/install-found.txt" >&2
  fail "make install put other files than the package holds (< missing, > extra)"
fi
output=$("$prefix/bin/VorlapDeb" --version 2>&1) || fail "the installed VorlapDeb --version failed"
vorlapdeb=$(sed -n 's/^#define VORLAPDEB_VERSION "\(.*\)"$/\1/p' "$build/generated/cli/versions.h")
[ "$output" = "VorlapDeb $vorlapdeb" ] || fail "the installed VorlapDeb printed \"$output\""

user_make uninstall >>"$build/install-test.log" 2>&1 || {
  tail -30 "$build/install-test.log" >&2
  fail "make uninstall as a normal user failed (log: $build/install-test.log)"
}
left=$(cd "$home" && find .local | LC_ALL=C sort)
[ "$left" = ".local
.local/share
.local/share/applications
.local/share/applications/mine.desktop" ] || fail "after make uninstall the prefix holds:" $left
echo "install test passed: make install and make uninstall as a normal user into \$HOME/.local"
