#!/usr/bin/env bash
# Runs the URL parsing benchmark: util::Url (bench_url) and Node's URL on the
# same inputs, one after the other, then prints the ratio (above 1: ours is
# faster). Measure with a Release build for meaningful figures.
#
#   bench/url/esegui.sh <path of bench_url> [rounds]
set -euo pipefail

programma=${1:?path of bench_url}
giri=${2:-2000}
cartella=$(cd "$(dirname "$0")" && pwd)

nostro=$("$programma" "$giri")
echo "$nostro" | grep -v '^RATE '
if ! command -v node >/dev/null 2>&1; then
  echo "node not found: no comparison"
  exit 0
fi
di_node=$(node "$cartella/node.mjs" "$giri")
echo "$di_node" | grep -v '^RATE '

a=$(echo "$nostro" | sed -n 's/^RATE //p')
b=$(echo "$di_node" | sed -n 's/^RATE //p')
awk -v a="$a" -v b="$b" 'BEGIN { printf "ratio util::Url / Node URL: %.2f\n", a / b }'
