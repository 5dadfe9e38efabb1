#pragma once
// The notification pipeline: every notification of the client goes through here.

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace lumora {

/// Files the notification in the activity list and shows it as a toast, unless its
/// category is switched off; returns before any toast is shown; never fails.
void invia_notifica(const shell::AppHandle& app, const std::string& titolo, const std::string& corpo,
                    const std::string& percorso, const std::string& tipo, const std::string& id);

/// Cuts, in characters (Unicode scalar values).
inline constexpr std::size_t MASSIMO_TITOLO = 120;
inline constexpr std::size_t MASSIMO_CORPO = 300;
inline constexpr std::size_t MASSIMO_TIPO = 40;

/// Where every path that is neither a site path nor "store:" leads.
inline constexpr std::string_view PERCORSO_NOTIFICHE = "/notifications/";

/// The path as received when it begins with "/" or is exactly "store:"; otherwise
/// (an empty path included) PERCORSO_NOTIFICHE.
std::string normalizza_percorso(std::string_view percorso);

}  // namespace lumora
