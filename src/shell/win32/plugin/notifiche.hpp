#pragma once
// The plain notification the client falls back on when its toast cannot be shown: a
// balloon of a notification-area icon of the plugin's own, added for the balloon
// (with the application's default icon and the product's name as its tip) and
// removed once the balloon is gone. The texts are shown as they are, cut to what a
// balloon holds.

#include <memory>
#include <string>

#include "shell/app.hpp"

namespace lumora::shell::win32 {

/// The plugin; it registers a Notificatore service.
std::unique_ptr<Plugin> plugin_notifiche();

/// `testo` as UTF-16 of at most `massimo` units, cut before a surrogate pair it
/// would split.
std::wstring taglia_utf16(const std::string& testo, std::size_t massimo);

}  // namespace lumora::shell::win32
