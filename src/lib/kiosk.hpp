#pragma once
// Kiosk mode's switch, the site's rest mode, and the film picture-in-picture window.
// (kiosk_attivo and the show/hide helpers of the main window are in principale.hpp.)

#include <string>

#include "shell/app.hpp"

namespace lumora {

/// The script that switches the site's rest mode; a no-op on a page without the bridge.
std::string js_riposo(bool riposo);

/// Evaluates js_riposo in the main window; nothing without one, errors dropped.
void segnala_riposo(const shell::AppHandle& app, bool riposo);

/// Switches kiosk mode: StatoCliente::kiosk, the preference (saved), full screen and the taskbar
/// entry of the main window; switching on also loads the kiosk page (Preferenze.
/// kiosk_path with "app=kiosk") and shows and focuses the window. Turning it off
/// leaves the page where it is. The tray and the menu page are refreshed last.
void imposta_kiosk(const shell::AppHandle& app, bool on);

/// The film window exists and is visible (also when its visibility cannot be read).
bool film_pip_aperto(const shell::AppHandle& app);

/// Closes the film window when it exists.
void chiudi_finestra_film_pip(const shell::AppHandle& app);

}  // namespace lumora
