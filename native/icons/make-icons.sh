#!/usr/bin/env bash
# Makes the application icon files from one drawing (a violet rounded tile
# with a white T, the window icon's shape) on a 32-unit grid: a scalable SVG
# and pixel-aligned PNGs at every size the desktop asks for, plus the .ico and
# .icns bundles. Needs ImageMagick and node.
# The outputs are committed; run this again only when the drawing changes.
set -euo pipefail
cd "$(dirname "$0")"

# Left and top edges are floored from the grid; right and bottom edges mirror
# them, so sizes that are no multiple of 32 (16, 24, 48) stay symmetric.
draw() {  # size output
  local s=$1 out=$2
  local tile=$((s * 2 / 32)) radius=$((s * 6 / 32)) bar=$((s * 8 / 32)) stem=$((s * 14 / 32))
  local bar_bottom=$((s * 11 / 32 - 1)) far=$((s - 1))
  /usr/bin/convert -size "${s}x${s}" xc:none -fill '#7c3aed' \
    -draw "roundrectangle $tile,$tile $((far - tile)),$((far - tile)) $radius,$radius" \
    -fill white \
    -draw "rectangle $bar,$bar $((far - bar)),$bar_bottom" \
    -draw "rectangle $stem,$((bar_bottom + 1)) $((far - stem)),$((far - bar))" \
    -define png:color-type=6 -define png:exclude-chunks=date,time "PNG32:$out"
}

for s in 16 24 32 48 64 128 512; do draw "$s" "${s}x${s}.png"; done
# The 256 px drawing keeps the name the build settings know it by.
draw 256 128x128@2x.png

cat >icon.svg <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="2" y="2" width="28" height="28" rx="6" ry="6" fill="#7c3aed"/>
  <path d="M8 8h16v3h-6v13h-4V11H8z" fill="#ffffff"/>
</svg>
SVG

/usr/bin/convert 16x16.png 24x24.png 32x32.png 48x48.png 64x64.png 128x128@2x.png icon.ico

# icns: "icns", total length, then (type, length, PNG) entries.
node -e '
const fs = require("fs");
const entries = [["ic07", "128x128.png"], ["ic08", "128x128@2x.png"], ["ic09", "512x512.png"]].map(([type, file]) => {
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
