// Strict Base64: what decodes encodes back to the same text, what is encoded decodes
// back to the same bytes, and the size bound holds before decoding.
#include <cstddef>
#include <cstdint>

#include "supporto.hpp"
#include "util/base64.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);
    const auto decodificato = util::decodifica_base64(testo);
    if (decodificato) {
        LUMORA_FUZZ_VERIFICA(decodificato.testo_errore().empty(), decodificato.testo_errore());
        LUMORA_FUZZ_VERIFICA(decodificato.valore().size() <= util::lunghezza_decodificata_base64(n),
                             "bound");
        // Strict decoding accepts one text per byte string: the padded encoding.
        LUMORA_FUZZ_VERIFICA(util::codifica_base64(decodificato.valore()) == testo,
                             "not canonical");
    } else {
        LUMORA_FUZZ_VERIFICA(!decodificato.testo_errore().empty(), "failure without a reason");
    }

    const std::string codificato = util::codifica_base64(testo);
    LUMORA_FUZZ_VERIFICA(codificato.size() % 4 == 0, codificato);
    const auto ritorno = util::decodifica_base64(codificato);
    LUMORA_FUZZ_VERIFICA(ritorno && ritorno.valore() == testo, ritorno.testo_errore());
    LUMORA_FUZZ_VERIFICA(util::lunghezza_decodificata_base64(codificato.size()) >= n, "bound");
    return 0;
}
