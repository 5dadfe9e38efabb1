#pragma once
// The client's five system-wide key combinations.

#include <array>
#include <string_view>

#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora {

/// One global shortcut: the id that names it (its switch in Preferenze, the tray
/// action "sc:" and the menu state), the label the menu page shows, and the
/// accelerator in the global-shortcut plugin's syntax.
struct VoceScorciatoia {
    std::string_view id;
    std::string_view etichetta;
    std::string_view acceleratore;
};

inline constexpr std::array<VoceScorciatoia, 5> SCORCIATOIE = {{
    {"musica", "Play / pausa", "ctrl+alt+KeyM"},
    {"mostra", "Mostra / nascondi", "ctrl+alt+KeyV"},
    {"lettore", "Mini lettore", "ctrl+alt+KeyL"},
    {"mute", "Muto volume", "ctrl+alt+shift+KeyM"},
    {"notifiche", "Apri notifiche", "ctrl+alt+KeyN"},
}};

/// Replaces the registered set: unregisters every shortcut, then registers, in table
/// order, each row whose switch is on. A row that does not parse or cannot be grabbed
/// (another program holds it) is skipped silently. Nothing without the plugin.
void registra_scorciatoie(const shell::AppHandle& app);

/// The global-shortcut plugin's handler: a press runs the action of its combination
/// when that row's switch is on; a release does nothing.
void su_scorciatoia(const shell::AppHandle& app, const shell::Scorciatoia& scorciatoia, shell::StatoTasto stato);

}  // namespace lumora
