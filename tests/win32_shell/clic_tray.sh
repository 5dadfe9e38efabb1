#!/usr/bin/env bash
# A real click on the tray icon: prova_tray.exe puts its icon in Wine's notification
# area (a window of its own on the X display when no desktop tray is there); xdotool
# right-clicks the icon, and the program must report a right-button release at the
# pointer's screen position, then end with status 0.
#   clic_tray.sh <wine-esegui.sh> <prova_tray.exe>
set -euo pipefail
esegui="$1"
programma="$2"
source "$(dirname "$0")/vassoio_comune.sh"

pulisci_vassoio
"$esegui" "$programma" >"$registro" 2>&1 &
pid=$!
attendi 60 grep -q '^pronto' "$registro" || { echo "the program did not get its tray icon"; cat "$registro"; exit 1; }
attendi 30 geometria_di '^Wine System Tray$' || { echo "Wine's notification area is not on the display"; exit 1; }
# The first icon's slot is the top-left square of the notification area's window.
x=$((X + 10))
y=$((Y + 10))
xdotool mousemove --sync "$x" "$y"
xdotool click 3
if ! wait "$pid"; then
  codice=$?
  pid=""
  echo "the program ended with status $codice"; cat "$registro"; exit 1
fi
pid=""
cat "$registro"
grep -qx "evento Click Destro Rilasciato $x $y" <(tr -d '\r' <"$registro") || {
  echo "no right-button release at $x,$y reached the tray handler"; exit 1; }
