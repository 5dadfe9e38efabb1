#pragma once
// The setup step: runs once on the UI thread before any window exists, and opens
// the site (or the local start page) in the main window.

#include <chrono>
#include <string>
#include <string_view>

#include "base/argomenti_browser.hpp"
#include "shell/app.hpp"
#include "shell/finestra.hpp"

namespace lumora {

/// The first page of the run: the kiosk page in kiosk mode, else the remembered last
/// page when it passes the checks, else "/".
std::string scegli_prima_pagina(const shell::AppHandle& app, bool kiosk);

/// The path part of the site's URL for the first page and the mode ("desktop" or "kiosk").
std::string percorso_con_modo(const std::string& prima_pagina, std::string_view modo);

/// The main window's content: the site when the probe succeeded (a URL that does not
/// parse is the fatal error "url sito"), else the local start page.
shell::ContenutoFinestra contenuto_principale(bool sonda_riuscita, const std::string& prima_pagina,
                                              std::string_view modo);

/// TCP probe of the site: resolves the host of `url_sito` and connects to its first
/// address on the URL's port (443 when none) within `limite`; nothing is sent.
bool sonda_sito(std::string_view url_sito,
                std::chrono::milliseconds limite = std::chrono::milliseconds(450));

/// The setup step. An error (the main window or the tray icon cannot be built) is
/// fatal for the shell.
shell::Esito prepara_app(const shell::AppHandle& app);

}  // namespace lumora
