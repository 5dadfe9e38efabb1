#pragma once
// Opens URLs and folders with the desktop's default handler, through GIO (never a
// command line).

#include <memory>

#include "shell/app.hpp"

namespace lumora::shell::gtk {

/// The plugin; it registers an Apritore service. URLs must be absolute (with a
/// scheme); folders must be absolute paths and are opened as file:// URIs.
std::unique_ptr<Plugin> plugin_apritore();

}  // namespace lumora::shell::gtk
