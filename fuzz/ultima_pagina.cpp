// The remembered last page: whatever the file holds, the first page is a site path
// that keeps the main window on the site's origin.
#include <cstddef>
#include <cstdint>
#include <string>

#include "configurazione/impostazioni.hpp"
#include "lib/prima_pagina.hpp"
#include "supporto.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);
    const std::string pagina = prima_pagina_da_ricordo(testo);
    LUMORA_FUZZ_VERIFICA(pagina.starts_with("/") && !pagina.starts_with("//"), pagina);
    LUMORA_FUZZ_VERIFICA(pagina.size() < 200 && caratteri_ammessi(pagina), pagina);
    LUMORA_FUZZ_VERIFICA(pagina.find("callback") == std::string::npos, pagina);
    LUMORA_FUZZ_VERIFICA(!pagina.starts_with("/auth") && !pagina.starts_with("/login"), pagina);
    LUMORA_FUZZ_VERIFICA(fuzz::sul_sito(std::string(configurazione::URL_SITO) + pagina), pagina);
    return 0;
}
