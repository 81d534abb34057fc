#!/usr/bin/env bash
# Installs what is missing, builds, and starts the test program on a scratch copy of the bundled
# sample test, so the repository's files are never rewritten. The copy (build/sample-copy) is kept
# and reused by the next run, answers and edits included; `--fresh` starts from a new copy.
# `run-sample.sh editor` starts the teacher's editor on the copy instead.
set -euo pipefail
cd "$(dirname "$0")/.."
program=otsenka
fresh=false
for argument in "$@"; do
    case $argument in
    editor) program=otsenka-editor ;;
    --fresh) fresh=true ;;
    *) echo "Usage: scripts/run-sample.sh [editor] [--fresh]" >&2; exit 2 ;;
    esac
done
# Checked first: a build is no use without a screen to show the window on.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: start this from a desktop session (or under xvfb-run)." >&2
    exit 1
fi
scripts/setup.sh
scripts/build.sh otsenka otsenka-editor cdstool
copy=build/sample-copy
if $fresh || [ ! -f "$copy/test_name.cds" ]; then
    rm -rf "$copy"
    mkdir -p "$copy"
    cp sample/test_name.cds sample/test_all.cds sample/test.dat sample/RegMidasDll.bat "$copy"
fi
echo "Working folder: $PWD/$copy"
cd "$copy"
exec ../src/$program
