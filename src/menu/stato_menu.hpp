#pragma once
// "menu_stato": everything the menu page shows, in one JSON object whose members are
// sorted by key at every level.

#include <array>
#include <string_view>

#include "shell/app.hpp"
#include "shell/comando.hpp"
#include "util/json.hpp"

namespace lumora {

struct GruppoNotifiche {
    std::string_view id;
    std::string_view etichetta;
};

/// The notification groups of the menu, in the order shown; each id is also a
/// notification category and the name of its switch in Preferenze.
inline constexpr std::array<GruppoNotifiche, 6> GRUPPI_NOTIFICHE{{
    {"ticket", "Ticket"},
    {"menzioni", "Menzioni e risposte"},
    {"bacheca", "Bacheca e vetrina"},
    {"voti", "Voti e premi"},
    {"eventi", "Eventi e serate"},
    {"altro", "Altre notifiche"},
}};

/// The menu state, read anew from every source but the activity list, which comes
/// from its copy in memory (attivita_in_memoria: loaded from the file on first use).
util::Json stato_menu(const shell::AppHandle& app);

/// The handler of "menu_stato": answers with stato_menu as JSON text. Before the
/// activity list is in memory, a task of the runtime loads it and the answer follows on
/// the UI thread, so the UI thread never reads the file; when the runtime takes no
/// task (the application is ending), the answer comes at once with an empty list. While the menu
/// window is hidden, its page asks again every 1.5 s: when its document was last sent exactly this
/// state since the menu was last opened or closed, the answer is null, which the page
/// takes as nothing to draw.
void menu_stato(const shell::AppHandle& app, shell::ChiamataComando& chiamata);

}  // namespace lumora
