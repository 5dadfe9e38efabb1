#pragma once
// What the parts of the Win32 backend share.

#include <windows.h>

#include <map>
#include <memory>
#include <string>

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

struct Condiviso {
    ThreadUi ui;
    /// Set in `avvia`; cleared when the backend goes.
    Nucleo* nucleo = nullptr;
    FabbricaContenuto fabbrica;
    /// The default window icons, big and small (none: the system's).
    Icona icona_grande;
    Icona icona_piccola;
    /// The windows alive, by label (UI thread).
    std::map<std::string, std::shared_ptr<FinestraWin32>, std::less<>> vive;
};

}  // namespace lumora::shell::win32
