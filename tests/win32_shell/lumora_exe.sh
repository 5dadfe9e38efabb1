#!/usr/bin/env bash
# lumora.exe end to end under Wine: the program starts, its main window comes up with
# its title, size and icon while the page cannot be shown; its tray icon is in Wine's
# notification area, a right click there opens the menu window and a left click
# closes it and brings up the main window; a press outside the open menu closes it;
# closing the main window hides it, and the tray brings it back.
#   lumora_exe.sh <wine-esegui.sh> <lumora.exe>
set -euo pipefail
esegui="$1"
programma="$2"
source "$(dirname "$0")/vassoio_comune.sh"

# A placement saved by an earlier run would change the main window's size.
rm -f "${WINEPREFIX:?}"/drive_c/users/*/AppData/Roaming/example.lumora.desktop/.window-state.json

pulisci_vassoio
"$esegui" "$programma" >"$registro" 2>&1 &
pid=$!

# The first window of a new process may take about ten seconds under Wine.
attendi 90 e_visibile '^Lumora$' || fallito "no main window"
passo "main window up"
# The X window may be made again while the program sets the window up: each check
# reads it afresh until it holds.
WIDTH=""; HEIGHT=""
dimensione_giusta() {
  geometria_di '^Lumora$' && [ "${WIDTH}x${HEIGHT}" = "1280x820" ]
}
attendi 30 dimensione_giusta || fallito "main window is ${WIDTH:-?}x${HEIGHT:-?}, not 1280x820"
con_icona() {
  local w; w=$(visibile '^Lumora$'); [ -n "$w" ] || return 1
  xprop -id "$w" _NET_WM_ICON 2>/dev/null | grep -q '_NET_WM_ICON(CARDINAL) = '
}
attendi 30 con_icona || fallito "the main window has no icon"

X=""; Y=""
attendi 30 geometria_di '^Wine System Tray$' || fallito "no tray icon"
x=$((X + 10))
y=$((Y + 10))

# The menu window is built hidden two seconds after the setup step.
attendi 30 esiste '^Lumora · menu$' || fallito "the menu window was never built"
passo "menu window built"
xdotool mousemove "$x" "$y" click 3
attendi 20 e_visibile '^Lumora · menu$' || fallito "a right click on the tray icon did not open the menu"

passo "menu open"
# A left click closes the menu and brings the main window up.
xdotool mousemove "$x" "$y" click 1
attendi 20 non_visibile '^Lumora · menu$' || fallito "a left click on the tray icon did not close the menu"
attendi 20 e_visibile '^Lumora$' || fallito "the main window is not up after the left click"

passo "menu closed, main window up"

# A press outside the menu closes it through the watcher, which reads the buttons
# and the pointer: the log says "chiuso: clic fuori". The press lands on the main
# window, which takes the focus; the focus rule closes the menu too, but only from
# 600 ms after the open, so the press comes as soon as the log has the open's line.
# When the machine was too slow for that, the attempt says nothing and is made again.
log_menu=$(find "${WINEPREFIX:?}/drive_c/users" -name lumora-menu.log 2>/dev/null | head -n1)
[ -n "$log_menu" ] || fallito "no lumora-menu.log in the user's temporary folder after an open"
righe() { grep -c "$1" "$log_menu" || true; }
chiuso_da_clic() { [ "$(righe ' chiuso: clic fuori$')" -gt "$clic_prima" ]; }
eval "$(xdotool getwindowgeometry --shell "$(visibile '^Lumora$')")"
fuori_x=$((X + WIDTH - 60)); fuori_y=$((Y + HEIGHT / 2))
chiuso_fuori=0
for tentativo in 1 2 3; do
  aperture=$(righe ' aperto in ')
  clic_prima=$(righe ' chiuso: clic fuori$')
  attendi 20 non_visibile '^Lumora · menu$' || fallito "the menu is still open before attempt $tentativo"
  xdotool mousemove "$x" "$y" click 3
  limite=$(( $(date +%s) + 20 ))
  until [ "$(righe ' aperto in ')" -gt "$aperture" ]; do
    [ "$(date +%s)" -lt "$limite" ] || fallito "a right click on the tray icon did not open the menu"
    sleep 0.01
  done
  xdotool mousemove "$fuori_x" "$fuori_y" mousedown 1
  premuto=$(date +%s%3N)
  aperto=$(grep ' aperto in ' "$log_menu" | tail -n1 | cut -d' ' -f1)
  if attendi 5 chiuso_da_clic; then chiuso_fuori=1; fi
  xdotool mouseup 1
  [ "$chiuso_fuori" = 1 ] && break
  [ $((premuto - aperto)) -ge 600 ] || fallito "a press outside the menu $((premuto - aperto)) ms after its open did not close it"
  passo "the press came $((premuto - aperto)) ms after the open: again"
done
[ "$chiuso_fuori" = 1 ] || fallito "no press outside the menu came early enough in three attempts"
attendi 20 non_visibile '^Lumora · menu$' || fallito "the watcher's close did not hide the menu"
passo "menu closed by a press outside"
# Closing the main window (Alt+F4, as the system's close) hides it; the program stays.
principale=$(visibile '^Lumora$')
[ -n "$principale" ] || fallito "the main window went away"
xdotool windowfocus "$principale" 2>/dev/null || true
xdotool key --window "$principale" alt+F4 2>/dev/null || fallito "the close could not be sent"
attendi 20 non_visibile '^Lumora$' || fallito "closing the main window did not hide it"
passo "main window hidden"
# Still running and answering: the tray brings the window back.
xdotool mousemove "$x" "$y" click 1
attendi 20 e_visibile '^Lumora$' || fallito "the program did not bring its main window back after the close"
echo "lumora.exe: window, icon, tray, menu and close behave"
