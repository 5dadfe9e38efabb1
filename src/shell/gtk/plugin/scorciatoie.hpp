#pragma once
// System-wide key combinations over keybinder (X11 key grabs on the root window).
// keybinder reports presses only: the handler is never called with a release.
// Without an X11 display (Wayland, no display) the plugin starts all the same and
// every registration fails with an error.

#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell::gtk {

/// The plugin; it registers a ScorciatoieGlobali service whose presses reach
/// `gestore` on the UI thread.
std::unique_ptr<Plugin> plugin_scorciatoie(GestoreScorciatoie gestore);

/// The accelerator text keybinder understands ("<Ctrl><Alt>m") for a combination;
/// none when its key code has no X11 key here.
std::optional<std::string> acceleratore_x11(const Scorciatoia& scorciatoia);

}  // namespace lumora::shell::gtk
