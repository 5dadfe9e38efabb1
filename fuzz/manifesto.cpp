// The update manifest: any status and body give one of the four outcomes, each with
// what it promises. An update is found only for a version newer than the running
// one, with its package address and signature; a failure always says why.
#include <cstddef>
#include <cstdint>
#include <string>

#include "aggiornamenti/aggiornamenti.hpp"
#include "shell/contesto.hpp"
#include "supporto.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    // Two bytes of status (mostly 200), the running version, then the body.
    if (n < 2) return 0;
    const long stato = dati[0] < 0xF0 ? 200 : 100 + (static_cast<long>(dati[1]) * 2);
    fuzz::Campi campi(fuzz::testo(dati + 2, n - 2));
    std::string_view corrente = campi.prossimo();
    if (corrente.empty()) corrente = "0.6.5";
    const auto corpo = campi.prossimo();

    const EsitoManifesto risultato = interpreta_manifesto(stato, corpo, corrente);
    if (!risultato) {
        LUMORA_FUZZ_VERIFICA(!risultato.testo_errore().empty(), "failure without a reason");
    } else if (const Annuncio& esito = *risultato; esito.tipo == Annuncio::Tipo::Nessuno) {
        LUMORA_FUZZ_VERIFICA(esito.url.empty() && esito.firma.empty(), esito.url);
    } else {
        // A newer version, with or without a package for this platform.
        LUMORA_FUZZ_VERIFICA(stato >= 200 && stato <= 299 && stato != 204, std::to_string(stato));
        const auto annunciata = shell::Versione::analizza(esito.versione);
        const auto attuale = shell::Versione::analizza(corrente);
        LUMORA_FUZZ_VERIFICA(annunciata && attuale && *annunciata > *attuale, esito.versione);
        if (esito.tipo == Annuncio::Tipo::SenzaPacchetto)
            LUMORA_FUZZ_VERIFICA(esito.url.empty(), esito.url);
    }

    // Versions: the text form parses back to the same version, and the order is one.
    for (const auto testo : {corrente, corpo}) {
        if (const auto v = shell::Versione::analizza(testo)) {
            const auto di_nuovo = shell::Versione::analizza(v->testo());
            LUMORA_FUZZ_VERIFICA(di_nuovo && *di_nuovo == *v && v->testo() == testo, v->testo());
            LUMORA_FUZZ_VERIFICA((*v <=> *di_nuovo) == 0, v->testo());
        }
    }
    return 0;
}
