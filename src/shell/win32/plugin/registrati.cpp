/*
 * Builds the client's plugins and adds them to the application builder in one fixed chain, giving
 * each configurable one its part of the settings.
 */
#include "shell/win32/plugin/registrati.hpp"

#include "shell/win32/plugin/apritore.hpp"
#include "shell/win32/plugin/collegamenti.hpp"
#include "shell/win32/plugin/istanza_singola.hpp"
#include "shell/win32/plugin/notifiche.hpp"
#include "shell/win32/plugin/scorciatoie.hpp"
#include "shell/win32/plugin/stato_finestre.hpp"

namespace lumora::shell::win32 {

void registra_plugin_win32(Builder& builder, ImpostazioniPluginWin32 impostazioni) {
    // The settings were taken by value, so each member can be moved into its plugin; after this
    // chain they must not be read again.
    builder.plugin(plugin_istanza_singola(std::move(impostazioni.su_seconda_istanza)))
        .plugin(plugin_collegamenti())
        .plugin(plugin_notifiche())
        .plugin(plugin_apritore())
        .plugin(plugin_stato_finestre(std::move(impostazioni.stato_finestre)))
        .plugin(plugin_avvio_automatico(std::move(impostazioni.avvio_automatico)))
        .plugin(plugin_aggiornatore())
        .plugin(plugin_processo())
        .plugin(plugin_scorciatoie(std::move(impostazioni.su_scorciatoia)));
}

}  // namespace lumora::shell::win32
