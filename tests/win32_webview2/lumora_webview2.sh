#!/usr/bin/env bash
# lumora.exe on the stand-in WebView2 runtime under Wine: the runtime registered for
# the user as its updater does, lumora.exe finds it, makes its environment with the
# client's browser arguments and its user data in the client's data folder, gives the
# main window its webview with the window's background and first page, and the menu
# window a transparent one on its local page. The stand-in writes what it was asked to
# a file, which this script reads.
#   lumora_webview2.sh <wine-esegui.sh> <lumora.exe> <runtime_finto.dll>
set -euo pipefail
esegui="$1"
programma="$2"
dll="$3"
chiave='HKCU\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
lavoro=$(mktemp -d)
registro="$lavoro/registro.txt"
resoconto="$lavoro/resoconto.txt"
pid=""
fine() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  "$esegui" reg delete "$chiave" /f >/dev/null 2>&1 || true
  rm -rf "$lavoro"
}
trap fine EXIT
fallito() {
  echo "FAILED: $*"
  echo "--- what the stand-in runtime was asked"; grep -v '^script=' "$resoconto" 2>/dev/null || true
  echo "--- lumora.exe"; cat "$registro"
  exit 1
}
finestre() { "$esegui" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The runtime's folders as an installation lays them out, and its registration.
versione=120.0.2210.91
mkdir -p "$lavoro/Application/$versione/EBWebView/x64"
cp "$dll" "$lavoro/Application/$versione/EBWebView/x64/EmbeddedBrowserWebView.dll"
"$esegui" reg add "$chiave" /v pv /d "$versione" /f >/dev/null
"$esegui" reg add "$chiave" /v location /d "$(finestre "$lavoro/Application")" /f >/dev/null
: >"$resoconto"
# A placement saved by an earlier run would not matter here, but a running instance
# would take the start over: the tests that start lumora.exe take turns.
LUMORA_PROVA_RESOCONTO="$(finestre "$resoconto")" "$esegui" "$programma" >"$registro" 2>&1 &
pid=$!

riga() { grep -qxF -- "$1" "$resoconto"; }
attendi() {
  local limite=$1; shift
  for _ in $(seq $((limite * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
dati_nella_cartella_del_client() { grep -qE '^dati=.*\\example\.lumora\.desktop\\WebView2$' "$resoconto"; }
prima_pagina() {
  grep -qxE 'navigata=(lumora-app://localhost/index\.html|https://www\.lumora\.example/\?app=desktop)' \
    "$resoconto"
}
script_della_principale() { [ "$(grep -cx 'aggiunto' "$resoconto")" -ge 5 ]; }

# The first window of a new process may take about ten seconds under Wine.
attendi 90 riga "via=runtime" || fallito "lumora.exe made no environment with the registered runtime"
riga "argomenti=--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,AudioServiceOutOfProcess" ||
  fallito "the environment lacks the client's browser arguments"
dati_nella_cartella_del_client || fallito "the user data folder is not in the client's data folder"
attendi 30 riga "sfondo=255,14,9,6" || fallito "the main window's webview lacks its background"
attendi 30 prima_pagina || fallito "the main window's first page did not load"
script_della_principale || fallito "the main window's webview got fewer than its five start-up scripts"
# The menu window is built hidden two seconds after the setup step.
attendi 30 riga "navigata=lumora-app://localhost/menu.html" || fallito "the menu window's page did not load"
riga "sfondo=0,0,0,0" || fallito "the menu window's webview is not transparent"
# Nothing the runtime does not allow, and no method the stand-in does not model.
if grep -q '^scorretto=' "$resoconto"; then fallito "lumora.exe did what the runtime does not allow"; fi
echo "lumora.exe: the runtime found, its environment, the main and menu webviews made as asked"
