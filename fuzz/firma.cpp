// Update signatures: minisign key and signature files given as Base64. Reading any
// key file either fails with a reason or gives a key; and no signature file made up
// by the fuzzer verifies under the built-in key, whose secret half nobody holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "aggiornamenti/firma.hpp"
#include "configurazione/impostazioni.hpp"
#include "supporto.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    static const ChiavePubblica incorporata = [] {
        const auto letta = leggi_chiave_pubblica(configurazione::CHIAVE_PUBBLICA);
        LUMORA_FUZZ_VERIFICA(letta.ok(), letta.testo_errore());
        return letta.valore();
    }();

    // Fields: a key file, a signature file, the signed bytes.
    fuzz::Campi campi(fuzz::testo(dati, n));
    const auto chiave_base64 = campi.prossimo();
    const auto firma_base64 = campi.prossimo();
    const auto firmati = campi.prossimo();

    const auto letta = leggi_chiave_pubblica(chiave_base64);
    LUMORA_FUZZ_VERIFICA(letta.ok() == letta.testo_errore().empty(), letta.testo_errore());

    const auto esito = verifica_firma(incorporata, firma_base64, firmati);
    LUMORA_FUZZ_VERIFICA(!esito.ok(), "a made-up signature verified");
    LUMORA_FUZZ_VERIFICA(esito.testo().starts_with("firma: "), esito.testo());
    if (letta) (void)verifica_firma(letta.valore(), firma_base64, firmati);
    return 0;
}
