#pragma once
// The window-state plugin on Windows: the portable plugin (shell/stato_finestre.hpp)
// keeps and restores each window's placement by label; here a stored position is
// checked against the monitors there are now before the window is moved. A position
// whose window would not show enough of itself on a monitor's work area (the monitor
// it was on is gone, or the layout changed) is brought inside the nearest work area.

#include <memory>

#include "shell/app.hpp"
#include "shell/geometria.hpp"
#include "shell/stato_finestre.hpp"

namespace lumora::shell::win32 {

/// The plugin, with the portable plugin's settings.
std::unique_ptr<Plugin> plugin_stato_finestre(ImpostazioniStatoFinestre impostazioni);

/// How much of a window must lie on a work area for its position to be kept: this
/// many pixels of its width and of its height (or all of a smaller window), with its
/// top edge inside the work area, where the client draws its title bar.
inline constexpr int LARGHEZZA_VISIBILE_MINIMA = 100;
inline constexpr int ALTEZZA_VISIBILE_MINIMA = 50;

/// `posizione` (outer, physical pixels) of a window of outer size `dimensione`, kept
/// when the window shows enough of itself on the work area of the monitor nearest to
/// it (MonitorFromRect), otherwise moved the least into that work area.
PosizioneFisica posizione_sullo_schermo(PosizioneFisica posizione, DimensioneFisica dimensione);

}  // namespace lumora::shell::win32
