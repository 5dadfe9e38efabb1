#pragma once
// The shell's nine plugins on Windows, registered in the client's order, and the
// three that only carry the client's settings (autostart, updater, process: start at
// login and self-update are the client's own code, and it exits through the
// application's exit).

#include <memory>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/plugin_impostazioni.hpp"
#include "shell/servizi.hpp"
#include "shell/stato_finestre.hpp"

namespace lumora::shell::win32 {

using shell::plugin_aggiornatore;
using shell::plugin_avvio_automatico;
using shell::plugin_processo;
using shell::PluginAggiornatore;
using shell::PluginAvvioAutomatico;
using shell::PluginProcesso;

/// What the client gives the plugins.
struct ImpostazioniPluginWin32 {
    GestoreSecondaIstanza su_seconda_istanza;
    ImpostazioniStatoFinestre stato_finestre;
    ImpostazioniAvvioAutomatico avvio_automatico;
    GestoreScorciatoie su_scorciatoia;
};

/// Registers, in this order: single instance, deep link, notification, opener,
/// window state, autostart, updater, process, global shortcut.
void registra_plugin_win32(Builder& builder, ImpostazioniPluginWin32 impostazioni);

}  // namespace lumora::shell::win32
