#pragma once
// Deep links: the URL schemes of the plugin settings ("deep-link" -> "desktop" ->
// "schemes"), their registration for the running executable with the desktop
// (a hidden desktop entry that handles x-scheme-handler/<scheme>, made the
// default handler with `xdg-mime default`), and, at start, the announcement of the
// program's own command-line link with the event EVENTO_NUOVO_COLLEGAMENTO.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace lumora::shell::gtk {

/// The plugin; it registers a CollegamentiProfondi service. `eseguibile` stands in
/// for the running executable (default: the target of /proc/self/exe).
std::unique_ptr<Plugin> plugin_collegamenti(
    std::optional<std::filesystem::path> eseguibile = std::nullopt);

/// The value of the Exec key, as written in the file, that runs `eseguibile` with the
/// link as its one argument: the path as one quoted argument (", `, $ and \ escaped
/// with a backslash, % doubled), then " %u"; the value then gets the escapes of a
/// string value (\ written \\, line breaks, tabs and carriage returns as \n, \t, \r).
std::string exec_desktop(std::string_view eseguibile);

}  // namespace lumora::shell::gtk
