# Shared by the tray scripts under Wine (sourced): they set $pid to the program
# under test.

# An icon whose program ended without removing it stays in Wine's notification area
# until the pointer passes over it: the pointer sweeps the area's slots.
pulisci_vassoio() {
  local v g X Y WIDTH HEIGHT SCREEN WINDOW i
  v=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n1) || true
  [ -n "$v" ] || return 0
  g=$(xdotool getwindowgeometry --shell "$v" 2>/dev/null) || return 0
  eval "$g"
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
