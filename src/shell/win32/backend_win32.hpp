#pragma once
// The Win32 backend of the shell: windows, the UI thread's queue, the tray icon and
// the monitors on the Windows API. This header names no Windows type, so the
// client and the tests include it without <windows.h>.

#include <memory>

#include "shell/nucleo.hpp"

namespace lumora::shell::win32 {
class ContenutoWeb;
struct OrigineContenuto;
}  // namespace lumora::shell::win32

namespace lumora::shell {

struct OpzioniWin32 {
    /// Makes each window's web content; none (or a failure) gives the content
    /// without an engine, whose window shows the message that no page can be shown.
    std::function<Risultato<std::unique_ptr<win32::ContenutoWeb>>(const win32::OrigineContenuto&)>
        fabbrica_contenuto;
};

/// The backend; the application must be built and run on the thread that makes the
/// first window (the UI thread).
std::unique_ptr<Backend> crea_backend_win32(OpzioniWin32 opzioni = {});

}  // namespace lumora::shell
