#pragma once
// Which window, and which page origin in it, may call which command: the client's
// permission manifest and the four capabilities (one per window) that expand into
// the shell's command table.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/contesto.hpp"

namespace lumora::configurazione {

/// The client's page commands, sorted by name.
inline constexpr std::array<std::string_view, 28> COMANDI_CLIENT = {
    "apri_app",       "apri_discord",     "apri_film_pip",   "apri_lettore",
    "apri_store",     "crash_precedente", "film_pip_chiudi", "finestra",
    "finestra_stato", "lettore_chiudi",   "media_mute",      "media_seek",
    "media_state",    "media_stato",      "media_toggle",    "media_volume",
    "menu_azione",    "menu_chiudi",      "menu_misura",     "menu_stato",
    "notify",         "open_external",    "salva_bytes",     "salva_media",
    "schermo_intero", "set_activity",     "set_unread",      "stato_aggiornamento",
};

/// The longest call of "salva_bytes" (UTF-16 code units after its command): the
/// Base64 text of the 40 MiB a save takes (55,924,056 characters), with room for its
/// name, the JSON around it and white space at its ends. A longer call is refused,
/// before any of it crosses, with the save's own "file troppo grande". Every other
/// command keeps the shell's bound (shell::LIMITE_CHIAMATA_PREDEFINITO, 4 Mi).
inline constexpr std::size_t LIMITE_CHIAMATA_SALVA_BYTES = std::size_t{56} * 1024 * 1024;
inline constexpr std::string_view TESTO_SALVATAGGIO_TROPPO_GRANDE = "file troppo grande";

/// Key of the client's own manifest among the context's manifests.
inline constexpr std::string_view CHIAVE_MANIFESTO_APP = "__app-acl__";

/// One capability: a window, the origins it accepts and what it grants.
struct Capacita {
    std::string_view finestra;  ///< window label
    /// Also the site's origins (after the local pages); otherwise local pages only.
    bool origini_sito = false;
    /// Permissions of `permessi_app` by identifier ("allow-notify", ...).
    std::vector<std::string> permessi;
    /// Commands of the shell itself.
    std::vector<std::string_view> comandi_shell;
};

/// "allow-" and "deny-" + the command name with '_' turned into '-'.
std::string identificatore_consenti(std::string_view comando);
std::string identificatore_nega(std::string_view comando);

/// The client's manifest: an allow and a deny permission for each of its commands,
/// in identifier order.
std::vector<shell::Permesso> permessi_app();

Capacita capacita_main();
Capacita capacita_film_pip();
Capacita capacita_lettore();
Capacita capacita_menu();
/// The four capabilities, in the order their entries stand in each command's list:
/// main, film-pip, lettore, menu.
std::vector<Capacita> capacita();

/// The command table: for each capability in order, for each command it grants,
/// for each of its origins (the local pages first, then `origini` in order when the
/// capability takes the site's origins) one entry for the capability's window.
/// Permission identifiers that `manifesto` does not hold grant nothing.
shell::TabellaCapacita espandi_capacita(std::span<const Capacita> capacita,
                                        std::span<const shell::Permesso> manifesto,
                                        std::span<const std::string_view> origini);

/// The table of this build: the four capabilities over `origini_sito`.
shell::TabellaCapacita tabella_capacita();

}  // namespace lumora::configurazione
