#!/usr/bin/env bash
# The Win32 backend's windows on a screen at 144 dpi (scale 1.5): a Wine prefix of
# its own inside the build folder, whose user setting LogPixels says 144, so that the
# other tests keep the 96 dpi of the shared prefix. "prepara" makes the prefix (kept
# between runs); "esegui" runs the window tests there with the scale they must find,
# and the stored window state comes back at that scale.
#   scala_144.sh prepara|esegui <wine-esegui.sh> <win32_shell_test.exe> <build folder>
set -euo pipefail
passo="$1"
esegui="$2"
programma="$3"
export WINEPREFIX="$(cd "$4" && pwd)/wine/prefisso-144"
mkdir -p "$WINEPREFIX"
fine() { WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true; }
trap fine EXIT
if [ "$passo" = prepara ]; then
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 "$esegui" wineboot.exe -i >/dev/null 2>&1 || { echo "the prefix could not be made"; exit 1; }
  fi
  "$esegui" reg.exe add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
  exit 0
fi
LUMORA_SCALA_ATTESA=1.5 "$esegui" "$programma" \
  --gtest_filter='BackendWin32.FinestraCostruitaConOgniImpostazione:BackendWin32.MonitorEScala:BackendWin32.LaScalaDelloSchermoConvertePixelLogiciEFisici:StatoFinestreSuWin32.*'
