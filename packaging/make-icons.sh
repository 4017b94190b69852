#!/usr/bin/env bash
# Renders the application's icon (icons/com.lumora.Lumora.svg, the launch logo with the rounded corners
# of a desktop icon) into the PNG sizes of the hicolor icon theme: icons/<N>/com.lumora.Lumora.png.
# The PNGs are committed; run this again after changing the SVG. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
for size in 16 24 32 48 64 128 256 512; do
    mkdir -p "$size"
    rsvg-convert -w "$size" -h "$size" com.lumora.Lumora.svg -o "$size/com.lumora.Lumora.png"
done
