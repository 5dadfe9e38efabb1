#pragma once
// Helpers around the main window and the outside pages, used across the client.

#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "util/esito.hpp"

namespace lumora {

/// Kiosk mode is on: switched on in this run (StatoCliente::kiosk), or Preferenze.kiosk, or a
/// command-line argument "--kiosk".
bool kiosk_attivo(const shell::AppHandle& app);

/// Brings the main window to the front (leaving full screen unless in kiosk mode)
/// and ends the site's rest mode. Nothing without a main window.
void mostra_principale(const shell::AppHandle& app);

/// Hides the main window and rests the site.
void nascondi_principale(const shell::AppHandle& app);

/// Opens a site path in the main window and shows it; "store:" opens the Store page.
void naviga_principale(const shell::AppHandle& app, const std::string& percorso);

/// Opens the Discord invitation with the system opener; the opener's error when it
/// cannot (nothing, and success, without an opener).
util::Esito apri_invito_discord(const shell::AppHandle& app);

/// Opens the client's Store page with the system opener; as apri_invito_discord.
util::Esito apri_pagina_store(const shell::AppHandle& app);

/// `host` is one of the product domains or a subdomain of one.
bool dominio_proprio(std::string_view host);

/// Percent-encodes every byte outside the unreserved set of RFC 3986.
std::string codifica_percento(std::string_view testo);

}  // namespace lumora
