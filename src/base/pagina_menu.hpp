#pragma once
// Hooks of the tray menu page.

#include "shell/app.hpp"

namespace lumora {

/// Makes the menu page read "menu_stato" again; nothing without a menu window.
void aggiorna_pagina_menu(const shell::AppHandle& app);

}  // namespace lumora
