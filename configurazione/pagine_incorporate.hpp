#pragma once
// The pages of avvio/, compressed with Brotli when the program is built (embedded
// uncompressed where LUMORA_PAGINE_NON_COMPRESSE is defined: the Windows build).

#include <cstddef>
#include <span>
#include <string_view>

namespace lumora::configurazione {

struct PaginaIncorporata {
    std::string_view chiave;    ///< "/" + file name, e.g. "/index.html"
    const unsigned char* dati;  ///< Brotli-compressed bytes (or the page itself, see above)
    std::size_t dimensione;
};

/// Every embedded page, sorted by key.
std::span<const PaginaIncorporata> pagine_incorporate();

}  // namespace lumora::configurazione
