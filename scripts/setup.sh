#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is missing.
# Usage: setup.sh [--windows]
set -euo pipefail
packages=(cmake ninja-build clang libclang-rt-14-dev qt6-base-dev qt6-base-dev-tools
          libfontconfig-dev qt6-qpa-plugins qt6-translations-l10n fonts-liberation2 fonts-dejavu-core
          dpkg-dev file binutils desktop-file-utils clang-format git poppler-utils python3)
# With --windows also the MinGW-w64 cross-compiler and Wine for the test command's Windows check
# (a compile, and a small test program run under Wine), Samba with the FUSE SMB client smbnetfs
# for the test on a real network share, and an X server, the session and accessibility buses,
# their Python bindings and a key sender for the real AT-SPI test: the test command asks for
# them, running the sample does not.
if [ "${1:-}" = "--windows" ]; then
    packages+=(g++-mingw-w64-x86-64-posix wine wine64 samba smbnetfs
               xvfb dbus at-spi2-core python3-pyatspi xdotool)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
