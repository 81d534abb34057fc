#!/usr/bin/env bash
# What a screen reader hears, on a real AT-SPI bus: both programs driven by keys in a private X
# server and session bus (see atspi_session.py). Skipped (77) when a piece can't be had.
# Usage: run.sh OTSENKA OTSENKA_EDITOR SAMPLE_FOLDER
set -euo pipefail
here=$(dirname "$0")
# Debian's own Python, which has the AT-SPI bindings, whatever python3 comes first on PATH.
python=/usr/bin/python3
missing=()
for tool in Xvfb xdotool dbus-run-session; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
[ -x "$python" ] || missing+=("$python")
if [ ${#missing[@]} -eq 0 ] && ! "$python" -c 'import gi; gi.require_version("Atspi", "2.0")' \
    2> /dev/null; then
    missing+=("the AT-SPI bindings (python3-pyatspi)")
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: missing ${missing[*]} (scripts/setup.sh --windows installs them)"
    exit 77
fi
exec dbus-run-session -- "$python" "$here/atspi_session.py" "$@"
