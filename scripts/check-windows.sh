#!/usr/bin/env bash
# Compiles for Windows what needs no Qt, with Debian's MinGW-w64 cross-compiler: the packet
# library (standard C++) and the file-system layer under the tables (its Win32 branch), links
# them into a DLL so that every Win32 call must resolve, then builds a small test program of them
# (tests/windows) and runs it under Wine: the recorded tables and the bundled test read, a file
# replaced as the safe write replaces it, the folder lock, refused renames.
# Exit code 77 (skipped) when the cross-compiler or Wine is missing (scripts/setup.sh --windows
# installs both).
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
if [ -z "$compiler" ]; then
    echo "Skipped: the MinGW-w64 cross-compiler is missing (Debian package" \
         "g++-mingw-w64-x86-64-posix; scripts/setup.sh --windows installs it)." >&2
    exit 77
fi
out=$(mktemp -d)
cleanup() {
    local status=$?
    # Wine's server of this run's prefix may still be writing into it: ended first.
    if [ -d "$out/wine" ] && command -v wineserver >/dev/null; then
        WINEPREFIX="$out/wine" wineserver -k 2>/dev/null || true
        WINEPREFIX="$out/wine" wineserver -w 2>/dev/null || true
    fi
    rm -rf "$out" 2>/dev/null || true
    exit "$status"
}
trap cleanup EXIT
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

"$compiler" -std=c++20 -O1 -Wall -Wextra -Werror -Isrc -c tests/windows/filelayer_windows.cpp \
    -o "$out/filelayer_windows.o"
"$compiler" -static -o "$out/filelayer_windows.exe" "$out/filelayer_windows.o" "${objects[@]}"

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
    echo "Skipped: Wine is missing (Debian packages wine and wine64; scripts/setup.sh --windows" \
         "installs them), so the Windows test program was built but not run." >&2
    exit 77
fi
# A Wine prefix of this run alone, without the desktop's extras it would offer to download.
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
# The recorded tables: the test command passes their folder, as to every test.
samples=${1:-../shared/cds-samples}
if [ ! -d "$samples/set-a" ]; then
    echo "Skipped: the recorded tables are not found in $samples." >&2
    exit 77
fi
samples=$(cd "$samples" && pwd)
mkdir -p "$out/recorded" "$out/sample"
cp "$samples"/set-a/*.cds "$samples"/set-a/*.expected.json "$out/recorded/"
cp sample/test_name.cds sample/test_all.cds "$out/sample/"
cd "$out"
"$wine" wineboot --init >/dev/null 2>&1 || true
if ! result=$("$wine" ./filelayer_windows.exe recorded sample); then
    echo "$result under Wine" | tr -d '\r'
    exit 1
fi
echo "$result under Wine" | tr -d '\r'
