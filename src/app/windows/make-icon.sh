#!/usr/bin/env bash
# Draws the installer's application icon with ImageMagick and writes installwizard.ico beside this
# script: a blue rounded square carrying a white cube, in the nine sizes Windows picks from
# (16 to 256 pixels; those above 48 pixels stored as PNG). The .ico is kept in the tree so that
# a Windows build needs no ImageMagick; run this again after changing the drawing.
#   usage: make-icon.sh [output.ico]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/installwizard.ico}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 256x256 xc:none \
  \( -size 256x256 gradient:'#2b6de8-#6a2bd8' \) \
  \( -size 256x256 xc:none -fill white -draw 'roundrectangle 8,8 247,247 44,44' \) \
  -delete 0 -compose DstIn -composite \
  -compose Over \
  -fill '#ffffff' -draw 'polygon 128,48 200,88 128,128 56,88' \
  -fill '#d8e2ff' -draw 'polygon 56,88 128,128 128,208 56,168' \
  -fill '#a9bcf5' -draw 'polygon 200,88 128,128 128,208 200,168' \
  -depth 8 "$work/icon-256.png"

convert "$work/icon-256.png" -depth 8 -define icon:auto-resize=256,128,96,64,48,40,32,24,16 "$out"
# The large images as PNG, as the 256-pixel one already is: a quarter of the size.
python3 "$here/ico_png_entries.py" "$out"
echo "wrote $out"
