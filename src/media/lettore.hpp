#pragma once
// The mini player window and the play/pause and mute controls of the site's player.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/finestra.hpp"

namespace lumora {

/// Play or pause: the DOM event "kx-desktop-media" with the detail 'toggle'.
inline constexpr std::string_view JS_MEDIA_TOGGLE =
    "window.dispatchEvent(new CustomEvent('kx-desktop-media',{detail:'toggle'}))";

/// The volume that was in effect when `commuta_muto` last muted; emptied by each
/// restore. Managed state of the application, made on first use.
struct VolumePrimaDelMuto {
    std::mutex mutex;
    std::optional<double> volume;
};
VolumePrimaDelMuto& volume_prima_del_muto(const shell::AppHandle& app);

/// The mute script: first {type:'volume',value:`volume`}, then {type:'mute',on:`muto`}.
std::string js_media_mute(double volume, bool muto);

/// Asks the site's player to play or pause; nothing without a main window.
void commuta_riproduzione(const shell::AppHandle& app);

/// Mutes the site's player when its last reported volume is above 0.001 (remembering
/// that volume), otherwise restores the remembered volume (0.5 when none) within
/// 0.05..1. The memory changes even without a main window.
void commuta_muto(const shell::AppHandle& app);

/// The builder of the mini player window "lettore" on the local page "lettore.html":
/// 400 x 150, frameless, fixed size, always on top, out of the taskbar, hidden.
shell::CostruttoreFinestra costruttore_lettore();

/// Builds the mini player, moves it to the bottom-right corner of its monitor's work
/// area and shows it (without focus). A failed build (the window exists) is dropped.
void crea_finestra_lettore(const shell::AppHandle& app);

/// Shows and focuses the mini player when it exists, else builds it on a thread of
/// its own and returns at once.
void mostra_lettore(const shell::AppHandle& app);

}  // namespace lumora
