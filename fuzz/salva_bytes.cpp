// The payload of "salva_bytes" as it is saved: trimmed at its ends, checked whole,
// then decoded in pieces. The check gives the strict decoder's verdict and message,
// the announced size is the decoded size, and the pieces, whatever their size, join
// into the decoder's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "supporto.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    if (n == 0) return 0;
    // The first byte picks the size of the pieces.
    const std::size_t pezzo = 3 + dati[0] % 64;
    const auto testo = util::rifila(fuzz::testo(dati + 1, n - 1));
    const auto verdetto = util::verifica_base64(testo);
    const auto decodificato = util::decodifica_base64(testo);
    if (!decodificato) {
        LUMORA_FUZZ_VERIFICA(!verdetto.ok(), decodificato.testo_errore());
        LUMORA_FUZZ_VERIFICA(verdetto.testo() == decodificato.testo_errore(),
                             verdetto.testo() + " vs " + decodificato.testo_errore());
        return 0;
    }
    LUMORA_FUZZ_VERIFICA(verdetto.ok(), verdetto.testo());
    LUMORA_FUZZ_VERIFICA(
        util::dimensione_decodificata_base64(testo) == decodificato.valore().size(), "size");
    std::string uniti;
    const util::Esito fatto =
        util::decodifica_base64_a_pezzi(testo, pezzo, [&](std::string_view p) {
            LUMORA_FUZZ_VERIFICA(!p.empty() && p.size() <= pezzo, std::to_string(p.size()));
            uniti.append(p);
            return util::Esito();
        });
    LUMORA_FUZZ_VERIFICA(fatto.ok() && uniti == decodificato.valore(), "pieces");
    return 0;
}
