#pragma once
// The tray menu's actions, named by action ids, and the menu page's commands
// "menu_azione" and "menu_chiudi".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ganci_azioni.hpp"
#include "shell/app.hpp"

namespace lumora {

inline constexpr const char* TITOLO_AVVISO_FILM = "Film ancora aperto";
inline constexpr const char* CORPO_AVVISO_FILM =
    "Hai chiuso Lumora, ma il PiP del film resta per Discord. Chiudilo oppure Esci di nuovo per "
    "spegnere tutto.";

/// Entries of the tray icon's own menu that are not actions: the menu window, and the
/// menu window with its settings unfolded.
inline constexpr const char* VOCE_TRAY_MENU = "menu";
inline constexpr const char* VOCE_TRAY_IMPOSTAZIONI = "impostazioni";

/// The tray icon's own menu, for the tray hosts that show an item's menu instead of
/// reporting a right click: the main window, the menu window, the notifications, the
/// settings and the exit.
std::vector<shell::VoceMenuTray> voci_menu_tray();

/// The handler of the tray icon's own menu (UI thread): the menu window entries open
/// it at the pointer; every other id is an action of `esegui_azione`.
void su_menu_tray(const shell::AppHandle& app, const shell::SceltaMenuTray& scelta);

inline constexpr const char* TITOLO_PREFERENZE_NON_SALVATE = "Impostazioni non salvate";
inline constexpr const char* CORPO_PREFERENZE_NON_SALVATE =
    "Non riesco a salvare le impostazioni: la modifica è stata annullata.";

/// Has the changed preferences written off the UI thread. When the write fails the
/// record goes back to what the file holds; the user is told (a notice of kind
/// "sistema") and the shortcuts, the tray and the menu page follow the record back.
/// Called without the preferences' lock.
void salva_preferenze_cambiate(const shell::AppHandle& app);

/// Reads a decimal number: digits only, one leading "+" allowed, no overflow.
std::optional<std::uint64_t> leggi_numero_azione(std::string_view testo, std::uint64_t massimo);

/// Runs one action of the tray menu (UI thread). Unknown ids do nothing.
void esegui_azione(const shell::AppHandle& app, const std::string& id);

/// The action keeps the menu open ("pref:", "sc:", "silenzio:", "musica", "kiosk", "avvio").
bool azione_lascia_menu_aperto(std::string_view id);

/// "menu_azione": runs the action with the menu closed first, or refreshed after for
/// the ids that keep it open ("avvio" refreshes itself when it has finished).
void menu_azione(const shell::AppHandle& app, const std::string& id);

/// "menu_chiudi": closes the menu.
void menu_chiudi(const shell::AppHandle& app);

}  // namespace lumora
