#pragma once
// Deep links on Windows: the URL schemes of the plugin settings ("deep-link" ->
// "desktop" -> "schemes"), their registration for the running executable under the
// current user's classes (HKCU\Software\Classes\<scheme>, whose open command passes
// the link as the program's one argument), and, at start, the announcement of the
// program's own command-line link with the event EVENTO_NUOVO_COLLEGAMENTO.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace lumora::shell::win32 {

/// The plugin; it registers a CollegamentiProfondi service. `eseguibile` stands in for
/// the running executable (default: the module's own path).
std::unique_ptr<Plugin> plugin_collegamenti(
    std::optional<std::filesystem::path> eseguibile = std::nullopt);

/// The open command written for a scheme: the program path quoted, then "%1" quoted.
std::wstring comando_apertura(const std::filesystem::path& eseguibile);

}  // namespace lumora::shell::win32
