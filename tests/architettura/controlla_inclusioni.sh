#!/usr/bin/env bash
# Checks the tiers: only src/shell/gtk and src/sistema may include GTK, GLib/GIO,
# WebKit, D-Bus or Windows headers, and no shell or system layer includes a
# header of the client.
set -u
radice="${1:?project root}"
cd "$radice" || exit 2

piattaforma='#[[:space:]]*include[[:space:]]*[<"](gtk/|gdk/|gdk-pixbuf/|glib|gio/|gobject/|webkit|jsc/|libnotify/|keybinder|dbus/|windows\.h|winrt/|shlobj|shobjidl|wrl/|objbase|combaseapi|winreg|wininet|winhttp)'
client='#[[:space:]]*include[[:space:]]*"(lib|preferenze|notifiche|barra|menu|media|presenza|download|aggiornamenti|configurazione)/'

fallito=0
violazioni=$(grep -rnE "$piattaforma" --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.cc' \
  src configurazione tests 2>/dev/null | grep -vE '^(src/shell/gtk/|src/sistema/|tests/)')
if [ -n "$violazioni" ]; then
  echo "Platform headers outside src/shell/gtk and src/sistema:"
  echo "$violazioni"
  fallito=1
fi

violazioni=$(grep -rnE "$client" --include='*.cpp' --include='*.hpp' --include='*.h' src/shell src/sistema 2>/dev/null)
if [ -n "$violazioni" ]; then
  echo "The shell or the system layer includes a client header:"
  echo "$violazioni"
  fallito=1
fi

[ "$fallito" = 0 ] && echo "tiers: clean"
exit "$fallito"
