#pragma once
// The client's five system-wide key combinations.

#include "base/voci_scorciatoie.hpp"
#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora {

/// Replaces the registered set: unregisters every shortcut, then registers, in table
/// order, each row whose switch is on. A row that does not parse or cannot be grabbed
/// (another program holds it) is skipped silently. Nothing without the plugin.
void registra_scorciatoie(const shell::AppHandle& app);

/// The global-shortcut plugin's handler: a press runs the action of its combination
/// when that row's switch is on; a release does nothing.
void su_scorciatoia(const shell::AppHandle& app, const shell::Scorciatoia& scorciatoia,
                    shell::StatoTasto stato);

}  // namespace lumora
