// The activity list: what decodes is written back in a form that decodes to the same
// entries, and cutting an entry to its limits keeps whole characters and is stable.
#include <cstddef>
#include <cstdint>

#include "notifiche/attivita.hpp"
#include "supporto.hpp"
#include "util/utf8.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);
    const auto letto = decodifica_attivita(testo);
    if (!letto) return 0;
    const std::string scritto = codifica_attivita(*letto);
    const auto riletto = decodifica_attivita(scritto);
    LUMORA_FUZZ_VERIFICA(riletto && *riletto == *letto, scritto);
    for (const auto& voce : *letto) {
        const Voce limitata = limita_voce(voce);
        LUMORA_FUZZ_VERIFICA(limita_voce(limitata) == limitata, voce.title);
        LUMORA_FUZZ_VERIFICA(util::conta_caratteri(limitata.path) <= MASSIMO_PERCORSO_VOCE,
                             voce.path);
        if (util::utf8_valido(voce.title))
            LUMORA_FUZZ_VERIFICA(util::utf8_valido(limitata.title), voce.title);
        if (util::utf8_valido(voce.body))
            LUMORA_FUZZ_VERIFICA(util::utf8_valido(limitata.body), voce.body);
    }
    return 0;
}
