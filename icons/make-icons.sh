#!/usr/bin/env bash
# Regenerates the application icons from icon.svg with ImageMagick:
#   32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns.
# ImageMagick writes no ICNS, so that container is assembled here: the "icns" magic and total
# length, then one entry per size (a four-letter type, its length, and a PNG).
set -euo pipefail
cd "$(dirname "$0")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Rendered once large, then scaled down, so every size comes from the same drawing.
convert -background none -density 384 icon.svg -resize 1024x1024 "$work/master.png"

png() { # size output
  convert "$work/master.png" -resize "$1x$1" -strip \
    -define png:exclude-chunks=date,time "PNG32:$2"
}

png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png

for size in 16 24 32 48 64 128 256; do png "$size" "$work/ico-$size.png"; done
convert "$work"/ico-{16,24,32,48,64,128,256}.png icon.ico

# A 32-bit big-endian number as four raw bytes.
be32() { printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }

entries="$work/entries"
: > "$entries"
for pair in ic11:32 ic12:64 ic07:128 ic08:256 ic13:256 ic09:512 ic14:512 ic10:1024; do
  type="${pair%%:*}"
  size="${pair##*:}"
  png "$size" "$work/$type.png"
  length=$(($(stat -c %s "$work/$type.png") + 8))
  { printf '%s' "$type"; be32 "$length"; cat "$work/$type.png"; } >> "$entries"
done
total=$(($(stat -c %s "$entries") + 8))
{ printf 'icns'; be32 "$total"; cat "$entries"; } > icon.icns

echo "icons written: 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns"
