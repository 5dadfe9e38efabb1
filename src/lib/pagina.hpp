#pragma once
// The main window's injected scripts and page hooks: the texts of the start-up and
// page-load scripts, the page-load hook, the navigation filter and the task that
// re-injects the title bar while the first page loads.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configurazione/impostazioni.hpp"
#include "shell/app.hpp"
#include "shell/finestra.hpp"
#include "util/tempo.hpp"
#include "util/url.hpp"

namespace lumora {

/// Web host of Discord: its sign-in pages may open in the main window.
inline constexpr std::string_view HOST_DISCORD = "discord.com";
/// Path prefixes of Discord's sign-in pages (prefix tests: "/loginx" passes).
inline constexpr std::array<std::string_view, 3> PERCORSI_ACCESSO_DISCORD = {"/oauth2", "/login",
                                                                             "/api/oauth2"};
/// The operating system's name as the page globals give it to the site.
inline constexpr std::string_view SISTEMA_PAGINE = "windows";
/// Path of the title bar's logo on the site's host.
inline constexpr std::string_view PERCORSO_LOGO_BARRA = "/images/logo-disco.png";
/// The title-bar task: evaluations and the wait before each.
inline constexpr int REINIEZIONI_BARRA = 20;
inline constexpr util::Millisecondi INTERVALLO_REINIEZIONE{500};
/// Outside addresses that the navigation filter hands to the system: at most this
/// many within any stretch of `INTERVALLO_APERTURE_ESTERNE`.
inline constexpr std::size_t APERTURE_ESTERNE_MASSIME = 2;
inline constexpr util::Millisecondi INTERVALLO_APERTURE_ESTERNE{1000};

/// The product domains as the site bridge knows them: the configured ones (port
/// removed: the bridge compares host names) followed by the second site name under
/// the main domain's top-level domain. The configured domains are the main domain
/// (name1.tld1), the second domain (name2.tld2) and the product name under the second
/// top-level domain (name1.tld2); the fourth is name2.tld1. When the three do not
/// have that shape no fourth is added. No duplicates.
std::vector<std::string> domini_ponte(std::span<const std::string_view> domini);
std::vector<std::string> domini_ponte();

/// `script_ponte_sito`: the site bridge (window.kxDesktop, full-screen keys, outside
/// links, page and media reports, rest hook). The domains go in as JSON literals.
std::string script_ponte_sito(std::span<const std::string> domini);
/// The bridge for this build's domains (built once).
const std::string& script_ponte_sito();

/// `script_globali_desktop`: sets __kxDesktopVersion, __kxDesktopOs and
/// __kxDesktopKiosk (the kiosk flag when the main window is built).
std::string script_globali_desktop(bool kiosk,
                                   std::string_view versione = configurazione::VERSIONE);

/// `script_globali_pagina`: fills __kxDesktopVersion and __kxDesktopOs where the page
/// has no value of its own; leaves __kxDesktopKiosk alone.
std::string script_globali_pagina(std::string_view versione = configurazione::VERSIONE);

/// `script_barra_titolo`: the title bar drawn in the page, with its logo at `url_logo`.
std::string script_barra_titolo(std::string_view url_logo);
/// The title bar with the logo on the site's host (built once).
const std::string& script_barra_titolo();

/// Whether the main window may show `url` itself: the shell's local pages, https pages
/// of the product domains, Discord's sign-in pages, blob and data URLs.
bool navigazione_consentita(const util::Url& url);

/// The origins `navigazione_consentita` may allow, as the window's allowed origins
/// (the product domains and Discord, each with its subdomains, over https on any
/// port, as the filter judges hosts only): a
/// top-frame document request elsewhere is stopped before it leaves.
std::vector<std::string> origini_navigazione();

/// `filtro_navigazione`: the main window's navigation hook. A refused http(s) URL is
/// handed to the system opener (failures ignored) when a user's action stands behind
/// it, which it uses up (one address per action, from whichever frame the user acted
/// in; none for a page's own timers, messages or focus moves), and at most
/// `APERTURE_ESTERNE_MASSIME` within `INTERVALLO_APERTURE_ESTERNE` on the
/// application's clock (the others are dropped); any other refused URL goes nowhere.
shell::FiltroNavigazione filtro_navigazione(const shell::AppHandle& app);

/// `su_caricamento_pagina`: the main window's page-load hook. After every finished
/// load of the window "main" it evaluates the bridge, the page globals and the title
/// bar, in this order, each failure ignored.
void su_caricamento_pagina(const shell::FinestraPtr& finestra, shell::FaseCaricamento fase,
                           const std::string& url);

/// `reinietta_barra_titolo`: started by the setup step right after building the main
/// window. Twenty times: 500 ms on the application's clock (a timer of the shell's task
/// runtime, no thread waits), then the title bar evaluated in `finestra` (failures
/// ignored); the window is let go after the twentieth. An error when the first timer
/// cannot be armed.
shell::Esito reinietta_barra_titolo(const shell::AppHandle& app, shell::FinestraPtr finestra);

}  // namespace lumora
