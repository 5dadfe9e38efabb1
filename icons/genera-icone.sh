#!/usr/bin/env bash
# Draws the application icons: an amber disc with a groove on a dark brown rounded
# square (the main window's background colour), transparent outside the square.
# Every size is drawn at its own resolution so small icons stay sharp.
# Needs ImageMagick 6 (Debian package imagemagick). Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert

SFONDO='#0e0906'   # RGB 14,9,6
DISCO='#f29d35'    # RGB 242,157,53
SOLCO='#c7731e'    # the groove, a darker amber

disegna() {   # disegna <size> <output>
  local n=$1 out=$2
  local c r_angolo r_disco r_solco spessore
  c=$(awk -v n="$n" 'BEGIN{printf "%.3f", (n-1)/2}')
  r_angolo=$(awk -v n="$n" 'BEGIN{printf "%.3f", n*0.22}')
  r_disco=$(awk -v n="$n" 'BEGIN{printf "%.3f", n*0.36}')
  r_solco=$(awk -v n="$n" 'BEGIN{printf "%.3f", n*0.25}')
  spessore=$(awk -v n="$n" 'BEGIN{s=n*0.025; if (s<1) s=1; printf "%.3f", s}')
  local argomenti=(
    -size "${n}x${n}" xc:none
    -fill "$SFONDO" -draw "roundrectangle 0,0 $((n-1)),$((n-1)) $r_angolo,$r_angolo"
    -fill "$DISCO" -draw "translate $c,$c circle 0,0 0,$r_disco"
  )
  if [ "$n" -ge 48 ]; then
    argomenti+=(-fill none -stroke "$SOLCO" -strokewidth "$spessore"
                -draw "translate $c,$c circle 0,0 0,$r_solco")
  fi
  "$CONVERT" "${argomenti[@]}" -strip -define png:exclude-chunks=date,time "PNG32:$out"
}

disegna 32 32x32.png
disegna 128 128x128.png
disegna 256 128x128@2x.png
disegna 512 icon.png

temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
for n in 16 24 48 64; do disegna "$n" "$temp/$n.png"; done
"$CONVERT" "$temp/16.png" "$temp/24.png" 32x32.png "$temp/48.png" "$temp/64.png" 128x128@2x.png \
  -strip icon.ico
