#pragma once
// The bytes of the injected scripts (src/lib/script/*.js), embedded at build time.

#include <cstddef>

namespace lumora::script {

extern const unsigned char PONTE_SITO[];
extern const std::size_t PONTE_SITO_DIMENSIONE;
extern const unsigned char GLOBALI_DESKTOP[];
extern const std::size_t GLOBALI_DESKTOP_DIMENSIONE;
extern const unsigned char GLOBALI_PAGINA[];
extern const std::size_t GLOBALI_PAGINA_DIMENSIONE;
extern const unsigned char BARRA_TITOLO[];
extern const std::size_t BARRA_TITOLO_DIMENSIONE;

}  // namespace lumora::script
