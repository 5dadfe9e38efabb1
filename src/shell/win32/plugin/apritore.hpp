#pragma once
// Opens links and folders with the system's handler through ShellExecuteExW (never a
// command line). Only what the client opens is let through: absolute http and https
// links and the Store's product pages ("ms-windows-store://pdp/..."), and existing
// local folders, which are opened as folders (the "folder" class), so that a file
// given by mistake is never run.

#include <functional>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/esito.hpp"

namespace lumora::shell::win32 {

/// Starts the system's handler for `oggetto`; `classe` is the file class to open it
/// as, or null to let the system pick it from `oggetto`. The default calls
/// ShellExecuteExW with the verb "open".
using LanciatoreApertura = std::function<Esito(const std::wstring& oggetto, const wchar_t* classe)>;

/// The plugin; it registers an Apritore service.
std::unique_ptr<Plugin> plugin_apritore(LanciatoreApertura lancia = nullptr);

}  // namespace lumora::shell::win32
