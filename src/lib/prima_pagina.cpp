#include "lib/prima_pagina.hpp"

#include "util/utf8.hpp"

namespace lumora {

bool caratteri_ammessi(std::string_view testo) {
    for (const char c : testo) {
        const bool ammesso = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.';
        if (!ammesso) return false;
    }
    return true;
}

std::string prima_pagina_da_ricordo(std::string_view testo_file) {
    // A remembered page leads back to where the user was, never into a sign-in or a
    // sign-in callback, and holds nothing that could change the address around it.
    if (!util::utf8_valido(testo_file)) return "/";
    const std::string_view pagina = util::rifila(testo_file);
    const bool valida = pagina.starts_with('/') && !pagina.starts_with("//") &&
                        pagina.size() <= 199 && pagina.find("callback") == std::string_view::npos &&
                        !pagina.starts_with("/auth") && !pagina.starts_with("/login") &&
                        caratteri_ammessi(pagina);
    return valida ? std::string(pagina) : std::string("/");
}

}  // namespace lumora
