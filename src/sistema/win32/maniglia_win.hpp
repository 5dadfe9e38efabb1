#pragma once
// The owners of the Win32 handles the program gets: one per kind of handle, each a
// util::Risorsa over the function that gives that kind back. Every part of the Win32
// build takes its handles into these; a handle is freed by hand only where its
// ownership passes to the system.

#include <objbase.h>
#include <windows.h>

#include "util/risorsa.hpp"

namespace lumora::sistema::win32 {

/// Traits of a kernel object handle: given back by CloseHandle. Functions return null
/// or INVALID_HANDLE_VALUE on failure, depending on the function, so both mean "none"
/// and neither is ever closed.
struct TrattiManiglia {
    using Tipo = HANDLE;
    static Tipo nullo() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valida(Tipo h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void libera(Tipo h) noexcept { CloseHandle(h); }
};

/// Traits of a device context of the whole screen (GetDC(nullptr)): given back by
/// ReleaseDC.
struct TrattiDcSchermo {
    using Tipo = HDC;
    static constexpr Tipo nullo() noexcept { return nullptr; }
    static void libera(Tipo h) noexcept { ReleaseDC(nullptr, h); }
};

namespace dettaglio {
inline void libera_locale(void* p) noexcept {
    LocalFree(p);
}
inline void libera_task(void* p) noexcept {
    CoTaskMemFree(p);
}
}  // namespace dettaglio

/// A kernel object: events, processes, threads, files, pipes.
using Maniglia = util::Risorsa<TrattiManiglia>;
/// An open registry key.
using ChiaveRegistro = util::Risorsa<util::TrattiFunzione<HKEY, RegCloseKey>>;
/// Memory of the local heap that a function allocated for its caller (LocalFree):
/// `T` is what it holds, e.g. MemoriaLocale<wchar_t> for a message text.
template <typename T>
using MemoriaLocale = util::Risorsa<util::TrattiFunzione<T*, dettaglio::libera_locale>>;
/// COM task memory that an interface returned (CoTaskMemFree).
template <typename T>
using MemoriaTask = util::Risorsa<util::TrattiFunzione<T*, dettaglio::libera_task>>;
/// One reference on a COM object (Release).
template <typename I>
using Com = util::Risorsa<util::TrattiCom<I>>;
/// An icon or cursor the program made (DestroyIcon).
using Icona = util::Risorsa<util::TrattiFunzione<HICON, DestroyIcon>>;
/// A GDI object: bitmap, brush, font, pen (DeleteObject).
template <typename H>
using OggettoGdi = util::Risorsa<util::TrattiFunzione<H, DeleteObject>>;
/// A memory device context (CreateCompatibleDC; DeleteDC).
using ContestoMemoria = util::Risorsa<util::TrattiFunzione<HDC, DeleteDC>>;
/// The screen's device context (GetDC(nullptr); ReleaseDC).
using ContestoSchermo = util::Risorsa<TrattiDcSchermo>;

}  // namespace lumora::sistema::win32
