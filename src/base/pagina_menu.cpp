#include "base/pagina_menu.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

void aggiorna_pagina_menu(const shell::AppHandle& app) {
    auto menu = app.finestra("menu");
    if (!menu) return;
    (void)menu->eval("window.__kxMenu && window.__kxMenu.aggiorna()");
}

}  // namespace lumora
