#!/usr/bin/env bash
# Rebuilds the bundled sample test (sample/test_name.cds, test_all.cds, test.dat) from
# sample/questions.txt, written in the program's own plain text format (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh cdstool
scratch=$(mktemp -d -t otsenka-sample.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
build/src/cdstool import text sample/questions.txt "$scratch/test"
cp "$scratch/test/test_name.cds" "$scratch/test/test_all.cds" "$scratch/test/test.dat" sample/
