#!/bin/sh
# Cross-compiles the portable code for Windows so that it stays portable.
set -eu
dir=$1
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)"
