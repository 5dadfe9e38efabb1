#include "shell/win32/plugin/stato_finestre.hpp"

#include <windows.h>

#include <algorithm>

namespace lumora::shell::win32 {

namespace {

/// `inizio` moved the least so that [inizio, inizio + lunghezza) lies in [da, a); the
/// start of the range when it is too long.
LONG dentro(LONG inizio, LONG lunghezza, LONG da, LONG a) {
    if (lunghezza >= a - da) return da;
    return std::clamp(inizio, da, a - lunghezza);
}

}  // namespace

PosizioneFisica posizione_sullo_schermo(PosizioneFisica posizione, DimensioneFisica dimensione) {
    // Far beyond any screen, small enough that no sum below overflows.
    constexpr LONG LIMITE = 1 << 28;
    const LONG l = std::clamp<LONG>(dimensione.larghezza, 1, LIMITE);
    const LONG a = std::clamp<LONG>(dimensione.altezza, 1, LIMITE);
    const LONG x = std::clamp<LONG>(posizione.x, -LIMITE, LIMITE);
    const LONG y = std::clamp<LONG>(posizione.y, -LIMITE, LIMITE);
    const RECT r{x, y, x + l, y + a};
    HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return posizione;
    const RECT& w = info.rcWork;
    RECT comune{};
    const bool interseca = IntersectRect(&comune, &r, &w) != FALSE;
    const bool abbastanza =
        interseca && comune.right - comune.left >= std::min<LONG>(l, LARGHEZZA_VISIBILE_MINIMA) &&
        comune.bottom - comune.top >= std::min<LONG>(a, ALTEZZA_VISIBILE_MINIMA) &&
        r.top >= w.top && r.top < w.bottom;
    if (abbastanza) return posizione;
    return PosizioneFisica{static_cast<std::int32_t>(dentro(r.left, l, w.left, w.right)),
                           static_cast<std::int32_t>(dentro(r.top, a, w.top, w.bottom))};
}

std::unique_ptr<Plugin> plugin_stato_finestre(ImpostazioniStatoFinestre impostazioni) {
    impostazioni.posizione_sullo_schermo = posizione_sullo_schermo;
    return std::make_unique<PluginStatoFinestre>(std::move(impostazioni));
}

}  // namespace lumora::shell::win32
