/*
 * Describes monitors and works out DPI values and outer window sizes. The monitor queries obtain a
 * handle from the system and turn it into a record through monitor_da_maniglia, where a null
 * handle becomes no result. A monitor's DPI comes from shcore when available, then from the
 * screen's device context, and finally defaults to 96. The one thing kept between calls is the
 * looked-up function pointer.
 */
#include "shell/win32/schermo.hpp"

#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::shell::win32 {

namespace {

RettangoloFisico rettangolo(const RECT& r) {
    // A RECT's right and bottom are exclusive, so the difference is the size: left -1920 and right
    // 0 give a width of 1920.
    return {{r.left, r.top}, {r.right - r.left, r.bottom - r.top}};
}

/// GetDpiForMonitor lives in shcore.dll, which older systems lack: looked up once.
using DpiMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

DpiMonitor funzione_dpi_monitor() {
    static const DpiMonitor f = [] {
        // The library is not freed, because the cached pointer leads into it. A failed lookup is
        // cached too, as null.
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        if (shcore == nullptr) return DpiMonitor{nullptr};
        return reinterpret_cast<DpiMonitor>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
    return f;
}

UINT dpi_monitor(HMONITOR monitor) {
    if (const DpiMonitor f = funzione_dpi_monitor()) {
        UINT x = 0;
        // Windows reports the same value for both axes, so x alone is enough.
        UINT y = 0;
        // MDT_EFFECTIVE_DPI
        if (SUCCEEDED(f(monitor, 0, &x, &y)) && x != 0) return x;
    }
    // The fallback reads the DPI of the screen as a whole, so it cannot tell one monitor from
    // another.
    const sistema::win32::ContestoSchermo schermo(GetDC(nullptr));
    const int dpi = schermo ? GetDeviceCaps(schermo.get(), LOGPIXELSX) : 96;
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

BOOL CALLBACK raccogli(HMONITOR maniglia, HDC, LPRECT, LPARAM dati) {
    auto* elenco = reinterpret_cast<std::vector<Monitor>*>(dati);
    // A monitor whose data cannot be read is left out, and TRUE lets the enumeration go on.
    if (auto m = monitor_da_maniglia(maniglia)) elenco->push_back(std::move(*m));
    return TRUE;
}

}  // namespace

std::optional<Monitor> monitor_da_maniglia(HMONITOR maniglia) {
    if (maniglia == nullptr) return std::nullopt;
    MONITORINFOEXW info{};
    // The size of the extended structure tells GetMonitorInfoW to fill in szDevice as well.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(maniglia, &info)) return std::nullopt;
    Monitor m;
    m.nome = sistema::win32::utf16_a_utf8(info.szDevice);
    m.area = rettangolo(info.rcMonitor);
    m.area_lavoro = rettangolo(info.rcWork);
    m.fattore_scala = scala_da_dpi(dpi_monitor(maniglia));
    return m;
}

std::vector<Monitor> elenco_monitor() {
    std::vector<Monitor> elenco;
    EnumDisplayMonitors(nullptr, nullptr, raccogli, reinterpret_cast<LPARAM>(&elenco));
    return elenco;
}

std::optional<Monitor> monitor_al_punto(std::int32_t x, std::int32_t y) {
    return monitor_da_maniglia(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL));
}

std::optional<Monitor> monitor_primario() {
    // The primary monitor's top-left corner is the origin of the virtual screen.
    return monitor_da_maniglia(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<Monitor> monitor_della_finestra(HWND finestra) {
    return monitor_da_maniglia(MonitorFromWindow(finestra, MONITOR_DEFAULTTONEAREST));
}

UINT dpi_finestra(HWND finestra) {
    const UINT dpi = finestra != nullptr ? GetDpiForWindow(finestra) : 0;
    // Zero means a null or invalid window; the monitor lookup below then falls back to the primary
    // one.
    if (dpi != 0) return dpi;
    return dpi_monitor(MonitorFromWindow(finestra, MONITOR_DEFAULTTOPRIMARY));
}

UINT dpi_al_punto(POINT punto) {
    return dpi_monitor(MonitorFromPoint(punto, MONITOR_DEFAULTTONEAREST));
}

SIZE esterna_da_interna(SIZE interna, DWORD stile, DWORD stile_esteso, UINT dpi) {
    RECT r{0, 0, interna.cx, interna.cy};
    // The rectangle grows outwards from the client area: 800x600 with borders of 8 and a top of 31
    // becomes {-8, -31, 808, 608}, so 816x639. FALSE means no menu bar; the fallback call ignores
    // `dpi`.
    if (!AdjustWindowRectExForDpi(&r, stile, FALSE, stile_esteso, dpi))
        AdjustWindowRectEx(&r, stile, FALSE, stile_esteso);
    return {r.right - r.left, r.bottom - r.top};
}

}  // namespace lumora::shell::win32
