#!/usr/bin/env bash
# Configures and builds into build/ (clang, so the fuzz targets are built too). Extra arguments
# name the targets to build; none builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
    targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build build -j 2 "${targets[@]}"
else
    cmake --build build -j 2
fi
