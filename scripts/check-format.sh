#!/usr/bin/env bash
# Fails when a C++ file of the project differs from the house style in .clang-format, and prints
# the command that formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
    echo "clang-format is missing (Debian package clang-format)." >&2
    exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
unformatted=()
for f in "${files[@]}"; do
    if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
        unformatted+=("$f")
    fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not in the house style (.clang-format):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "Fix with: $format -i ${unformatted[*]}" >&2
    exit 1
fi
echo "${#files[@]} files in the house style."
