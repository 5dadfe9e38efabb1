#!/usr/bin/env bash
# Runs every benchmark of the Linux client against its reference, prints their
# output, then one line per goal and which goals are missed. Exits 1 when any goal
# is missed or a benchmark fails. Measure with a Release build:
#
#   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TEST=ON
#   cmake --build build/rel --target bench_cliente bench_ponte bench_salva_bytes bench_download bench_url
#   bench/esegui-tutti.sh build/rel
set -uo pipefail

build=${1:?build folder}
build=$(cd "$build" && pwd)
cartella=$(cd "$(dirname "$0")" && pwd)
obiettivi=$(mktemp)
trap 'rm -f "$obiettivi"' EXIT
falliti=()

esegui() {
  local nome=$1
  shift
  echo "== $nome"
  local uscita
  if ! uscita=$("$@" 2>&1); then
    echo "$uscita"
    echo "!! $nome failed"
    falliti+=("$nome")
    return
  fi
  echo "$uscita" | grep -v '^TARGET '
  echo "$uscita" | grep '^TARGET ' >>"$obiettivi"
}

esegui cliente "$build/bench/bench_cliente"
esegui ponte "$build/tests/shell_gtk/bench_ponte"
esegui salva_bytes "$build/bench/bench_salva_bytes"
esegui download "$build/tests/download/bench_download"
esegui url "$cartella/url/esegui.sh" "$build/tests/util/bench_url"

echo
echo "== goals"
mancati=0
while read -r _ nome valore operatore limite; do
  if awk -v v="$valore" -v o="$operatore" -v l="$limite" \
      'BEGIN { exit !((o == "<=" && v <= l) || (o == ">=" && v >= l)) }'; then
    printf '%-22s %8s  (goal %s %s)  met\n' "$nome" "$valore" "$operatore" "$limite"
  else
    printf '%-22s %8s  (goal %s %s)  MISSED\n' "$nome" "$valore" "$operatore" "$limite"
    mancati=$((mancati + 1))
  fi
done <"$obiettivi"
for f in "${falliti[@]}"; do echo "benchmark $f FAILED: no figures"; done
if ((mancati > 0 || ${#falliti[@]} > 0)); then
  echo "$mancati goal(s) missed, ${#falliti[@]} benchmark(s) failed"
  exit 1
fi
echo "all goals met"
