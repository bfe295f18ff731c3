#!/bin/sh
# The folders' dependencies run one way. Prints each include that breaks a rule and fails on
# any:
# - a folder's sources include only headers of its own folder and of the folders below it in
#   this list (the order of the top CMakeLists.txt), and never the tests';
# - a backend folder of platform/ includes no other backend's headers: only the desktop's
#   choice at start (platform/linux/) brings two backends together;
# - a test takes from tests/ only tests/support/ and its own folder's helpers, and
#   tests/support/ only its own;
# - a benchmark includes no program folder, and takes from tests/ only tests/support/;
# - no source outside system/ and platform/ asks which operating system it is built for
#   (#if on _WIN32, _WIN64, __linux__, __APPLE__): cmake/os.cmake chooses, system/ and the
#   backends hold the systems' own code.
set -eu
cd "$(dirname "$0")/.."
# Without git's list of the files every rule below would pass on nothing.
git ls-files --error-unmatch Makefile >/dev/null || {
  echo "layers: git cannot list this tree's files"
  exit 1
}
layers="system net log platform mapping engine cli web gui programs"
backends="x11 uinput win32 quartz"
status=0

complain() {
  echo "$1"
  status=1
}

# The folders (below `prefix`, the first part of the path when empty) that `file` includes.
included() {
  sed -n "s/^#include \"$1\([a-z0-9_]*\)\/.*/\1/p" "$2" | sort -u
}

below=""
for layer in $layers; do
  allowed="$below $layer"
  for file in $(git ls-files "$layer/*.cpp" "$layer/*.h"); do
    for folder in $(included "" "$file"); do
      case " $allowed " in
        *" $folder "*) ;;
        *) complain "$file includes $folder/, which is not below $layer/" ;;
      esac
    done
  done
  below="$allowed"
done

for backend in $backends; do
  for file in $(git ls-files "platform/$backend/*.cpp" "platform/$backend/*.h"); do
    for folder in $(included "platform\/" "$file"); do
      [ "$folder" = "$backend" ] ||
        complain "$file includes platform/$folder/, another backend: only platform/linux/ joins them"
    done
  done
done

for file in $(git ls-files 'tests/*.cpp' 'tests/*.h'); do
  own=$(echo "$file" | cut -d/ -f2)
  for folder in $(included "tests\/" "$file"); do
    case $folder in
      support | "$own") ;;
      *) complain "$file includes tests/$folder/, another folder's tests: share it in tests/support/" ;;
    esac
  done
done

for file in $(git ls-files 'bench/*.cpp' 'bench/*.h'); do
  for folder in $(included "" "$file"); do
    [ "$folder" != programs ] ||
      complain "$file includes programs/: a benchmark measures the folders' code or a program run whole"
  done
  for folder in $(included "tests\/" "$file"); do
    [ "$folder" = support ] ||
      complain "$file includes tests/$folder/: a benchmark shares only tests/support/"
  done
done

os_test='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__APPLE__)'
for file in $(git ls-files '*.cpp' '*.h' | grep -v -E '^(system|platform)/'); do
  grep -n -E "$os_test" "$file" | while IFS= read -r line; do
    echo "$file:${line%%:*} asks which system it is on: leave that to cmake/os.cmake and system/"
  done | grep . && status=1
done

[ $status -eq 0 ] && echo "layers: every include runs down ($layers, bottom first); no backend" \
  "includes another; tests and benchmarks share only tests/support/; no system #if outside" \
  "system/ and platform/"
exit $status
