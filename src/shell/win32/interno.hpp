#pragma once
// What the parts of the Win32 backend share.

#include <windows.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "shell/finestre_vive.hpp"
#include "shell/nucleo.hpp"
#include "shell/win32/contenuto_web.hpp"
#include "shell/win32/thread_ui.hpp"
#include "sistema/win32/icona_win.hpp"
#include "sistema/win32/maniglia_win.hpp"

namespace lumora::shell::win32 {

class FinestraWin32;

using sistema::win32::Icona;

/// The class of the backend's windows.
inline constexpr const wchar_t* CLASSE_FINESTRA = L"LumoraFinestra";
/// Shown in a window whose content draws nothing.
inline constexpr const wchar_t* MESSAGGIO_SENZA_CONTENUTO =
    L"Il contenuto web non \u00e8 disponibile su questo computer.\r\n"
    L"Lumora resta attivo nell'area di notifica.";

/// The colour that a transparent window shows as see-through.
inline constexpr COLORREF CHIAVE_TRASPARENZA = RGB(255, 0, 254);
/// The timer of a window's title-bar drag waiting for the pointer.
inline constexpr UINT_PTR TIMER_TRASCINAMENTO = 0x4C54;

/// Logical pixels at `scala` as physical ones, kept within a billion either way.
inline LONG in_fisici(double logici, double scala) {
    const double v = std::round(logici * scala);
    if (v >= 1e9) return 1000000000;
    if (v <= -1e9) return -1000000000;
    return static_cast<LONG>(v);
}

struct Condiviso {
    ThreadUi ui;
    /// Set in `avvia`; cleared when the backend goes.
    Nucleo* nucleo = nullptr;
    FabbricaContenuto fabbrica;
    /// The default window icons, big and small (none: the system's).
    Icona icona_grande;
    Icona icona_piccola;
    /// The windows alive, by label (UI thread).
    FinestreVive<FinestraWin32> vive;
};

}  // namespace lumora::shell::win32
