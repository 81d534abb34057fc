#!/usr/bin/env bash
# Compiles for Windows what needs no Qt, with Debian's MinGW-w64 cross-compiler: the packet
# library (standard C++) and the file-system layer under the tables (its Win32 branch), then
# links them into a DLL so that every Win32 call must resolve. Nothing is run: this machine has
# no Windows. Exit code 77 (skipped) when the cross-compiler is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
if [ -z "$compiler" ]; then
    echo "Skipped: the MinGW-w64 cross-compiler is missing (Debian package" \
         "g++-mingw-w64-x86-64-posix; scripts/setup.sh --windows installs it)." >&2
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sources=(src/packet/*.cpp src/tables/filesystem.cpp)
objects=()
for source in "${sources[@]}"; do
    object="$out/$(basename "${source%.cpp}").o"
    "$compiler" -std=c++20 -O1 -Wall -Wextra -Werror -Isrc -c "$source" -o "$object"
    objects+=("$object")
done
"$compiler" -shared -static-libgcc -static-libstdc++ -o "$out/check.dll" "${objects[@]}"
echo "Compiled for Windows (x86-64) with $("$compiler" -dumpversion) and linked into a DLL:"
printf '  %s\n' "${sources[@]}"
