/*
 * Creates the system's toast service from the application's product name, desktop entry and
 * default icon, and hands it to the shared registration code, whose result becomes the plugin's
 * own.
 */
#include "shell/win32/plugin/notifiche.hpp"

#include "shell/collegamenti_profondi.hpp"
#include "shell/contesto.hpp"
#include "shell/notifiche_sistema.hpp"

namespace lumora::shell::win32 {

namespace {

class PluginNotifiche final : public Plugin {
public:
    std::string nome() const override { return "notification"; }
    Esito inizializza(const AppHandle& app) override {
        const ContestoApp& contesto = app.contesto();
        // An error from registra_notifiche is passed on unchanged as the outcome of
        // initialisation.
        return registra_notifiche(app, sistema::crea_servizio_toast(
                                           contesto.configurazione.nome_prodotto,
                                           voce_desktop_app(contesto), contesto.icona_predefinita));
    }
};

}  // namespace

std::unique_ptr<Plugin> plugin_notifiche() {
    return std::make_unique<PluginNotifiche>();
}

}  // namespace lumora::shell::win32
