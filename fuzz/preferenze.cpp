// The preferences file: what decodes is written back in a form that decodes to the
// same record, and writing is deterministic.
#include <cstddef>
#include <cstdint>

#include "preferenze/preferenze.hpp"
#include "supporto.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto testo = fuzz::testo(dati, n);
    const auto letto = decodifica_preferenze(testo);
    if (!letto) return 0;
    const std::string scritto = codifica_preferenze(*letto);
    const auto riletto = decodifica_preferenze(scritto);
    LUMORA_FUZZ_VERIFICA(riletto && *riletto == *letto, scritto);
    LUMORA_FUZZ_VERIFICA(codifica_preferenze(*riletto) == scritto, scritto);
    return 0;
}
