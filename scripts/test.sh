#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds and runs every test: once
# as a normal build (its sources checked by clang-tidy), once with AddressSanitizer
# and UndefinedBehaviorSanitizer, the fuzz targets briefly, and once as the Windows
# build under Wine. The tests start their own Xvfb, D-Bus session and servers.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/installa-dipendenze.sh

lavori=$(nproc 2>/dev/null || echo 2)

# Formatting first: it takes seconds and names the files that differ.
echo "== formato =="
./scripts/controlla-formato.sh

for preset in normale sanitizzatori; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$lavori"
  if [ "$preset" = normale ]; then
    # clang-tidy on the normal build's compile commands; any finding fails the run.
    echo "== tidy =="
    cmake --build --preset normale --target tidy
  fi
  ctest --preset "$preset" -j "$lavori"
done

# The fuzz targets (fuzz/), built with clang 16, each run for a few seconds on its
# seed corpus (LUMORA_FUZZ_SECONDI; scripts/fuzz-lungo.sh runs them for hours).
echo "== fuzz =="
cmake --preset fuzz -DLUMORA_FUZZ_SECONDI="${LUMORA_FUZZ_SECONDI:-10}" >/dev/null
cmake --build --preset fuzz -j "$lavori"
ctest --preset fuzz -j "$lavori"

# The Windows build with mingw-w64, its tests under Wine.
./scripts/test-windows.sh
