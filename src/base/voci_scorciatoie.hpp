#pragma once
// The table of the client's five system-wide key combinations.

#include <array>
#include <string_view>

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

}  // namespace lumora
