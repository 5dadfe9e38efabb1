#!/usr/bin/env bash
# The client's test build under Wine, with the pages' calls made by mano.exe as the
# menu page makes them: the menu opened by a right click on the tray icon closes on
# "menu_chiudi" (what the page sends on Escape); the main window moved and resized
# keeps its place across the quit of the menu's "esci" and a new start; the title
# bar's drag command moves the window with the pointer.
#   lumora_pagine.sh <wine-esegui.sh> <lumora-prova.exe> <mano.exe>
set -euo pipefail
esegui="$1"
programma="$2"
mano="$3"
source "$(dirname "$0")/vassoio_comune.sh"
pagina() { "$esegui" "$mano" pagina 'Lumora · menu' "$@" || fallito "the menu page's call $1 was not taken"; }
geometria() {  # geometria <x> <y> <w> <h>: the main window stands there
  local X Y WIDTH HEIGHT SCREEN WINDOW
  geometria_di '^Lumora$' && [ "$X $Y $WIDTH $HEIGHT" = "$*" ]
}
avvia() {
  pulisci_vassoio
  "$esegui" "$programma" >"$registro" 2>&1 &
  pid=$!
  # The first window of a new process may take about ten seconds under Wine.
  attendi 90 e_visibile '^Lumora$' || fallito "no main window"
  # The menu window is built hidden two seconds after the setup step.
  attendi 30 esiste '^Lumora · menu$' || fallito "the menu window was never built"
}
esci() {  # the menu's "esci": the process ends with status 0
  pagina menu_azione '{"id":"esci"}'
  local limite=$(( $(date +%s) + 30 ))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(date +%s)" -lt "$limite" ] || fallito "the client did not end after \"esci\""
    sleep 0.2
  done
  local codice=0
  wait "$pid" || codice=$?
  pid=""
  [ "$codice" = 0 ] || fallito "the client ended with status $codice after \"esci\""
}

# A placement saved by an earlier run would change the main window's place.
rm -f "${WINEPREFIX:?}"/drive_c/users/*/AppData/Roaming/example.lumora.desktop/.window-state.json

avvia
attendi 30 geometria 0 102 1280 820 || fallito "the first start's main window is not 1280x820 at 0,102"
passo "started, menu window built"

# Escape on the menu page sends "menu_chiudi": the menu closes.
X=""; Y=""
attendi 30 geometria_di '^Wine System Tray$' || fallito "no tray icon"
xdotool mousemove $((X + 10)) $((Y + 10)) click 3
attendi 20 e_visibile '^Lumora · menu$' || fallito "a right click on the tray icon did not open the menu"
pagina menu_chiudi '{}'
attendi 20 non_visibile '^Lumora · menu$' || fallito "\"menu_chiudi\" did not close the menu"
passo "menu opened, closed by menu_chiudi"

# The user moves and resizes the main window, then quits at once: the placement is
# kept all the same.
principale=$(visibile '^Lumora$')
xdotool windowsize "$principale" 900 640
xdotool windowmove "$principale" 150 90
attendi 20 geometria 150 90 900 640 || fallito "the main window did not take the new place"
esci
passo "quit after the move"

avvia
attendi 30 geometria 150 90 900 640 || {
  xdotool getwindowgeometry "$(visibile '^Lumora$')" || true
  fallito "after the restart the main window is not 900x640 at 150,90"
}
passo "same placement after the restart"

# The title bar's drag: the page asks for it ("finestra" with "trascina") while the
# left button is down in the window. A press released where it began stays a click:
# the window does not move. While the button is held still the call is answered and
# the client goes on answering others (nothing waits for the pointer on the UI
# thread); the pointer then drags the window, which keeps the pointer at the same
# place within it.
px=550; py=110
risposta_entro() {  # risposta_entro <seconds> <pid>: the call of <pid> ended with 0
  local limite=$(( $(date +%s) + $1 ))
  while kill -0 "$2" 2>/dev/null; do
    [ "$(date +%s)" -lt "$limite" ] || return 1
    sleep 0.1
  done
  wait "$2"
}
xdotool mousemove "$px" "$py" mousedown 1
"$esegui" "$mano" pagina 'Lumora' finestra '{"azione":"trascina"}' &
risposta_entro 20 $! || { xdotool mouseup 1; fallito "the drag call was not answered while the button was held still"; }
xdotool mouseup 1
xdotool mousemove $((px + 60)) $((py + 40))
sleep 1
geometria 150 90 900 640 || fallito "a press released in place moved the window"
passo "a click on the title bar leaves the window in place"

xdotool mousemove "$px" "$py" mousedown 1
"$esegui" "$mano" pagina 'Lumora' finestra '{"azione":"trascina"}' &
risposta_entro 20 $! || { xdotool mouseup 1; fallito "the drag call was not answered while the button was held still"; }
# Another call while the button is still held: the UI thread answers it.
"$esegui" "$mano" pagina 'Lumora' finestra '{"azione":"trascina"}' &
risposta_entro 20 $! || { xdotool mouseup 1; fallito "the client stopped answering while a drag waited for the pointer"; }
geometria 150 90 900 640 || { xdotool mouseup 1; fallito "the window moved before the pointer did"; }
passi=0
spostata() { ! geometria 150 90 900 640; }
until spostata; do
  passi=$((passi + 1))
  [ "$passi" -le 100 ] || { xdotool mouseup 1; fallito "the window did not follow the pointer"; }
  xdotool mousemove $((px + passi * 2)) $((py + passi))
  sleep 0.1
done
xdotool mousemove $((px + 300)) $((py + 200))
fermo() {  # the window's origin keeps the pointer where it was taken
  local X Y WIDTH HEIGHT SCREEN WINDOW
  geometria_di '^Lumora$' || return 1
  [ $((px + 300 - X)) -ge 395 ] && [ $((px + 300 - X)) -le 405 ] &&
    [ $((py + 200 - Y)) -ge 15 ] && [ $((py + 200 - Y)) -le 25 ] && [ "$WIDTH $HEIGHT" = "900 640" ]
}
attendi 20 fermo || { xdotool mouseup 1; xdotool getwindowgeometry "$(visibile '^Lumora$')"; fallito "the dragged window did not keep the pointer's place in it"; }
xdotool mouseup 1
passo "the title bar's drag moved the window with the pointer"
esci
echo "lumora-prova.exe: menu_chiudi closes the menu; the placement survives a restart; the drag moves the window"
