#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: once as a normal build,
# once with AddressSanitizer and UndefinedBehaviorSanitizer, and once as the
# Windows build under Wine. The tests start
# their own Xvfb, D-Bus session and servers.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/installa-dipendenze.sh

lavori=$(nproc 2>/dev/null || echo 2)

for preset in normale sanitizzatori; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$lavori"
  ctest --preset "$preset" -j "$lavori"
done

# The Windows build with mingw-w64, its tests under Wine.
./scripts/test-windows.sh
