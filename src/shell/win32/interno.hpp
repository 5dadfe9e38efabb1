#pragma once
// What the parts of the Win32 backend share.

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "shell/nucleo.hpp"
#include "shell/win32/contenuto_web.hpp"
#include "shell/win32/thread_ui.hpp"
#include "util/risorsa.hpp"

namespace lumora::shell::win32 {

class FinestraWin32;

/// An icon made by the program, given back with DestroyIcon.
using Icona = util::Risorsa<util::TrattiFunzione<HICON, DestroyIcon>>;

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

/// An RGBA image as an icon of `lato` pixels (scaled by GDI when its size differs);
/// none when the image is malformed.
Icona icona_da_immagine(const util::ImmagineRgba& immagine, int lato);

}  // namespace lumora::shell::win32
