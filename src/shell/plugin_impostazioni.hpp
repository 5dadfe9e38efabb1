#pragma once
// The autostart, updater and process plugins, the same on every backend. The client
// registers them with its settings but never calls them: start at login and
// self-update are the client's own code, and it exits through the application's
// exit. So each one keeps its settings and offers no service.

#include <memory>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell {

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

inline std::unique_ptr<Plugin> plugin_avvio_automatico(ImpostazioniAvvioAutomatico impostazioni) {
    return std::make_unique<PluginAvvioAutomatico>(std::move(impostazioni));
}
inline std::unique_ptr<Plugin> plugin_aggiornatore() {
    return std::make_unique<PluginAggiornatore>();
}
inline std::unique_ptr<Plugin> plugin_processo() {
    return std::make_unique<PluginProcesso>();
}

}  // namespace lumora::shell
