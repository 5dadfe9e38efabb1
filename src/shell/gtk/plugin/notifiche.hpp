#pragma once
// The plain notification the client falls back on, over libnotify (the desktop's
// notification service on the session bus), sent under the product's name.

#include <memory>

#include "shell/app.hpp"

namespace lumora::shell::gtk {

/// The plugin; it registers a Notificatore service. The body is shown as plain
/// text: when the notification service reads markup in bodies, the text is escaped.
std::unique_ptr<Plugin> plugin_notifiche();

}  // namespace lumora::shell::gtk
