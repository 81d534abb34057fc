#!/usr/bin/env bash
# Builds the programs in a Release tree (build-release/) and the Debian package from it, and
# prints the package's path. `--lintian` runs lintian on it afterwards (slow).
set -euo pipefail
cd "$(dirname "$0")/.."
lintian=false
for argument in "$@"; do
    case $argument in
    --lintian) lintian=true ;;
    *) echo "Usage: scripts/package.sh [--lintian]" >&2; exit 2 ;;
    esac
done
scripts/setup.sh
# Debian's hardening flags, as a package build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-release -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DOTSENKA_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-release -j 2 --target otsenka otsenka-editor cdstool package_documents
rm -f build-release/*.deb
(cd build-release && cpack -G DEB >/dev/null)
deb=$(ls build-release/*.deb)
echo "$deb"
if $lintian; then
    lintian --info "$deb"
fi
