#pragma once
// What the deep-link plugins of every backend share: the schemes the configuration
// names, their check, and the program's own command-line link announced at start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace lumora::shell {

struct ContestoApp;

/// ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), lower-cased; none otherwise.
std::optional<std::string> schema_valido(std::string_view schema);

/// The schemes of the deep-link plugin's "desktop" settings; none without them.
std::optional<std::vector<std::string>> schemi_configurati(const ContestoApp& contesto);

/// The id of the desktop entry that registers `schema` for the application
/// `identificatore` (its file name without ".desktop").
std::string voce_desktop_schema(std::string_view identificatore, std::string_view schema);

/// The id of the application's desktop entry: the one of the first configured scheme;
/// empty without one.
std::string voce_desktop_app(const ContestoApp& contesto);

/// A lone argument after the program path that is a URL of one of `schemi` is
/// announced with EVENTO_NUOVO_COLLEGAMENTO.
void annuncia_collegamento_iniziale(const AppHandle& app,
                                    const std::optional<std::vector<std::string>>& schemi);

}  // namespace lumora::shell
