#!/usr/bin/env bash
# Renders the icon's PNG sizes from otsenka.svg (needs rsvg-convert, Debian's librsvg2-bin). The
# PNGs are kept in the repository so that building the package needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" otsenka.svg -o "otsenka-$size.png"
done
