#!/usr/bin/env bash
# Installs what is needed, builds the client and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/installa-dipendenze.sh
cmake --preset rilascio >/dev/null
cmake --build --preset rilascio -j "$(nproc 2>/dev/null || echo 2)"
exec ./build/rilascio/src/lumora "$@"
