#pragma once
// The hooks through which the tray actions reach the modules that own them.

#include <functional>

#include "shell/app.hpp"

namespace lumora {

/// The start-with-login switch and the update check, given to the application as
/// managed state (app.gestisci<GanciAzioni>(...)) by the modules that own them. A
/// missing hook does nothing; a missing `avvio_attivo` reads as off.
struct GanciAzioni {
    std::function<bool(const shell::AppHandle&)> avvio_attivo;
    std::function<void(const shell::AppHandle&)> cambia_avvio;
    std::function<void(const shell::AppHandle&, bool manuale)> avvia_controllo_aggiornamenti;
};

/// Start with login is on, as GanciAzioni::avvio_attivo tells (false without it).
bool avvio_attivo_per_menu(const shell::AppHandle& app);

}  // namespace lumora
