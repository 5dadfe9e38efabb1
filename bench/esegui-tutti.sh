#!/usr/bin/env bash
# Runs every benchmark of the Linux client against its reference, prints their
# output, then one line per goal and which goals are missed. Exits 1 when any goal
# is missed or a benchmark fails. Measure with a Release build:
#
#   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TEST=ON
#   cmake --build build/rel --target bench_cliente bench_ponte bench_salva_bytes bench_download bench_url
#   bench/esegui-tutti.sh build/rel
#
# A second folder, a Windows build (mingw-w64), adds the Windows benchmarks: the
# WebView2 host's page bridge on the stand-in runtime against a bare echo. They run
# under Wine in that build's own prefix (scripts/wine-esegui.sh), on an Xvfb display
# of their own when DISPLAY is not set. "-" in place of the first folder runs the
# Windows ones alone:
#
#   cmake -S . -B build/win-bench -G Ninja --toolchain cmake/mingw-w64.cmake \
#     -DCMAKE_BUILD_TYPE=Release -DLUMORA_TEST=ON -DLUMORA_GTK=OFF
#   cmake --build build/win-bench --target bench_ponte_win32
#   bench/esegui-tutti.sh build/rel build/win-bench
set -uo pipefail

build=${1:?build folder}
windows=${2:-}
[ "$build" = - ] || build=$(cd "$build" && pwd)
[ -z "$windows" ] || windows=$(cd "$windows" && pwd)
cartella=$(cd "$(dirname "$0")" && pwd)
obiettivi=$(mktemp)
pid_xvfb=""
file_display=""
pulisci() {
  rm -f "$obiettivi" "$file_display"
  if [ -n "$pid_xvfb" ]; then kill "$pid_xvfb" 2>/dev/null; wait "$pid_xvfb" 2>/dev/null; fi
}
trap pulisci EXIT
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

if [ "$build" != - ]; then
  esegui cliente "$build/bench/bench_cliente"
  esegui ponte "$build/tests/shell_gtk/bench_ponte"
  esegui salva_bytes "$build/bench/bench_salva_bytes"
  esegui download "$build/tests/download/bench_download"
  esegui url "$cartella/url/esegui.sh" "$build/tests/util/bench_url"
fi

if [ -n "$windows" ]; then
  # The Windows programs open windows: an X display of our own when there is none
  # (Xvfb writes the display number it took on the given fd).
  if [ -z "${DISPLAY:-}" ]; then
    file_display=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file_display" 2>/dev/null &
    pid_xvfb=$!
    for _ in $(seq 100); do
      [ -s "$file_display" ] && break
      sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$file_display")"
  fi
  esegui ponte_win32 "$cartella/../scripts/wine-esegui.sh" \
    "$windows/tests/win32_webview2/bench_ponte_win32.exe"
fi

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
