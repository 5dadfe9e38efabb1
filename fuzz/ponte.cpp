// The page bridge's call texts as the native side reads them: what is read is written
// back the way the relays write it and reads the same again; the arguments handed to
// the core carry exactly the texts read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/ponte_pagina.hpp"
#include "supporto.hpp"
#include "util/json.hpp"

using namespace lumora;

namespace {

// Builds the text form of a message: page address, id and command on one line each, then a letter
// for the kind of arguments. Id 7, command x and arguments {} end as 7, "x" and a{} on three
// lines. JSON quoting escapes line feeds, so the command stays on its line.
std::string riscrivi(const shell::ponte::MessaggioPonte& m) {
    std::string t =
        m.url_pagina + "\n" + std::to_string(m.id) + "\n" + util::stringa_json(m.comando) + "\n";
    if (m.byte_base64) return t + "b" + *m.byte_base64;
    // Must be tested before the plain JSON case, since such a message also has argomenti_json and
    // would lose its key and text there. The text goes last and unescaped, so it may hold line
    // feeds. The caller checks beforehand that both other optionals are set.
    if (m.chiave_a_parte)
        return t + "t" + util::stringa_json(*m.chiave_a_parte) + "\n" + *m.argomenti_json + "\n" +
               *m.testo_a_parte;
    if (m.argomenti_json) return t + "a" + *m.argomenti_json;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    auto letto = shell::ponte::leggi_messaggio(fuzz::testo(dati, n));
    // Refusing a text is a valid outcome; only accepted messages have properties to check.
    if (!letto) return 0;
    const auto& m = *letto;
    LUMORA_FUZZ_VERIFICA(m.url_pagina.find('\n') == std::string::npos, m.url_pagina);
    LUMORA_FUZZ_VERIFICA(!(m.byte_base64 && m.argomenti_json), "two kinds of arguments");
    LUMORA_FUZZ_VERIFICA(m.chiave_a_parte.has_value() == m.testo_a_parte.has_value(), "half apart");
    LUMORA_FUZZ_VERIFICA(!m.chiave_a_parte || m.argomenti_json, "apart without JSON");
    // In this form a line feed ends the JSON, so one inside it would push the remainder into the
    // separate text.
    LUMORA_FUZZ_VERIFICA(!m.chiave_a_parte || m.argomenti_json->find('\n') == std::string::npos,
                         "JSON line holds a line feed");

    const auto di_nuovo = shell::ponte::leggi_messaggio(riscrivi(m));
    LUMORA_FUZZ_VERIFICA(di_nuovo, "written back, not read");
    // Comparing the optionals directly also tells an absent field from an empty one.
    LUMORA_FUZZ_VERIFICA(di_nuovo->id == m.id && di_nuovo->comando == m.comando &&
                             di_nuovo->url_pagina == m.url_pagina &&
                             di_nuovo->argomenti_json == m.argomenti_json &&
                             di_nuovo->byte_base64 == m.byte_base64 &&
                             di_nuovo->chiave_a_parte == m.chiave_a_parte &&
                             di_nuovo->testo_a_parte == m.testo_a_parte,
                         "read differently");

    // argomenti_pagina gets its own copy, so m, which refers to letto, stays intact for the
    // comparisons below.
    auto copia = *letto;
    const auto argomenti = shell::ponte::argomenti_pagina(copia);
    if (m.byte_base64) {
        LUMORA_FUZZ_VERIFICA(argomenti.forma == shell::ArgomentiPagina::Forma::ByteBase64 &&
                                 argomenti.testo == *m.byte_base64,
                             "bytes");
    } else {
        LUMORA_FUZZ_VERIFICA(argomenti.forma == shell::ArgomentiPagina::Forma::Json, "kind");
        // A message without arguments must reach the core as an empty JSON object, not as empty
        // text.
        LUMORA_FUZZ_VERIFICA(argomenti.testo == m.argomenti_json.value_or("{}"), "JSON");
        LUMORA_FUZZ_VERIFICA(argomenti.a_parte.has_value() == m.chiave_a_parte.has_value(),
                             "apart");
        if (argomenti.a_parte) {
            LUMORA_FUZZ_VERIFICA(argomenti.a_parte->chiave == *m.chiave_a_parte &&
                                     argomenti.a_parte->valore == *m.testo_a_parte,
                                 "apart");
        }
    }
    return 0;
}
