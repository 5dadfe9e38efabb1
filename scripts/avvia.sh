#!/usr/bin/env bash
# Installs what is needed, builds the client and runs it.
#
# The product's site cannot be reached from a bare machine, so the client runs as
# its test build against the bundled fixture site (tests/cliente/sito), served over
# https on loopback with a certificate made here and trusted for that host only.
# With a display the window opens there; without one the client runs under Xvfb
# until its page has loaded, and a screenshot is saved (its path is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
radice=$(pwd)

./scripts/installa-dipendenze.sh
cmake --preset normale >/dev/null
cmake --build --preset normale -j "$(nproc 2>/dev/null || echo 2)" --target lumora lumora-prova

lavoro=$(mktemp -d /tmp/lumora-avvio.XXXXXX)
figli=()
fine() {
  for pid in "${figli[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$lavoro"
}
trap fine EXIT

# The fixture site on https://127.0.0.1:47443 (the test build's site origin). The
# port is fixed in the test build: the lock the tests take for it is taken here too,
# so a test run and this script take turns.
exec 5<>/tmp/lumora-porta-47443.lock
if ! flock -n 5; then
  echo "Port 47443 is held by a test run; waiting for it..." >&2
  flock 5
fi
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$lavoro/chiave.pem" -out "$lavoro/cert.pem" 2>/dev/null
/usr/bin/python3 -I -S tests/supporto/server_https.py "$radice/tests/cliente/sito" "$lavoro/cert.pem" \
  "$lavoro/chiave.pem" "$lavoro/richieste.log" 47443 3>"$lavoro/porta" 5>&- &
figli+=($!)
for _ in $(seq 50); do [ -s "$lavoro/porta" ] && break; sleep 0.1; done
if [ ! -s "$lavoro/porta" ]; then
  echo "The fixture site could not be served on port 47443 (is another program using it?)" >&2
  exit 1
fi

export LUMORA_PROVA_CERTIFICATO="$lavoro/cert.pem" LUMORA_PROVA_HOST=127.0.0.1
cliente="$radice/build/normale/tests/cliente/lumora-prova"

if [ -n "${DISPLAY:-}" ]; then
  "$cliente" "$@" 5>&-
  exit 0
fi

# No display: Xvfb, a private session bus, a screenshot.
exec 4>"$lavoro/display"
Xvfb -displayfd 4 -noreset -nolisten tcp -screen 0 1440x900x24 >/dev/null 2>&1 5>&- &
figli+=($!)
for _ in $(seq 50); do [ -s "$lavoro/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$lavoro/display")"
export HOME="$lavoro/casa" XDG_RUNTIME_DIR="$lavoro/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
schermata="$radice/build/schermata-lumora.png"
rm -f "$schermata"
# The screenshot is taken once the page has loaded (the fixture page prints a line on
# the console of the test build when the client's bridge has reached it), at most
# $LUMORA_ATTESA_PAGINA seconds after start; then once WebKit's painting has settled.
export LUMORA_PROVA_CONSOLE=1
attesa=${LUMORA_ATTESA_PAGINA:-90}
esito=0
dbus-run-session -- bash -c '
  cliente=$1 schermata=$2 lavoro=$3 attesa=$4
  "$cliente" >"$lavoro/cliente.log" 2>&1 &
  pid=$!
  stato=scaduto
  for _ in $(seq $((attesa * 4))); do
    if grep -q "lumora-prova: pagina caricata" "$lavoro/cliente.log"; then stato=caricata; break; fi
    if ! kill -0 "$pid" 2>/dev/null; then stato=uscito; break; fi
    sleep 0.25
  done
  if [ "$stato" = caricata ]; then
    # Painted: two grabs in a row, 300 ms apart, show the same picture (at most 10 s).
    import -window root "$lavoro/prima.ppm"
    for _ in $(seq 30); do
      sleep 0.3
      import -window root "$lavoro/dopo.ppm"
      cmp -s "$lavoro/prima.ppm" "$lavoro/dopo.ppm" && break
      mv "$lavoro/dopo.ppm" "$lavoro/prima.ppm"
    done
  fi
  [ "$stato" = uscito ] || import -window root "$schermata"
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  case $stato in
    caricata) exit 0 ;;
    scaduto) exit 3 ;;
    *) exit 4 ;;
  esac
' _ "$cliente" "$schermata" "$lavoro" "$attesa" 5>&- || esito=$?
case $esito in
  0) echo "Lumora ran under Xvfb against the fixture site; screenshot of the loaded page: $schermata" ;;
  3)
    echo "The page did not load within $attesa s; screenshot of the window as it was then: $schermata" >&2
    tail -n 20 "$lavoro/cliente.log" >&2
    exit 1
    ;;
  *)
    echo "The client ended before the page loaded; its output:" >&2
    tail -n 40 "$lavoro/cliente.log" >&2
    exit 1
    ;;
esac
