#pragma once
// The permission check that every page command passes before any handler runs.

#include <string>
#include <string_view>
#include <vector>

#include "shell/contesto.hpp"

namespace lumora::shell {

/// Who is calling which command.
struct RichiestaPermesso {
    std::string_view comando;
    std::string_view finestra;    ///< label of the calling window
    std::string_view webview;     ///< label of the calling webview
    std::string_view url_pagina;  ///< full URL of the calling page
    /// The page is served by the shell itself (its own scheme); its URL is then
    /// not matched against remote patterns.
    bool pagina_locale = false;
};

/// The entries of `consentiti` that let `chiamata` through, in table order; empty
/// means refused. A command with an entry in `negati` whose origin matches the page
/// is refused outright. An entry of `consentiti` matches when its origin matches the
/// page (both local, or a remote pattern matching the page's URL) and one of its
/// webview-label or window-label patterns matches the caller's label.
std::vector<Concessione> verifica_permesso(const TabellaCapacita& consentiti,
                                           const TabellaCapacita& negati,
                                           const RichiestaPermesso& chiamata);

/// The same check against the context's tables.
std::vector<Concessione> verifica_permesso(const ContestoApp& contesto,
                                           const RichiestaPermesso& chiamata);

/// Whether `origine` admits the calling page.
bool origine_corrisponde(const OrigineConcessione& origine, bool pagina_locale,
                         std::string_view url_pagina);

/// Glob match of a whole label: '*' stands for any run of characters (also none),
/// '?' for exactly one character (a UTF-8 sequence counts as one); everything else
/// matches itself.
bool glob_corrisponde(std::string_view modello, std::string_view testo);

/// The rejection text of a refused call: "Command <name> not allowed by ACL".
std::string testo_rifiuto_acl(std::string_view comando);

}  // namespace lumora::shell
