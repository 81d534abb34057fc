#!/usr/bin/env bash
# The library and window tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitized/: table columns hold views into a file's bytes and the editor's undo
# history holds questions, exactly where a use-after-free would hide from the plain run. The
# package, format and fuzzing checks run once, in the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-sanitized -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DOTSENKA_FUZZ=OFF -DCMAKE_CXX_FLAGS="$flags" "${launcher[@]}" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# Each test brings the programs it runs (cdstool, otsenka, the preload modules) as dependencies.
mapfile -t tests < <(cd tests && ls tst_*.cpp | sed 's/\.cpp$//')
targets=()
for t in "${tests[@]}"; do targets+=(--target "$t"); done
cmake --build build-sanitized -j 2 "${targets[@]}"
cd build-sanitized
# Leaks are Qt's own at exit, not ours to judge here; every other finding fails the test.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 -R '^tst_'
