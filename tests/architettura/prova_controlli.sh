#!/usr/bin/env bash
# Shows that the architecture checks catch what they are for: each case plants one
# fault (or none) in a small tree and expects the check to fail with its message (or
# pass). Then the configuration of two static libraries in a cycle must be refused.
# Usage: prova_controlli.sh <project root> <scratch folder>
set -u
radice=$(cd "${1:?project root}" && pwd) || exit 2
lavoro="${2:?scratch folder}"
controllo="$radice/tests/architettura/controlla_inclusioni.sh"
fallito=0

# A tree that passes: base and download with the links their includes need.
albero_pulito() {
  rm -rf "$1" && mkdir -p "$1/src/base" "$1/src/download" "$1/src/barra" "$1/src/sistema/linux" "$1/src/shell" "$1/src/util"
  printf 'lumora_cartella_client(base PUBLIC lumora_shell_base)\n' >"$1/src/base/CMakeLists.txt"
  printf '#include "shell/app.hpp"\n' >"$1/src/base/a.cpp"
  printf 'lumora_cartella_client(barra PRIVATE lumora_base)\n' >"$1/src/barra/CMakeLists.txt"
  printf '#include "base/a.hpp"\n' >"$1/src/barra/b.cpp"
  printf 'lumora_cartella_client(download PRIVATE lumora_barra lumora_util)\n' >"$1/src/download/CMakeLists.txt"
  printf '#include "barra/barra.hpp"\n#include "util/file.hpp"\n' >"$1/src/download/d.cpp"
  printf '#include <unistd.h>\n#ifdef __linux__\n#endif\n' >"$1/src/sistema/linux/f.cpp"
  printf '#ifndef _WIN32\n#endif\n' >"$1/src/sistema/s.hpp"
}

# name | file to add | line to add | what the output must hold ("" = the check passes)
casi=(
  "clean tree||| "
  "include upwards|src/barra/c.cpp|#include \"menu/stato_menu.hpp\"|src/barra includes src/menu, which sits above it"
  "include of an unlinked folder|src/download/e.cpp|#include \"notifiche/toast.hpp\"|does not link lumora_notifiche"
  "include of an unlinked lower library|src/base/f.cpp|#include \"sistema/http.hpp\"|does not link lumora_sistema"
  "POSIX header in a client folder|src/download/g.cpp|#include <sys/stat.h>|POSIX or C-runtime headers in portable code"
  "C-runtime header in a client folder|src/barra/h.cpp|#include <io.h>|POSIX or C-runtime headers in portable code"
  "POSIX header in the portable helpers|src/util/k.cpp|#include <unistd.h>|POSIX or C-runtime headers in portable code"
  "system conditional in a client folder|src/download/l.cpp|#ifdef _WIN32|Conditionals on the operating system in portable code"
  "system conditional in the portable helpers|src/util/m.cpp|#  if defined(__linux__)|Conditionals on the operating system in portable code"
  "client header in the system layer|src/sistema/i.cpp|#include \"notifiche/toast.hpp\"|The shell or the system layer includes a client header"
  "GTK header in a client folder|src/base/j.cpp|#include <gtk/gtk.h>|Platform headers outside"
)
for caso in "${casi[@]}"; do
  IFS='|' read -r nome file riga atteso <<<"$caso"
  albero="$lavoro/albero"
  albero_pulito "$albero"
  [ -n "$file" ] && printf '%s\n' "$riga" >>"$albero/$file"
  uscita=$(bash "$controllo" "$albero" 2>&1)
  codice=$?
  atteso="${atteso# }"
  if [ -z "$atteso" ]; then
    if [ "$codice" != 0 ]; then
      echo "FAIL $nome: the check refused a clean tree:"; echo "$uscita"; fallito=1
    fi
  elif [ "$codice" = 0 ] || ! grep -qF "$atteso" <<<"$uscita"; then
    echo "FAIL $nome: expected a failure saying \"$atteso\", got (exit $codice):"; echo "$uscita"; fallito=1
  fi
done

for ciclo in OFF ON; do
  rm -rf "$lavoro/cicli"
  uscita=$(cmake -S "$radice/tests/architettura/cicli" -B "$lavoro/cicli" -DRADICE="$radice" -DCICLO=$ciclo 2>&1)
  codice=$?
  if [ $ciclo = OFF ] && [ "$codice" != 0 ]; then
    echo "FAIL: libraries linked one way were refused:"; echo "$uscita"; fallito=1
  fi
  if [ $ciclo = ON ] && { [ "$codice" = 0 ] || ! tr -s ' \n' '  ' <<<"$uscita" | grep -qF "lumora_a -> lumora_b -> lumora_c -> lumora_a"; }; then
    echo "FAIL: libraries in a cycle were not refused (exit $codice):"; echo "$uscita"; fallito=1
  fi
done

[ "$fallito" = 0 ] && echo "architecture checks: every planted fault caught"
exit "$fallito"
