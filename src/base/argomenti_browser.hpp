#pragma once
// The browser arguments shared by every window of the client.

#include <string_view>

#include "shell/finestra.hpp"

namespace lumora {

/// The extra browser arguments every window of the client is built with.
inline constexpr std::string_view ARGOMENTI_BROWSER =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,AudioServiceOutOfProcess";

/// Gives the builder the client's browser arguments (any earlier value replaced).
shell::CostruttoreFinestra& imposta_argomenti_browser(shell::CostruttoreFinestra& costruttore);

}  // namespace lumora
