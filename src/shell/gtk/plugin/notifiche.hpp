#pragma once
// The notification plugin: the desktop's notification service on the session bus,
// through the system layer's one notification service (libnotify), which it
// registers for the client's toasts and under which it sends the plain notification
// the client falls back on, under the product's name.

#include <memory>

#include "shell/app.hpp"

namespace lumora::shell::gtk {

/// The plugin; it registers the system's ServizioToast and a Notificatore over it.
/// The body is shown as plain text: when the notification service reads markup in
/// bodies, the text is escaped.
std::unique_ptr<Plugin> plugin_notifiche();

}  // namespace lumora::shell::gtk
