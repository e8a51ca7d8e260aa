#!/usr/bin/env bash
# Makes the application icon files from one drawing (a violet rounded tile
# with a white T, the window icon's shape). Needs ImageMagick and node.
# The outputs are committed; run this again only when the drawing changes.
set -euo pipefail
cd "$(dirname "$0")"

draw() {  # size output
  local s=$1 out=$2
  /usr/bin/convert -size "${s}x${s}" xc:none -fill '#7c3aed' \
    -draw "roundrectangle $((s * 2 / 32)),$((s * 2 / 32)) $((s * 30 / 32 - 1)),$((s * 30 / 32 - 1)) $((s * 6 / 32)),$((s * 6 / 32))" \
    -fill white \
    -draw "rectangle $((s * 8 / 32)),$((s * 8 / 32)) $((s * 24 / 32 - 1)),$((s * 11 / 32 - 1))" \
    -draw "rectangle $((s * 14 / 32)),$((s * 11 / 32)) $((s * 18 / 32 - 1)),$((s * 24 / 32 - 1))" \
    -define png:color-type=6 "PNG32:$out"
}

draw 32 32x32.png
draw 128 128x128.png
draw 256 128x128@2x.png
draw 512 .icon-512.png
draw 16 .icon-16.png
draw 48 .icon-48.png
/usr/bin/convert .icon-16.png 32x32.png .icon-48.png 128x128@2x.png icon.ico

# icns: "icns", total length, then (type, length, PNG) entries.
node -e '
const fs = require("fs");
const entries = [["ic07", "128x128.png"], ["ic08", "128x128@2x.png"], ["ic09", ".icon-512.png"]].map(([type, file]) => {
  const png = fs.readFileSync(file);
  const head = Buffer.alloc(8);
  head.write(type, 0, "ascii");
  head.writeUInt32BE(png.length + 8, 4);
  return Buffer.concat([head, png]);
});
const body = Buffer.concat(entries);
const head = Buffer.alloc(8);
head.write("icns", 0, "ascii");
head.writeUInt32BE(body.length + 8, 4);
fs.writeFileSync("icon.icns", Buffer.concat([head, body]));
'
rm -f .icon-512.png .icon-16.png .icon-48.png
