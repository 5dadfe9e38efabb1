#!/usr/bin/env bash
# The Windows stage: builds the "windows" preset with mingw-w64 and runs its tests
# under Wine. Everything Wine writes stays in build/windows/wine (its own prefix and
# HOME); one wineserver serves the whole run and an Xvfb display serves the tests
# that open windows. Both are stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build="$PWD/build/windows"
lavori=$(nproc 2>/dev/null || echo 2)

echo "== windows =="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$lavori"
# The client program is part of every build.
[ -f "$build/lumora.exe" ] || { echo "lumora.exe was not built" >&2; exit 1; }

export WINEPREFIX="$build/wine/prefisso"
export HOME="$build/wine/home"
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=-all
export WINEARCH=win64
export LANG=C.UTF-8
export LUMORA_WINE_BUILD="$build"
mkdir -p "$WINEPREFIX" "$HOME"

pid_xvfb=""
server_avviato=0
pulisci() {
  if [ "$server_avviato" = 1 ]; then wineserver -k 2>/dev/null || true; fi
  if [ -n "$pid_xvfb" ]; then kill "$pid_xvfb" 2>/dev/null || true; wait "$pid_xvfb" 2>/dev/null || true; fi
  rm -f "${file_display:-}"
}
trap pulisci EXIT

# An X display of our own: Xvfb writes the display number it took on the given fd.
file_display=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file_display" 2>/dev/null &
pid_xvfb=$!
for _ in $(seq 100); do
  [ -s "$file_display" ] && break
  kill -0 "$pid_xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$file_display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$file_display")"

# One persistent wineserver for the prefix (it stays until -k), and the prefix made
# before the tests start, so that parallel tests never race to create it.
wineserver -p
server_avviato=1
timeout 300 wine wineboot.exe -i >/dev/null 2>&1

timeout 480 ctest --preset windows -j "$lavori"
