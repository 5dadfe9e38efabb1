#include "notifiche/categorie.hpp"

#include <string>

namespace lumora {

namespace {

/// The kind in the form its words are matched against: lower-cased by the Unicode
/// mapping as far as it can matter. The words are ASCII, and every byte of a
/// non-ASCII character is 0x80 or above, so a non-ASCII character takes part in a
/// match only when its lower case holds ASCII: U+212A KELVIN SIGN becomes "k" and
/// U+0130 (capital I with dot) becomes "i" followed by U+0307. Every other non-ASCII
/// character can stay as it is: lowered or not, it matches no ASCII word.
std::string forma_confronto(std::string_view tipo) {
    std::string risultato;
    risultato.reserve(tipo.size());
    for (std::size_t i = 0; i < tipo.size(); ++i) {
        const char c = tipo[i];
        if (c >= 'A' && c <= 'Z') {
            risultato.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (tipo.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A
            risultato.push_back('k');
            i += 2;
        } else if (tipo.substr(i, 2) == "\xC4\xB0") {  // U+0130
            risultato += "i\xCC\x87";
            i += 1;
        } else {
            risultato.push_back(c);
        }
    }
    return risultato;
}

}  // namespace

std::string_view id_categoria(CategoriaNotifica categoria) {
    switch (categoria) {
        case CategoriaNotifica::Ticket:
            return "ticket";
        case CategoriaNotifica::Menzioni:
            return "menzioni";
        case CategoriaNotifica::Bacheca:
            return "bacheca";
        case CategoriaNotifica::Voti:
            return "voti";
        case CategoriaNotifica::Eventi:
            return "eventi";
        case CategoriaNotifica::Altro:
            break;
    }
    return "altro";
}

CategoriaNotifica categoria_da_tipo(std::string_view tipo) {
    const std::string forma = forma_confronto(tipo);
    for (const auto& [parola, categoria] : PAROLE_CATEGORIA) {
        if (forma.find(parola) != std::string::npos) return categoria;
    }
    return CategoriaNotifica::Altro;
}

bool categoria_attiva(const Preferenze& preferenze, std::string_view id) {
    if (id == "ticket") return preferenze.ticket;
    if (id == "menzioni") return preferenze.menzioni;
    if (id == "bacheca") return preferenze.bacheca;
    if (id == "voti") return preferenze.voti;
    if (id == "eventi") return preferenze.eventi;
    return preferenze.altro;
}

}  // namespace lumora
