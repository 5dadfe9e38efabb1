#pragma once
// The pages of avvio/, compressed with Brotli when the program is built.

#include <cstddef>
#include <span>
#include <string_view>

namespace lumora::configurazione {

struct PaginaIncorporata {
    std::string_view chiave;    ///< "/" + file name, e.g. "/index.html"
    const unsigned char* dati;  ///< Brotli-compressed bytes
    std::size_t dimensione;
};

/// Every embedded page, sorted by key.
std::span<const PaginaIncorporata> pagine_incorporate();

}  // namespace lumora::configurazione
