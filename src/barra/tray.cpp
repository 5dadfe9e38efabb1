#include <string>

#include "barra/barra.hpp"
#include "configurazione/impostazioni.hpp"
#include "base/stato_cliente.hpp"
#include "base/pagina_menu.hpp"

namespace lumora {

void aggiorna_tray(const shell::AppHandle& app) {
    const std::uint32_t n = stato_cliente(app).non_lette.load(std::memory_order_relaxed);
    if (auto tray = app.tray("kx-tray")) {
        std::string tooltip(configurazione::NOME_PRODOTTO);
        if (n != 0) tooltip += " \u2014 " + std::to_string(n) + " notifiche";
        // Fire-and-forget: the next change of the count sets the whole text again.
        (void)tray->imposta_tooltip(tooltip);
    }
    aggiorna_pagina_menu(app);
}

}  // namespace lumora
