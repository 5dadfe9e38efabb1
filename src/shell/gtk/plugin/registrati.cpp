#include "shell/gtk/plugin/registrati.hpp"

namespace lumora::shell::gtk {

std::unique_ptr<Plugin> plugin_avvio_automatico(ImpostazioniAvvioAutomatico impostazioni) {
    return std::make_unique<PluginAvvioAutomatico>(std::move(impostazioni));
}

std::unique_ptr<Plugin> plugin_aggiornatore() {
    return std::make_unique<PluginAggiornatore>();
}

std::unique_ptr<Plugin> plugin_processo() {
    return std::make_unique<PluginProcesso>();
}

}  // namespace lumora::shell::gtk
