#pragma once
// System-wide key combinations with RegisterHotKey, on a thread of the plugin's own
// that owns a message-only window and runs its message loop. Windows reports presses
// only (WM_HOTKEY, with auto-repeat off): the handler is never called with a release.
// A combination another program holds fails with an error.

#include <cstdint>
#include <memory>
#include <optional>

#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell::win32 {

/// The plugin; it registers a ScorciatoieGlobali service whose presses reach
/// `gestore` on the UI thread.
std::unique_ptr<Plugin> plugin_scorciatoie(GestoreScorciatoie gestore);

/// The virtual-key code of a key code of the UI Events standard ("KeyM" -> 'M');
/// none for a key this layer does not know.
std::optional<std::uint32_t> tasto_virtuale(std::string_view codice);

}  // namespace lumora::shell::win32
