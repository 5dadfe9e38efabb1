#!/usr/bin/env bash
# Installs what is needed, builds the client and runs it.
#
# The product's site cannot be reached from a bare machine, so the client runs as
# its test build against the bundled fixture site (tests/cliente/sito), served over
# https on loopback with a certificate made here and trusted for that host only.
# With a display the window opens there; without one the client runs under Xvfb
# for a while and a screenshot is saved (its path is printed).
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

# The fixture site on https://127.0.0.1:47443 (the test build's site origin).
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$lavoro/chiave.pem" -out "$lavoro/cert.pem" 2>/dev/null
/usr/bin/python3 -I -S tests/supporto/server_https.py "$radice/tests/cliente/sito" "$lavoro/cert.pem" \
  "$lavoro/chiave.pem" "$lavoro/richieste.log" 47443 3>"$lavoro/porta" &
figli+=($!)
for _ in $(seq 50); do [ -s "$lavoro/porta" ] && break; sleep 0.1; done

export LUMORA_PROVA_CERTIFICATO="$lavoro/cert.pem" LUMORA_PROVA_HOST=127.0.0.1
cliente="$radice/build/normale/tests/cliente/lumora-prova"

if [ -n "${DISPLAY:-}" ]; then
  "$cliente" "$@"
  exit 0
fi

# No display: Xvfb, a private session bus, a screenshot.
exec 4>"$lavoro/display"
Xvfb -displayfd 4 -noreset -nolisten tcp -screen 0 1440x900x24 >/dev/null 2>&1 &
figli+=($!)
for _ in $(seq 50); do [ -s "$lavoro/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$lavoro/display")"
export HOME="$lavoro/casa" XDG_RUNTIME_DIR="$lavoro/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
schermata="$radice/build/schermata-lumora.png"
dbus-run-session -- bash -c '"$1" & pid=$!; sleep 15; import -window root "$2"; kill $pid' _ "$cliente" "$schermata"
echo "Lumora ran under Xvfb against the fixture site; screenshot: $schermata"
