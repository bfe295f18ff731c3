#!/bin/sh
# The folders' dependencies run one way: a folder's sources include only headers of its own
# folder and of the folders below it in this list (the order of the top CMakeLists.txt), and
# never the tests'. Prints each include that reaches up and fails on any.
set -eu
cd "$(dirname "$0")/.."
layers="net log platform mapping engine cli gui programs"
status=0
below=""
for layer in $layers; do
  allowed="$below $layer"
  for file in $(git ls-files "$layer/*.cpp" "$layer/*.h"); do
    for included in $(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$file" | sort -u); do
      case " $allowed " in
        *" $included "*) ;;
        *)
          echo "$file includes $included/, which is not below $layer/"
          status=1
          ;;
      esac
    done
  done
  below="$allowed"
done
[ $status -eq 0 ] && echo "layers: every include runs down ($layers, bottom first)"
exit $status
