#!/usr/bin/env bash
# Runs one Windows program under Wine with the Windows build's private environment:
# its own WINEPREFIX and HOME (inside the build folder), no menu or file-association
# entries written to the desktop, no debug chatter. CTest and GoogleTest's test
# discovery call this for every .exe (CMAKE_CROSSCOMPILING_EMULATOR).
#   LUMORA_WINE_BUILD   the build folder (default: the .exe's folder's build root)
set -euo pipefail

programma="$1"
shift

if [ -z "${WINEPREFIX:-}" ]; then
  build="${LUMORA_WINE_BUILD:-}"
  if [ -z "$build" ]; then
    # The build folder is the nearest folder above the program with a CMakeCache.txt.
    build="$(cd "$(dirname "$programma")" && pwd)"
    while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build="$(dirname "$build")"; done
  fi
  export WINEPREFIX="$build/wine/prefisso"
  export HOME="$build/wine/home"
fi
mkdir -p "$WINEPREFIX" "${HOME:?}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
export LANG=C.UTF-8

exec wine "$programma" "$@"
