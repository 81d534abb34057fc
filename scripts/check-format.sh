#!/usr/bin/env bash
# Fails when a C++ file of the project differs from the house style in .clang-format, and prints
# the command that formats them. One clang-format run checks every file (a run costs about a
# second of start-up); its warnings name the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
    echo "clang-format is missing (Debian package clang-format)." >&2
    exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
report=$("$format" --dry-run "${files[@]}" 2>&1 || true)
mapfile -t unformatted < <(printf '%s\n' "$report" \
    | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not in the house style (.clang-format):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "Fix with: $format -i ${unformatted[*]}" >&2
    exit 1
fi
echo "${#files[@]} files in the house style."
