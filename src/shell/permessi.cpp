/*
 * Decides whether a page may run a command, from two tables keyed by command name. The caller's
 * origin is tried first against the denied entries, where one match ends the check with an empty
 * result, and only then against the allowed ones, which must also match a window or webview label
 * by glob. The result holds copies of the matching entries rather than a yes or no, so an empty
 * list is the refusal. Nothing is kept between calls.
 */
#include "shell/permessi.hpp"

#include <algorithm>

namespace lumora::shell {

namespace {

/// Length of the UTF-8 sequence that starts at `s[i]` (1 for a stray byte), never
/// past the end.
std::size_t lunghezza_carattere(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    // 0xC0, 0xC1 and bytes above 0xF4 never start valid UTF-8, so they keep length 1, as a lone
    // continuation byte does.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    // Counts only continuation bytes that are really there: E2 82 at the end of the text gives 2,
    // though E2 announces 3.
    std::size_t k = 1;
    while (k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
    return k;
}

}  // namespace

bool glob_corrisponde(std::string_view modello, std::string_view testo) {
    // Linear backtracking: on a mismatch, return to the last '*' and let it take
    // one more character of the text.
    std::size_t m = 0, t = 0;
    std::size_t stella = std::string_view::npos, ripresa = 0;
    while (t < testo.size()) {
        if (m < modello.size() && modello[m] == '*') {
            stella = m++;
            ripresa = t;
        } else if (m < modello.size() && modello[m] == '?') {
            ++m;
            t += lunghezza_carattere(testo, t);
        } else if (m < modello.size() && modello[m] == testo[t]) {
            ++m;
            ++t;
        } else if (stella != std::string_view::npos) {
            // "a*b" on "acab": the star takes nothing, then "c", then "ca", and "b" meets "b".
            // Stepping by whole characters keeps a later '?' from starting inside one.
            m = stella + 1;
            ripresa += lunghezza_carattere(testo, ripresa);
            t = ripresa;
        } else {
            return false;
        }
    }
    while (m < modello.size() && modello[m] == '*') ++m;
    return m == modello.size();
}

bool origine_corrisponde(const OrigineConcessione& origine, bool pagina_locale,
                         std::string_view url_pagina) {
    if (std::holds_alternative<OrigineLocale>(origine)) return pagina_locale;
    // A local page never matches a remote pattern, whatever its URL.
    return !pagina_locale && std::get<ModelloUrl>(origine).corrisponde(url_pagina);
}

std::vector<Concessione> verifica_permesso(const TabellaCapacita& consentiti,
                                           const TabellaCapacita& negati,
                                           const RichiestaPermesso& chiamata) {
    const auto corrisponde_origine = [&](const Concessione& c) {
        return origine_corrisponde(c.origine, chiamata.pagina_locale, chiamata.url_pagina);
    };
    // A deny rule is decided by the origin alone.
    if (const auto n = negati.find(chiamata.comando); n != negati.end()) {
        if (std::any_of(n->second.begin(), n->second.end(), corrisponde_origine)) return {};
    }
    std::vector<Concessione> trovate;
    const auto c = consentiti.find(chiamata.comando);
    if (c == consentiti.end()) return trovate;
    for (const Concessione& voce : c->second) {
        if (!corrisponde_origine(voce)) continue;
        const auto per = [](std::string_view etichetta) {
            return [etichetta](const std::string& modello) {
                return glob_corrisponde(modello, etichetta);
            };
        };
        // An empty pattern list matches nothing, so an entry with neither labels nor windows
        // grants nothing. An entry matching both ways is added once.
        if (std::any_of(voce.webview.begin(), voce.webview.end(), per(chiamata.webview)) ||
            std::any_of(voce.finestre.begin(), voce.finestre.end(), per(chiamata.finestra)))
            trovate.push_back(voce);
    }
    return trovate;
}

std::vector<Concessione> verifica_permesso(const ContestoApp& contesto,
                                           const RichiestaPermesso& chiamata) {
    return verifica_permesso(contesto.tabella_capacita, contesto.comandi_negati, chiamata);
}

std::string testo_rifiuto_acl(std::string_view comando) {
    return "Command " + std::string(comando) + " not allowed by ACL";
}

}  // namespace lumora::shell
