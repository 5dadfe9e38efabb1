#pragma once
// The notification plugin on Windows: the system layer's one notification service,
// registered for the client's toasts, and the plain notification the client falls
// back on through that same service (a balloon of a notification-area icon of the
// service's own, with the application's default icon and the product's name).

#include <memory>

#include "shell/app.hpp"

namespace lumora::shell::win32 {

/// The plugin; it registers the system's ServizioToast and a Notificatore over it.
std::unique_ptr<Plugin> plugin_notifiche();

}  // namespace lumora::shell::win32
