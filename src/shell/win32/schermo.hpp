#pragma once
// Monitors and scale factors on Win32. The program is aware of each monitor's DPI
// (its manifest says so), so every coordinate the system gives is in physical
// pixels; a monitor's scale factor is its DPI over 96.

#include <windows.h>

#include <optional>
#include <vector>

#include "shell/geometria.hpp"

namespace lumora::shell::win32 {

/// The record of one monitor (name, whole area, work area, scale factor).
std::optional<Monitor> monitor_da_maniglia(HMONITOR maniglia);
/// Every monitor, in the system's enumeration order.
std::vector<Monitor> elenco_monitor();
/// The monitor that holds the point; none when no monitor does.
std::optional<Monitor> monitor_al_punto(std::int32_t x, std::int32_t y);
std::optional<Monitor> monitor_primario();
/// The monitor that holds most of the window; the nearest one when none does.
std::optional<Monitor> monitor_della_finestra(HWND finestra);

/// The DPI of the window's monitor (96 when the system cannot say).
UINT dpi_finestra(HWND finestra);
/// The DPI of the monitor holding the point, or of the nearest one.
UINT dpi_al_punto(POINT punto);
inline double scala_da_dpi(UINT dpi) {
    return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0;
}

/// The outer size of a window with that style whose client area is `interna`
/// physical pixels, at `dpi`.
SIZE esterna_da_interna(SIZE interna, DWORD stile, DWORD stile_esteso, UINT dpi);

}  // namespace lumora::shell::win32
