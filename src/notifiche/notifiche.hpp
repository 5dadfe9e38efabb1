#pragma once
// The notification pipeline: every notification of the client goes through here.

#include <string>

#include "shell/app.hpp"

namespace lumora {

/// Files the notification in the activity list and shows it as a toast, unless its
/// category is switched off; returns before any toast is shown; never fails.
void invia_notifica(const shell::AppHandle& app, const std::string& titolo, const std::string& corpo,
                    const std::string& percorso, const std::string& tipo, const std::string& id);

}  // namespace lumora
