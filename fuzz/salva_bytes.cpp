// The Base64 check of "salva_bytes", done before anything is decoded: it gives the
// strict decoder's verdict and message, and the size it announces for a valid text
// is the size the decoder gives, so the size limit is checked on the true size.
#include <cstddef>
#include <cstdint>

#include "download/scaricamento.hpp"
#include "supporto.hpp"
#include "util/base64.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);
    const auto verdetto = verifica_base64(testo);
    const auto decodificato = util::decodifica_base64(testo);
    if (decodificato) {
        LUMORA_FUZZ_VERIFICA(verdetto.ok(), verdetto.testo());
        LUMORA_FUZZ_VERIFICA(dimensione_decodificata(testo) == decodificato.valore().size(),
                             "size");
    } else {
        LUMORA_FUZZ_VERIFICA(!verdetto.ok(), decodificato.testo_errore());
        LUMORA_FUZZ_VERIFICA(verdetto.testo() == decodificato.testo_errore(),
                             verdetto.testo() + " vs " + decodificato.testo_errore());
    }
    return 0;
}
