#!/bin/sh
# Runs the browser-engine tests of the injected scripts. Exits 77 (skipped) when node,
# npm or Chromium is missing.
#   esegui.sh installa <npm folder>            installs playwright-core from the lock file
#   esegui.sh prova <npm folder> <test file>   runs one test file with node's test runner
set -eu

CHROMIUM=${LUMORA_CHROMIUM:-/usr/bin/chromium}
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed"
  exit 77
fi
if [ ! -x "$CHROMIUM" ]; then
  echo "SKIP: $CHROMIUM is not installed"
  exit 77
fi

modo=$1
cartella_npm=$2
shift 2

case "$modo" in
  installa)
    if ! command -v npm >/dev/null 2>&1; then
      echo "SKIP: npm is not installed"
      exit 77
    fi
    # Already there in the version of the lock file: nothing to do.
    if node -e '
      const d = process.argv[1];
      const lock = require(d + "/package-lock.json").packages["node_modules/playwright-core"].version;
      const ora = require(d + "/node_modules/playwright-core/package.json").version;
      process.exit(lock === ora ? 0 : 1);' "$cartella_npm" 2>/dev/null; then
      exit 0
    fi
    exec npm ci --prefix "$cartella_npm" --no-audit --no-fund --ignore-scripts
    ;;
  prova)
    if [ ! -f "$cartella_npm/node_modules/playwright-core/package.json" ]; then
      echo "playwright-core is missing in $cartella_npm (run the test script_e2e_npm first)" >&2
      exit 1
    fi
    LUMORA_NPM=$cartella_npm LUMORA_CHROMIUM=$CHROMIUM exec node --test "$@"
    ;;
  *)
    echo "usage: esegui.sh installa|prova <npm folder> [test file]" >&2
    exit 2
    ;;
esac
