#!/usr/bin/env bash
# The client's MSI under Wine: what the package declares, a passive install as a user
# does it, the installed program started, an update installed the way the self-update
# hands a package to msiexec (/i <package> /passive /norestart) that starts the
# program again, and the uninstall. Runs in the Wine prefix and on the X display of
# scripts/test-windows.sh.
# The package gives the client its application identity (the identity its toasts are
# shown under): registered for the user with its name and icon, and on the Start-menu
# shortcut (the shortcut's property is set by Windows Installer 5; Wine's shortcuts
# keep no properties, so only the package's table is checked for it).
#   prova_msi.sh <msi> <version> <package folder> <stand-in program> <application id>
# The update package holds the stand-in program of packaging/windows, which records
# its starts in the file named by LUMORA_MSI_TRACCIA and ends. When the package under
# test holds the client itself, its start is checked by its window, a second launch
# handing over to it, and then it is ended.
set -euo pipefail
msi="$1"
versione="$2"
cartella_pacchetto="$3"
segnaposto="$4"
identita="$5"
contiene_segnaposto=0
if cmp -s "$segnaposto" "$cartella_pacchetto/lumora.exe"; then contiene_segnaposto=1; fi

fallito=0
passati=0
controlla() {  # controlla <description> <command...>
  local descrizione="$1"
  shift
  if "$@"; then
    passati=$((passati + 1))
  else
    echo "FAILED: $descrizione" >&2
    fallito=$((fallito + 1))
  fi
}
proprieta() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v k="$2" '$1 == k { print $2 }'; }
attendi() {  # attendi <seconds> <command...>: until the command succeeds
  local limite=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$limite" ] || return 1
    sleep 0.2
  done
}

lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT

# --- what the package declares
controlla "ProductVersion is the configuration's version" [ "$(proprieta "$msi" ProductVersion)" = "$versione" ]
# No ALLUSERS: the install is the current user's, without elevation.
controlla "per-user install" [ -z "$(proprieta "$msi" ALLUSERS)" ]
controlla "ProductName" [ "$(proprieta "$msi" ProductName)" = "Lumora" ]
controlla "a shortcut in the Start menu" bash -c "msiinfo export '$msi' Shortcut | grep -q ProgramMenuFolder"
riga_tabella() { msiinfo export "$1" "$2" | tr -d '\r' | grep -qxF "$3"; }
controlla "the shortcut carries the application identity" \
  riga_tabella "$msi" MsiShortcutProperty "$(printf 'IdentitaCollegamento\tCollegamentoLumora\tSystem.AppUserModel.ID\t%s' "$identita")"
chiave_identita="Software\\Classes\\AppUserModelId\\$identita"
controlla "the identity's name, an expandable string" bash -c \
  "msiinfo export '$msi' Registry | tr -d '\r' | grep -qP '\t1\t\Q$chiave_identita\E\tDisplayName\t#%Lumora\t'"
controlla "the identity's icon, an expandable string" bash -c \
  "msiinfo export '$msi' Registry | tr -d '\r' | grep -qP '\t1\t\Q$chiave_identita\E\tIconUri\t#%\[INSTALLDIR\]lumora.ico\t'"

# --- where Wine puts the user's folders
finestre() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
dati_locali=$(winepath -u "$(finestre LOCALAPPDATA)" 2>/dev/null)
dati_roaming=$(winepath -u "$(finestre APPDATA)" 2>/dev/null)
programma="$dati_locali/Programs/Lumora/lumora.exe"
collegamento="$dati_roaming/Microsoft/Windows/Start Menu/Programs/Lumora.lnk"
# Windows lists a per-user product under HKCU; Wine's installer writes every entry
# under HKLM: both are read.
voci_disinstallazione() {
  local radice
  for radice in HKCU HKLM; do
    wine reg query "$radice\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null | tr -d '\r'
  done
}
voce_lumora() { voci_disinstallazione | grep -Eq "DisplayName +REG_SZ +Lumora$"; }
nessuna_voce() { ! voce_lumora; }
versione_installata() { voci_disinstallazione | grep -A20 -E "DisplayName +REG_SZ +Lumora$" | awk '/DisplayVersion/ { print $3; exit }'; }

# A package left by an earlier run is removed first.
wine msiexec /x "$(winepath -w "$msi")" /passive >/dev/null 2>&1 || true

# --- install as a user does
controlla "msiexec /i /passive" wine msiexec /i "$(winepath -w "$msi")" /passive /norestart
controlla "the program is installed" test -f "$programma"
controlla "the Start-menu shortcut" test -f "$collegamento"
controlla "the uninstall entry" voce_lumora
valore_identita() {  # valore_identita <name>: "<type> <value>" of the identity's registration
  wine reg query "HKCU\\Software\\Classes\\AppUserModelId\\$identita" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v n="$1" '$1 == n { t = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); print t " " $0 }'
}
controlla "the identity's name is registered" [ "$(valore_identita DisplayName)" = "REG_EXPAND_SZ Lumora" ]
icona_installata="$(winepath -w "$dati_locali/Programs/Lumora/lumora.ico" 2>/dev/null)"
controlla "the identity's icon is registered" [ "$(valore_identita IconUri)" = "REG_EXPAND_SZ $icona_installata" ]
controlla "the identity's icon is installed" test -f "$dati_locali/Programs/Lumora/lumora.ico"
controlla "the uninstall entry's version" [ "$(versione_installata)" = "$versione" ]
if [ "$contiene_segnaposto" = 1 ]; then
  traccia="$lavoro/avvio.txt"
  controlla "the installed program starts" env LUMORA_MSI_TRACCIA="$(winepath -w "$traccia")" wine "$programma" --prova
  controlla "the installed program ran" grep -q "avviato" "$traccia"
else
  finestra_client() { xdotool search --name '^Lumora$' >/dev/null 2>&1; }
  wine "$programma" >/dev/null 2>&1 &
  cliente=$!
  controlla "the installed client opens its window" attendi 120 finestra_client
  controlla "a second launch hands over and ends with 0" timeout 120 wine "$programma" "lumoraeorzet://quiz/"
  controlla "the first client still runs" kill -0 "$cliente"
  kill "$cliente" 2>/dev/null || true
  wait "$cliente" 2>/dev/null || true
fi

# --- an update: the next version, handed to msiexec as the self-update does
IFS=. read -r maggiore minore correzione <<<"$versione"
nuova="$maggiore.$minore.$((correzione + 1))"
cp "$segnaposto" "$lavoro/lumora.exe"
cp "$cartella_pacchetto/lumora.ico" "$lavoro/"
sed "s/Version=\"$versione\"/Version=\"$nuova\"/" "$cartella_pacchetto/lumora.wxs" >"$lavoro/lumora.wxs"
(cd "$lavoro" && wixl -a x64 -o "lumora-$nuova.msi" lumora.wxs 2>/dev/null)
aggiornamento="$lavoro/lumora-$nuova.msi"
controlla "the update package is built" [ "$(proprieta "$aggiornamento" ProductVersion)" = "$nuova" ]
traccia_riavvio="$lavoro/riavvio.txt"
controlla "msiexec /i <update> /passive /norestart" \
  env LUMORA_MSI_TRACCIA="$(winepath -w "$traccia_riavvio")" \
  wine msiexec /i "$(winepath -w "$aggiornamento")" /passive /norestart
controlla "one uninstall entry, of the new version" [ "$(versione_installata)" = "$nuova" ]
controlla "one uninstall entry only" [ "$(voci_disinstallazione | grep -cE "DisplayName +REG_SZ +Lumora$")" = 1 ]
controlla "the program is still installed" test -f "$programma"
controlla "the update starts the program again" attendi 60 grep -q "avviato" "$traccia_riavvio"

# --- uninstall
controlla "msiexec /x /passive" wine msiexec /x "$(winepath -w "$aggiornamento")" /passive
controlla "the program is removed" test ! -e "$programma"
controlla "the shortcut is removed" test ! -e "$collegamento"
controlla "the uninstall entry is removed" nessuna_voce
controlla "the identity's registration is removed" [ -z "$(valore_identita DisplayName)" ]

echo "$passati passed, $fallito failed"
[ "$fallito" = 0 ]
