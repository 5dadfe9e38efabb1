#include "base/pagina_menu.hpp"

namespace lumora {

void aggiorna_pagina_menu(const shell::AppHandle& app) {
    auto menu = app.finestra("menu");
    if (!menu) return;
    (void)menu->eval("window.__kxMenu && window.__kxMenu.aggiorna()");
}

}  // namespace lumora
