/*
 * Converts key combinations between text and Scorciatoia. Parsing cuts the text at each '+', turns
 * the parts before the last into bits of one mask, and keeps the last as the key code; a part that
 * does not fit rejects the whole text.
 */
#include "shell/servizi.hpp"

#include <algorithm>
#include <cctype>

namespace lumora::shell {

namespace {

std::string minuscolo(std::string_view testo) {
    std::string risultato(testo);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(risultato.begin(), risultato.end(), risultato.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return risultato;
}

std::optional<std::uint8_t> modificatore(std::string_view nome) {
    const std::string n = minuscolo(nome);
    if (n == "ctrl" || n == "control") return Scorciatoia::Ctrl;
    if (n == "alt" || n == "option") return Scorciatoia::Alt;
    if (n == "shift") return Scorciatoia::Shift;
    if (n == "super" || n == "meta" || n == "cmd" || n == "command") return Scorciatoia::Super;
    return std::nullopt;
}

}  // namespace

std::optional<Scorciatoia> Scorciatoia::analizza(std::string_view testo) {
    Scorciatoia risultato;
    std::size_t inizio = 0;
    for (;;) {
        const std::size_t fine = testo.find('+', inizio);
        const std::string_view parte = testo.substr(
            inizio, fine == std::string_view::npos ? testo.size() - inizio : fine - inizio);
        // Catches empty text and a leading, doubled or trailing '+', as in "ctrl+".
        if (parte.empty()) return std::nullopt;
        if (fine == std::string_view::npos) {
            // The key: a code of the UI Events standard, letters and digits only.
            if (modificatore(parte)) return std::nullopt;
            if (!std::all_of(parte.begin(), parte.end(),
                             [](unsigned char c) { return std::isalnum(c); })) {
                return std::nullopt;
            }
            // The key code keeps its case, so "keym" and "KeyM" compare unequal.
            risultato.codice = std::string(parte);
            return risultato;
        }
        const auto m = modificatore(parte);
        if (!m) return std::nullopt;
        // A repeated modifier changes nothing: "ctrl+control+KeyM" gives 1 | 1 = 1.
        risultato.modificatori |= *m;
        inizio = fine + 1;
    }
}

// Mask 5 (1 + 4) with KeyM gives "ctrl+shift+KeyM", whatever order or spelling was parsed.
std::string Scorciatoia::testo() const {
    std::string t;
    if (modificatori & Ctrl) t += "ctrl+";
    if (modificatori & Alt) t += "alt+";
    if (modificatori & Shift) t += "shift+";
    if (modificatori & Super) t += "super+";
    return t + codice;
}

}  // namespace lumora::shell
