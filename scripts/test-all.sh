#!/usr/bin/env bash
# Installs what is missing (the MinGW-w64 cross-compiler for the Windows compile check too), builds
# everything and runs the whole test suite: unit and window tests offscreen, the packet reader
# under AddressSanitizer/UBSan, and a bounded fuzzing run; then the library and window tests
# again under AddressSanitizer/UBSan (scripts/test-sanitized.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2)
scripts/test-sanitized.sh
