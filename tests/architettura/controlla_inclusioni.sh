#!/usr/bin/env bash
# Checks the tiers and the direction between the client's folders:
# - only the shell's backends (src/shell/gtk, src/shell/win32), src/sistema and the
#   Windows entry point may include GTK, GLib/GIO, WebKit, D-Bus or Windows headers,
#   and no shell or system layer includes a header of the client;
# - POSIX and C-runtime-specific headers appear only in the platform code
#   (src/sistema/linux, src/sistema/win32, the backends), in tests and benchmarks, and
#   so do conditionals on the operating system (#ifdef _WIN32 and the like);
# - the client's folders include one another only downwards, in the order of
#   CARTELLE below, and each folder's CMakeLists.txt links every project library
#   whose headers the folder includes.
# Usage: controlla_inclusioni.sh <project root>
set -u
radice="${1:?project root}"
cd "$radice" || exit 2

# The client's folders, lowest first: a folder may include only the ones before it.
CARTELLE=(preferenze base presenza media barra notifiche download menu aggiornamenti lib)
# The project's libraries below the client, by folder: the folder "shell" is the
# library lumora_shell_base, and the product's constants (configurazione) come
# through lumora_configurazione_scelta, the configuration each executable links.
SOTTOSTANTI=(util sistema shell configurazione)

sorgenti=(--include='*.cpp' --include='*.hpp' --include='*.h' --include='*.cc')
fallito=0
segnala() {
  echo "$1"
  echo "$2"
  fallito=1
}

piattaforma='#[[:space:]]*include[[:space:]]*[<"](gtk/|gdk/|gdk-pixbuf/|glib|gio/|gobject/|webkit|jsc/|libnotify/|keybinder|dbus/|windows\.h|winrt/|shlobj|shobjidl|wrl/|objbase|combaseapi|winreg|wininet|winhttp)'
client='#[[:space:]]*include[[:space:]]*"(lib|base|preferenze|notifiche|barra|menu|media|presenza|download|aggiornamenti|configurazione)/'
posix='#[[:space:]]*include[[:space:]]*<(unistd\.h|fcntl\.h|sys/|dirent\.h|pwd\.h|grp\.h|poll\.h|netdb\.h|netinet/|arpa/|spawn\.h|termios\.h|dlfcn\.h|pthread\.h|semaphore\.h|libgen\.h|io\.h|direct\.h|share\.h|process\.h)'

violazioni=$(grep -rnE "$piattaforma" "${sorgenti[@]}" src configurazione tests 2>/dev/null |
  grep -vE '^(src/shell/(gtk|win32)/|src/sistema/|src/main_windows\.cpp:|tests/)')
[ -n "$violazioni" ] && segnala "Platform headers outside the shell's backends and src/sistema:" "$violazioni"

violazioni=$(grep -rnE "$client" "${sorgenti[@]}" src/shell src/sistema 2>/dev/null)
[ -n "$violazioni" ] && segnala "The shell or the system layer includes a client header:" "$violazioni"

# Portable code: everything in src and configurazione but the platform folders.
violazioni=$(grep -rnE "$posix" "${sorgenti[@]}" src configurazione 2>/dev/null |
  grep -vE '^src/(sistema/(linux|win32)|shell/(gtk|win32))/')
[ -n "$violazioni" ] && segnala "POSIX or C-runtime headers in portable code (they belong to src/sistema/linux and src/sistema/win32):" "$violazioni"

# Code that differs by operating system sits behind a function of src/sistema, not
# under a conditional in portable code. The system layer's own headers may hold one,
# and two files are where the choice is the build target itself: src/avvia.cpp puts
# the process together from the backend built for the target, and
# src/lib/rapporto_errore.hpp names the target's system and processor in the crash
# record.
condizionale='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|_MSC_VER|__MINGW)'
violazioni=$(grep -rnE "$condizionale" "${sorgenti[@]}" src configurazione 2>/dev/null |
  grep -vE '^src/(sistema|shell/(gtk|win32))/' | grep -vE '^src/(avvia\.cpp|lib/rapporto_errore\.hpp):')
[ -n "$violazioni" ] && segnala "Conditionals on the operating system in portable code (the code belongs behind a function of src/sistema):" "$violazioni"

# The project headers a folder includes, one per line: "<included folder> <header> <file:line>".
inclusioni_tra_cartelle() {
  local cartella="$1"
  grep -rnoE '#[[:space:]]*include[[:space:]]*"[a-z_]+/[^"]*"' "${sorgenti[@]}" "src/$cartella" 2>/dev/null |
    sed -E 's/^([^:]+:[0-9]+):#[[:space:]]*include[[:space:]]*"(([a-z_]+)\/[^"]*)"$/\3 \2 \1/'
}

rango() {
  local i
  for i in "${!CARTELLE[@]}"; do
    [ "${CARTELLE[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

for cartella in "${CARTELLE[@]}"; do
  mio=$(rango "$cartella")
  lista="src/$cartella/CMakeLists.txt"
  collegati=""
  [ -f "$lista" ] && collegati=$(grep -oE 'lumora_[a-z_]+' "$lista" | sort -u)
  while read -r inclusa intestazione dove; do
    [ -z "$inclusa" ] && continue
    [ "$inclusa" = "$cartella" ] && continue
    altro=$(rango "$inclusa")
    if [ "$altro" -ge 0 ] && [ "$altro" -gt "$mio" ]; then
      segnala "src/$cartella includes src/$inclusa, which sits above it:" "$dove"
      continue
    fi
    bersaglio="lumora_$inclusa"
    [ "$inclusa" = shell ] && bersaglio=lumora_shell_base
    [ "$inclusa" = configurazione ] && bersaglio=lumora_configurazione_scelta
    # The system's file calls are a library of their own, below src/util.
    case "$intestazione" in
      sistema/file_nativi.hpp | sistema/processo_nativo.hpp) bersaglio=lumora_sistema_file ;;
    esac
    if [ "$altro" -ge 0 ] || [[ " ${SOTTOSTANTI[*]} " == *" $inclusa "* ]]; then
      if [ -f "$lista" ] && ! grep -qx "$bersaglio" <<<"$collegati"; then
        segnala "src/$cartella includes $intestazione but $lista does not link $bersaglio:" "$dove"
      fi
    fi
  done < <(inclusioni_tra_cartelle "$cartella")
done

[ "$fallito" = 0 ] && echo "tiers and folders: clean"
exit "$fallito"
