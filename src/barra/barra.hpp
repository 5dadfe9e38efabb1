#pragma once
// Unread badge, attention request, tray blink and tray tooltip.

#include <atomic>
#include <cstdint>

#include "shell/app.hpp"
#include "util/immagine.hpp"

namespace lumora {

/// The application's flag that is true while a tray blink runs: set by
/// `richiama_attenzione` with an atomic exchange just before it starts the blink,
/// cleared by the blink when it ends.
std::atomic<bool>& lampeggio_in_corso(const shell::AppHandle& app);

/// The 32 x 32 RGBA image of the unread badge for `n` (one digit, or a nine with a
/// plus sign above 9); never fails.
util::ImmagineRgba crea_badge(std::uint32_t n);

/// Unless the main window is visible and focused: flashes its taskbar button and
/// starts the tray blink when none runs. Nothing without a main window; returns at once.
void richiama_attenzione(const shell::AppHandle& app);

/// Sets the tray tooltip from the unread count, then refreshes the menu page.
void aggiorna_tray(const shell::AppHandle& app);

}  // namespace lumora
