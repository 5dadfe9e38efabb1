#!/usr/bin/env bash
# Runs every fuzz target of fuzz/ for a long time: builds the preset "fuzz", then runs
# the targets side by side, each on its own corpus in build/fuzz/lungo/<name> (seeded
# from fuzz/corpus/<name>), for ORE hours (default 4) with LAVORI targets at once
# (default: the number of cores). Crashes and failed checks are kept as
# build/fuzz/lungo/<target>-crash-*; the log of each target is build/fuzz/lungo/<name>.log.
#
#   scripts/fuzz-lungo.sh [target...]     e.g. scripts/fuzz-lungo.sh url comandi
set -euo pipefail
cd "$(dirname "$0")/.."

ore=${ORE:-4}
lavori=${LAVORI:-$(nproc 2>/dev/null || echo 2)}
secondi=$(awk "BEGIN { printf \"%d\", $ore * 3600 }")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$lavori"

cartella=build/fuzz/lungo
mkdir -p "$cartella"
if [ $# -gt 0 ]; then
  nomi=("$@")
else
  nomi=()
  for c in fuzz/corpus/*/; do nomi+=("$(basename "$c")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

esegui() {
  local nome=$1
  mkdir -p "$cartella/$nome"
  # -fork keeps the run going past a crash; each crash is kept with its input.
  "build/fuzz/fuzz/fuzz_$nome" -max_total_time="$secondi" -timeout=30 -rss_limit_mb=4096 \
    -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -artifact_prefix="$cartella/$nome-" "$cartella/$nome" "fuzz/corpus/$nome" \
    >"$cartella/$nome.log" 2>&1
}

pids=()
for nome in "${nomi[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$lavori" ]; do wait -n || true; done
  echo "== $nome (${ore} h) =="
  esegui "$nome" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

trovati=$(find "$cartella" -maxdepth 1 -name '*-crash-*' -o -maxdepth 1 -name '*-leak-*' -o -maxdepth 1 -name '*-timeout-*' | sort)
if [ -n "$trovati" ]; then
  echo "Inputs that failed (rerun one with build/fuzz/fuzz/fuzz_<name> <file>):"
  echo "$trovati"
  exit 1
fi
echo "No failures."
