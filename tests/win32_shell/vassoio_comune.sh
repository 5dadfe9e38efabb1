# Shared by the tray scripts under Wine (sourced): they set $pid to the program
# under test.
pid=""

# An icon whose program ended without removing it stays in Wine's notification area
# until the pointer passes over it: the pointer sweeps the area's slots.
pulisci_vassoio() {
  local X Y WIDTH HEIGHT SCREEN WINDOW i
  geometria_di '^Wine System Tray$' || return 0
  for (( i = 10; i < WIDTH; i += 20 )); do xdotool mousemove $((X + i)) $((Y + 10)) 2>/dev/null || true; done
  xdotool mousemove $((X + WIDTH + 40)) $((Y + HEIGHT + 40)) 2>/dev/null || true
}

attendi() {  # attendi <seconds> <command...>: until the command succeeds, or the program ends
  local limite=$(( $(date +%s) + $1 )); shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limite" ] || return 1
    kill -0 "$pid" 2>/dev/null || { echo "the program ended"; return 1; }
    sleep 0.2
  done
}

# The program's output goes to $registro, a temporary file removed at exit with the
# program ended and the tray swept.
registro=$(mktemp)
fine() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pulisci_vassoio
  rm -f "$registro"
}
trap fine EXIT
fallito() { echo "FAILED: $*"; cat "$registro"; exit 1; }
inizio=$(date +%s)
passo() { echo "$(( $(date +%s) - inizio ))s: $*"; }

visibile() { { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | head -n1; }
e_visibile() { [ -n "$(visibile "$1")" ]; }
non_visibile() { [ -z "$(visibile "$1")" ]; }
esiste() { [ -n "$(xdotool search --name "$1" 2>/dev/null | head -n1)" ]; }
# geometria_di <title>: X, Y, WIDTH and HEIGHT (the caller's, or globals) of the first
# visible window with that title; fails when there is none.
geometria_di() {
  local w g
  w=$(visibile "$1"); [ -n "$w" ] || return 1
  g=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || return 1
  eval "$g"
}
