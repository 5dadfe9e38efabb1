#pragma once
// The autostart, updater and process plugins of the GTK build: the backend-neutral
// ones of the shell.

#include "shell/app.hpp"
#include "shell/plugin_impostazioni.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell::gtk {

using shell::plugin_aggiornatore;
using shell::plugin_avvio_automatico;
using shell::plugin_processo;
using shell::PluginAggiornatore;
using shell::PluginAvvioAutomatico;
using shell::PluginProcesso;

}  // namespace lumora::shell::gtk
