#pragma once
// Bodies of the page commands that move, size or switch windows.

#include <optional>
#include <string>

#include "shell/app.hpp"
#include "util/json.hpp"

namespace lumora {

/// "finestra": one operation on the calling window by its word ("trascina",
/// "ingrandisci", "riduci", "chiudi", compared exactly); any other word does nothing.
void comando_finestra(const shell::FinestraPtr& finestra, const std::string& azione);

/// "finestra_stato": {"massimizzata", "schermo_intero"} of the calling window, in this
/// order; a failed query reads as false.
util::JsonOrdinato finestra_stato(const shell::FinestraPtr& finestra);

/// "schermo_intero": full screen on or off for the main window, whichever window asks;
/// none toggles. Kiosk mode is never left through it.
void schermo_intero(const shell::AppHandle& app, std::optional<bool> on);

}  // namespace lumora
