#!/usr/bin/env bash
# Installs what is missing, builds, and starts the test program on a scratch copy of the bundled
# sample test, so the repository's files are never rewritten. `run-sample.sh editor` starts the
# teacher's editor on the copy instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh otsenka otsenka-editor cdstool
program=otsenka
[ "${1:-}" = "editor" ] && program=otsenka-editor
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: start this from a desktop session (or under xvfb-run)." >&2
    exit 1
fi
scratch=$(mktemp -d -t otsenka-sample.XXXXXX)
cp sample/test_name.cds sample/test_all.cds sample/test.dat sample/RegMidasDll.bat "$scratch"
echo "Working folder: $scratch"
cd "$scratch"
exec "$OLDPWD/build/src/$program"
