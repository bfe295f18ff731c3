#!/bin/sh
# The libraries VorlapWin.exe links, for Windows: FLTK and libqrencode, built as static
# libraries with mingw-w64 from the Debian source packages (fltk1.3, qrencode) of the
# machine's own Debian release, and installed into WORK_DIR/prefix.
#   scripts/windows-libraries.sh WORK_DIR
# The sources come through apt-get source, which checks them against the signed index, from
# deb-src entries made from the machine's configured apt sources (same URIs and suites) in a
# private apt directory, WORK_DIR/apt: the machine's apt configuration is left alone. A
# library is built again only when its version changes (one stamp a package in
# WORK_DIR/stamps, holding what it installed). Prints a line a package. When the sources
# cannot be had it exits with status 1, when a library does not build with status 2, each
# time with the reason as the last line on standard error. The log is in WORK_DIR.
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64.cmake
apt=$work/apt
prefix=$work/prefix
log=$work/windows-libraries.log

# Sources that cannot be had.
unavailable() {
  echo "$*" >&2
  exit 1
}
failed() {
  echo "$*" >&2
  exit 2
}

# Each package with its configure options: static libraries only, none of their programs,
# tests or documents.
packages="fltk1.3 qrencode"
options() {
  case $1 in
    fltk1.3)
      echo "-DFLTK_BUILD_TEST=OFF -DOPTION_USE_GL=OFF -DOPTION_BUILD_HTML_DOCUMENTATION=OFF" \
        "-DOPTION_BUILD_PDF_DOCUMENTATION=OFF -DOPTION_BUILD_SHARED_LIBS=OFF"
      ;;
    qrencode)
      echo "-DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF"
      ;;
  esac
}

command -v apt-get >/dev/null 2>&1 || unavailable "apt-get is not installed: the sources come from Debian"
command -v dpkg-source >/dev/null 2>&1 ||
  unavailable "dpkg-source is not installed (make deps installs dpkg-dev)"

# deb-src entries from the machine's own: each enabled entry of its deb822 files and each
# one-line entry, with its URIs, suites, components and keys as they stand.
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
: >"$apt/sources.list"
: >"$apt/sources.list.d/machine.sources"
for file in "$list" "${parts%/}"/*.list; do
  [ -f "$file" ] || continue
  sed -n -E 's/^[[:space:]]*deb(-src)?([[:space:]])/deb-src\2/p' "$file" >>"$apt/sources.list"
done
for file in "${parts%/}"/*.sources; do
  [ -f "$file" ] || continue
  awk 'BEGIN { RS = ""; FS = "\n" }
    {
      keep = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/ && $i ~ /[[:space:]]deb(-src)?([[:space:]]|$)/) keep = 1
        if ($i ~ /^Enabled:[[:space:]]*[Nn]o/) { keep = 0; break }
      }
      if (!keep) next
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^#/) continue
        print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
      }
      print ""
    }' "$file" >>"$apt/sources.list.d/machine.sources"
done
[ -s "$apt/sources.list" ] || [ -s "$apt/sources.list.d/machine.sources" ] ||
  unavailable "apt has no sources configured ($list, $parts) to take Debian's source packages from"

set -- -o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts="$apt/sources.list.d" \
  -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
# What apt said went wrong last: its last error, else its last warning.
apt_problem() {
  grep -E '^E:' "$log" | tail -1 | grep . || grep -E '^W:' "$log" | grep -v unsandboxed | tail -1
}
# A failed update keeps the lists of the last one, which still name the versions built. An
# index that cannot be fetched is only a warning to apt-get.
: >"$log"
update_problem=""
if ! apt-get "$@" -q update >>"$log" 2>&1 || grep -q '^W: Failed to fetch' "$log"; then
  update_problem="apt-get update failed: $(grep -m1 -E '^(E:|W: Failed to fetch)' "$log" |
    sed -E 's/^[EW]: //; s/  +/: /')"
  echo "$update_problem; using the source lists from before (log: $log)"
fi

mkdir -p "$work/sources" "$work/stamps" "$prefix"
# What a package that is no longer built installed goes, so the prefix holds only these.
for old in "$work/stamps/"*; do
  [ -f "$old" ] || continue
  case " $packages " in
    *" $(basename "${old%%_*}") "*) continue ;;
  esac
  tail -n +2 "$old" | while read -r file; do rm -f "$file"; done
  rm -f "$old"
done
for package in $packages; do
  # The .dsc that apt-get source takes names the version (without its epoch).
  dsc=$(apt-get "$@" -qq source --print-uris "$package" 2>>"$log" |
    awk -v name="$package" 'index($2, name "_") == 1 && $2 ~ /\.dsc$/ { print $2; exit }')
  [ -n "$dsc" ] ||
    unavailable "Debian's source package $package cannot be had: ${update_problem:-$(apt_problem)}"
  version=${dsc#"${package}_"}
  version=${version%.dsc}
  # What the build depends on besides the version: a change of this script or of the
  # toolchain builds the library again.
  recipe="$(options "$package") $(cat "$toolchain" "$0" | cksum)"
  stamp=$work/stamps/${package}_$version
  if [ -f "$stamp" ] && [ "$(head -1 "$stamp")" = "$recipe" ]; then
    echo "$package $version: built before"
    continue
  fi
  started=$(date +%s)
  # What an older version (or recipe) installed goes first.
  for old in "$work/stamps/${package}_"*; do
    [ -f "$old" ] || continue
    tail -n +2 "$old" | while read -r file; do rm -f "$file"; done
    rm -f "$old"
  done
  upstream=${version%-*}
  rm -rf "$work/sources/${package}_"* "$work/sources/$package-"* "$work/build/$package"
  (cd "$work/sources" && apt-get "$@" -q source "$package") >>"$log" 2>&1 ||
    unavailable "Debian's source package $package $version cannot be had: $(apt_problem)"
  source=$work/sources/$package-$upstream
  [ -d "$source" ] || failed "apt-get source $package did not unpack into $source"
  # shellcheck disable=SC2046
  if ! cmake -S "$source" -B "$work/build/$package" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" $(options "$package") \
    >>"$log" 2>&1 ||
    ! cmake --build "$work/build/$package" -j "$jobs" >>"$log" 2>&1 ||
    ! cmake --install "$work/build/$package" >>"$log" 2>&1; then
    grep -E 'error|Error' "$log" | tail -20 >&2
    failed "$package $version does not build for Windows (log: $log)"
  fi
  # The package's copyright file, with its licences, goes beside what it installed.
  mkdir -p "$prefix/share/doc/$package"
  cp "$source/debian/copyright" "$prefix/share/doc/$package/copyright"
  { echo "$recipe"; cat "$work/build/$package/install_manifest.txt"
    echo "$prefix/share/doc/$package/copyright"; } >"$stamp"
  rm -rf "$work/build/$package" "$source"
  echo "$package $version: built in $(($(date +%s) - started)) s"
done
