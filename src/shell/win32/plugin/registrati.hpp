#pragma once
// The shell's nine plugins on Windows, registered in the client's order, and the
// three that only carry the client's settings (autostart, updater, process: start at
// login and self-update are the client's own code, and it exits through the
// application's exit).

#include <memory>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/servizi.hpp"
#include "shell/stato_finestre.hpp"

namespace lumora::shell::win32 {

class PluginAvvioAutomatico final : public Plugin {
public:
    explicit PluginAvvioAutomatico(ImpostazioniAvvioAutomatico impostazioni)
        : impostazioni_(std::move(impostazioni)) {}
    std::string nome() const override { return "autostart"; }
    const ImpostazioniAvvioAutomatico& impostazioni() const { return impostazioni_; }

private:
    const ImpostazioniAvvioAutomatico impostazioni_;
};

/// The updater reads its settings from the application's configuration.
class PluginAggiornatore final : public Plugin {
public:
    std::string nome() const override { return "updater"; }
};

class PluginProcesso final : public Plugin {
public:
    std::string nome() const override { return "process"; }
};

std::unique_ptr<Plugin> plugin_avvio_automatico(ImpostazioniAvvioAutomatico impostazioni);
std::unique_ptr<Plugin> plugin_aggiornatore();
std::unique_ptr<Plugin> plugin_processo();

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
