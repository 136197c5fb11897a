#!/usr/bin/env bash
# Draws Updater.png, the picture the application shows on its Dock tile once
# an update has ended: a chip taking in an arrow. Needs ImageMagick; the PNG
# is kept in the repository so that builds do not.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#1d5fa8' -draw 'roundrectangle 16,16 240,240 44,44' \
  -fill '#2f7fd6' -draw 'roundrectangle 24,24 232,232 38,38' \
  -stroke '#d9e6f5' -strokewidth 7 \
  -draw 'line 86,72 86,48'  -draw 'line 113,72 113,48' -draw 'line 143,72 143,48' -draw 'line 170,72 170,48' \
  -draw 'line 86,184 86,208' -draw 'line 113,184 113,208' -draw 'line 143,184 143,208' -draw 'line 170,184 170,208' \
  -draw 'line 72,86 48,86'  -draw 'line 72,113 48,113' -draw 'line 72,143 48,143' -draw 'line 72,170 48,170' \
  -draw 'line 184,86 208,86' -draw 'line 184,113 208,113' -draw 'line 184,143 208,143' -draw 'line 184,170 208,170' \
  -stroke none -fill '#23272e' -draw 'roundrectangle 68,68 188,188 12,12' \
  -fill '#3ddc84' -draw 'polygon 128,84 166,128 142,128 142,170 114,170 114,128 90,128' \
  -define png:exclude-chunks=date,time \
  Updater.png
